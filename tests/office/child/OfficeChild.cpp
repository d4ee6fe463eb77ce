// Helper process of the payout crash tests: office_child <folder> <point> [recycler <amount>]
// Builds the office on the folder's INI file and database, logs the terminal
// and the player in, loads the cassettes and starts a payout of 300.00; at
// the point named it prints the point and waits to be killed. With
// "recycler" the dispenser's storages are the device's own: nothing is
// loaded, the payout (of Amount kopecks) waits until the device can pay.
//   stored     the pay order is stored and sent;
//   permitted  the permission came and the dispenser is about to be called;
//   called     (the test kills it once the dispenser has taken the command);
//   reported   the dispenser's result is stored and sent.
// The dispenser is the INI file's: one that keeps value slots (the Smart
// Payout) gets two with room instead of loaded cassettes, and is waited for
// until it can pay.
#include "ChildOffice.h"
#include "DeviceInterfaces.h"
#include "EventWait.h"

#include <QApplication>
#include <QDir>
#include <QThread>

#include <cstdio>

namespace {
[[noreturn]] void Park(const char *point)
{
    std::printf("%s\n", point);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3 && argc != 5)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray point = argv[2];
    const bool recycler = argc == 5 && QByteArray(argv[3]) == "recycler";
    const qint32 requested = argc == 5 ? QByteArray(argv[4]).toInt() : 30000;
    qint32 amount = requested;
    TChildOfficeSetting setting(folder);
    try {
        TKioskOffice office(false, true, setting.Place);
        if (!office.Dispenser())
            return 4;
        if (!recycler && office.Dispenser()->HasTotalCapacity()) {
            // A recycler that keeps value slots: two with room; the notes are the device's own.
            office.Dispenser()->SetCassetteWithMax(0, 100, 0, 40);
            office.Dispenser()->SetCassetteWithMax(1, 500, 0, 40);
        } else if (!recycler) {
            office.Dispenser()->SetCassette(0, 100, 50);
            office.Dispenser()->SetCassette(1, 500, 20);
        }
        office.Connect();
        if (!WaitUntil([&] { return office.Status() == ksIdle; }, 10000))
            return 5;
        office.UserLogin(QStringLiteral("player7"), QStringLiteral("secret"));
        if (!WaitUntil([&] { return office.UserAuthorized(); }, 5000))
            return 6;
        PumpFor(300); // the dispenser's start-up reset
        if (recycler && !WaitUntil([&] {
                int probe = amount / 100;
                return office.Dispenser()->CanDispense(probe) == 0 && probe == amount / 100 && !office.Dispenser()->IsBusy();
            }, 15000))
            return 7;
        office.OnStatusChange = [&](TKioskStatus s) {
            if (s == ksDispensing && point == "permitted")
                Park("permitted");
        };
        office.OnPayOutDone = [&](qint32, qint32) {
            if (point == "reported")
                Park("reported");
        };
        int reason = 0;
        // A recycler can pay once its start-up has run.
        bool can = office.CanPayOut(amount, reason);
        for (int i = 0; i < 60 && !can && reason == 4; ++i) {
            PumpFor(250);
            amount = requested;
            can = office.CanPayOut(amount, reason);
        }
        if (!can)
            return 10 + reason;
        office.StartPayOut(amount);
        if (point == "stored")
            Park("stored");
        std::printf("started\n");
        std::fflush(stdout);
        WaitUntil([] { return false; }, 30000);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 3;
}
