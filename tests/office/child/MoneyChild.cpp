// Helper process of the randomised kill test (tests/support/MoneyKillRig.h):
//   money_child <folder> work <seed>   a player pays notes in and takes money
//                                       out, round after round, until killed;
//   money_child <folder> check [load]   the next start after the kills: the
//                                       office recovers and replays, reports
//                                       what it keeps as uncertain, settles
//                                       it as the operator says and ends.
// The office runs on the folder's INI file and database; its peers (the
// CCNET and LCDM-2000 simulators, the server) live in the parent. Every line
// printed says where the child is, so the parent can tell what a kill hit.
#include "BillNoteStore.h"
#include "ChildOffice.h"
#include "DataBaseMan.h"
#include "DeviceInterfaces.h"
#include "EventWait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

bool NoteInTransport(TKioskOffice &office)
{
    const quint16 state = office.BillAcceptor() ? office.BillAcceptor()->GetState() : 0;
    return state == 0x15 || state == 0x17 || state == 0x80; // accepting, stacking, escrow
}

bool Up(TKioskOffice &office)
{
    office.Connect();
    if (!WaitUntil([&] { return office.Status() == ksIdle && office.Options()->ServerOptions.BankLimit > 0; }, 15000))
        return false;
    office.UserLogin(QStringLiteral("alice"), QStringLiteral("secret"));
    return WaitUntil([&] { return office.UserAuthorized(); }, 5000);
}

int Work(TKioskOffice &office, quint32 seed)
{
    QRandomGenerator rng(seed);
    if (!Up(office))
        return 5;
    Say(QStringLiteral("READY"));
    int accepted = 0;
    bool ended = false;
    office.OnBillAccepted = [&](qint32) { ++accepted; };
    office.OnPayOutDone = [&](qint32, qint32) { ended = true; };
    office.OnDispenseError = [&](int, int) { ended = true; };
    for (;;) {
        if (office.Status() == ksIdle && office.OpenPayment() == 1) {
            const int wanted = 1 + int(rng.bounded(3));
            bool back = rng.bounded(3) == 0;
            Say(QStringLiteral("PAYMENT %1").arg(wanted));
            const int before = accepted;
            QElapsedTimer clock;
            clock.start();
            while (accepted - before < wanted && clock.elapsed() < 4000) {
                PumpFor(10);
                if (back && office.PaymentSum() == 0 && NoteInTransport(office)) {
                    // The player presses Back as the first note goes in, then pays again.
                    back = false;
                    Say(QStringLiteral("BACK"));
                    office.ClosePayment();
                    office.OpenPayment();
                }
            }
            Say(QStringLiteral("CLOSE %1").arg(office.PaymentSum()));
            office.ClosePayment();
            WaitUntil([&] { return office.Status() == ksIdle; }, 5000);
        }
        if (office.Status() == ksIdle && !office.DispenserHeld()) {
            qint32 amount = (1 + qint32(rng.bounded(7))) * 10000;
            int reason = 0;
            if (amount <= office.Balance() && office.CanPayOut(amount, reason)) {
                Say(QStringLiteral("PAYOUT %1").arg(amount));
                ended = false;
                office.StartPayOut(amount);
                WaitUntil([&] { return ended || (!office.PayoutRunning() && office.Status() == ksIdle); }, 70000);
                Say(QStringLiteral("PAID"));
            }
        }
        PumpFor(20);
    }
}

/// Nothing the server has not settled, no note between escrow and an order.
bool Quiet(TKioskOffice &office)
{
    TDataBaseMan &db = *office.DataBase();
    TLocalBillOrder bill;
    for (const int state : {int(bosOpen), int(bosHeld), int(bosEscrow)})
        if (db.FirstBillOrder(state, bill))
            return false;
    TLocalPayOrder pay;
    for (const int state : {int(posOpen), int(posAllowed), int(posPaid), int(posFailed)})
        if (db.FirstPayOrder(state, pay))
            return false;
    return office.Status() == ksIdle && !office.PayoutRunning();
}

int Check(TKioskOffice &office, bool load, const QString &folder)
{
    if (!office.Dispenser() || !office.BillAcceptor())
        return 4;
    if (load) {
        office.Dispenser()->SetCassette(0, 100, 300);
        office.Dispenser()->SetCassette(1, 500, 100);
    }
    if (!Up(office))
        return 5;
    if (!WaitUntil([&] { return Quiet(office); }, 30000))
        return 7;
    TLocalBillOrder bill;
    qint64 unclaimed = 0;
    for (bool f = office.DataBase()->FirstBillOrder(bosUnclaimed, bill); f; f = office.DataBase()->NextBillOrder(bill))
        unclaimed += bill.Summ;
    for (const TUncertainOutcome &u : office.UncertainOutcomes())
        Say(QStringLiteral("UNCERTAIN %1 %2 %3 %4")
                .arg(u.Kind == TUncertainOutcome::Note ? QStringLiteral("note") : QStringLiteral("payout"))
                .arg(u.ID)
                .arg(u.Amount)
                .arg(u.UserID));
    Say(QStringLiteral("UNCLAIMED %1").arg(unclaimed));
    Say(QStringLiteral("REPORTED"));

    // The operator counts the cashbox and the cassettes and says what was found.
    QFile verdicts(QDir(folder).filePath(QStringLiteral("settle.txt")));
    if (!WaitUntil([&] { return verdicts.exists(); }, 60000) || !verdicts.open(QIODevice::ReadOnly))
        return 8;
    for (const QByteArray &line : verdicts.readAll().split('\n')) {
        const QList<QByteArray> w = line.trimmed().split(' ');
        if (w.size() != 3)
            continue;
        const bool done = w[0] == "note" ? office.SettleUncertainNote(w[1].toInt(), w[2] == "1")
                                         : office.SettleUncertainPayout(w[1].toInt(), w[2].toInt());
        if (!done)
            return 9;
    }
    verdicts.close();
    verdicts.remove();
    if (!WaitUntil([&] { return Quiet(office); }, 15000))
        return 10;
    Say(QStringLiteral("DONE"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode = argv[2];
    TChildOfficeSetting setting(folder);
    int result = 3;
    try {
        TKioskOffice office(false, true, setting.Place);
        Say(QStringLiteral("STARTED"));
        if (mode == "work" && argc == 4)
            result = Work(office, quint32(QByteArray(argv[3]).toUInt()));
        else if (mode == "check")
            result = Check(office, argc == 4 && QByteArray(argv[3]) == "load", folder);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        result = 1;
    }
    return result;
}
