// How long a stacked note takes to become a durable row, and from there a
// packet 55 on the back-office server's socket. The office runs on its real
// peers: the CCNET simulator on a pseudo-terminal, the embedded database in a
// fresh folder and the test server on 127.0.0.1. Each note arrives outside a
// payment, so it becomes its own order at once.
//
// Prints the median and the worst of each interval over 200 notes:
//   stacked -> row:  from the device writing its "stacked" report until the
//                    office's handler has the row committed (the driver
//                    acknowledges the report only then, so this time sits
//                    inside the device exchange; goal: median 2 ms, worst 10 ms);
//   row -> packet:   until the server has read packet 55 of that order;
//   insert -> packet: from putting the note into the device, the device's own
//                    note path (several polls) included.
#include "BillCashCode.h"
#include "CCNetSimulator.h"
#include "DeviceFactory.h"
#include "EmbeddedServer.h"
#include "ErrorHandling.h"
#include "EventWait.h"
#include "FakePlatform.h"
#include "KioskOffice.h"
#include "OfficeAnswers.h"
#include "ServerPackets.h"
#include "TestOfficeServer.h"
#include "TextCodec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

constexpr int Notes = 200;
constexpr int BillPort = 3;
const QString Terminal = QStringLiteral("00-11-22-33-44-55");

QByteArray LoginReply()
{
    TPacketWriter w(PacketSizes::UserLoginReply);
    w.U8(0, 1);
    w.ShortString(1, QStringLiteral("player7"), 102);
    w.I32(104, 7);
    w.I32(112, 5000);
    return w.Body();
}

QByteArray TerminalRecordReply()
{
    TUserInfo own;
    own.Login = Terminal;
    TPacketWriter head(PacketSizes::UserInfoReplyMin);
    head.I64(1, 1'000'000'000);
    head.U8(29, 1);
    head.I32(PacketSizes::UserInfoHead, 1);
    return head.Body() + ServerPackets::UserInfoRecord(own);
}

/// Runs the event loop as the kiosk does, never sleeping past an event, until Done or TimeoutMs.
bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(10); // wakes the loop to look at the clock
    while (!done()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Report(const char *name, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-18s no samples\n", name);
        return;
    }
    const int slowest = int(std::max_element(ms.begin(), ms.end()) - ms.begin()) + 1;
    std::sort(ms.begin(), ms.end());
    std::printf("%-18s median %8.3f ms   99th %8.3f ms   worst %8.3f ms   (%zu notes, the slowest is note %d)\n", name,
                ms[ms.size() / 2], ms[(ms.size() * 99) / 100], ms.back(), ms.size(), slowest);
}

int Run()
{
    QTemporaryDir dir;
    platform::FakePlatform plat;
    plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = dir.path();
    plat.macs = {Terminal};
    platform::SetPlatform(&plat);
    TTestOfficeServer server;
    TCCNetSimulator sim;
    if (!dir.isValid() || !sim.IsOpen() || !server.Listen()) {
        std::printf("cannot set up the peers\n");
        return 1;
    }
    TFileLog log(dir.filePath(QStringLiteral("day.log")));
    FileLog = &log;
    RegisterDeviceDrivers();

    QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(TextCodec::ToAnsi(QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n[Options]\r\nForceMac=%2\r\n"
                                               "BillCom=%3\r\nDispCom=0\r\n[Ports]\r\nCOM%3=%4\r\n")
                                    .arg(server.Port())
                                    .arg(Terminal)
                                    .arg(BillPort)
                                    .arg(sim.PortName())));
    ini.close();

    QElapsedTimer clock;
    clock.start();
    QHash<qint32, qint64> packetAt;
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply());
    OfficeAnswers::Answer(server, PacketTypes::TerminalRecord, TerminalRecordReply());
    server.Handlers[PacketTypes::BillOrder] = [&](TTestOfficeServer &, const TTestOfficeServer::Received &r) {
        if (r.Flag != 0 || r.Body.size() != PacketSizes::BillOrder)
            return;
        const qint32 id = TPacketReader(r.Body).I32(0);
        packetAt.insert(id, clock.nsecsElapsed());
        // The link waits for every answer; an order left unanswered ends the session.
        TPacketWriter reply(PacketSizes::BillOrderReply);
        reply.U8(0, 1);
        reply.I32(4, id);
        reply.I32(8, 100000 + id);
        reply.I32(12, 7);
        server.Send(PacketTypes::BillOrder, reply.Body(), r.Correlation, 1);
    };

    int status = 0;
    {
        TKioskOfficePlace place;
        place.IniFile = ini.fileName();
        place.DataBaseDir = dir.path();
        place.SecretsFile = dir.filePath(QStringLiteral("tervane.keys"));
        TKioskOffice office(false, true, place);
        auto *validator = dynamic_cast<TBillCashCode *>(office.BillAcceptor());
        if (!validator) {
            std::printf("no bill acceptor\n");
            return 1;
        }
        qint64 stackedAt = 0;
        qint64 rowAt = 0;
        qint32 lastOrder = 0;
        sim.OnStackedReported = [&] { stackedAt = clock.nsecsElapsed(); };
        const TBillStackedEvent toOffice = validator->GetOnBillStacked();
        validator->SetOnBillStacked([&](quint16 nominal) {
            toOffice(nominal);
            rowAt = clock.nsecsElapsed();
        });
        office.OnBillOrder = [&](const TLocalBillOrder &order) { lastOrder = order.ID; };

        office.Connect();
        if (!WaitUntil([&] { return office.Status() == ksIdle && validator->Initialized(); }, 10000)) {
            std::printf("the office did not come up\n");
            return 1;
        }
        office.UserLogin(QStringLiteral("player7"), QStringLiteral("secret"));
        if (!WaitUntil([&] { return office.UserAuthorized(); }, 5000)) {
            std::printf("the player did not log in\n");
            return 1;
        }

        std::vector<double> toRow, toPacket, whole;
        for (int i = 0; i < Notes; ++i) {
            // Each note outside a payment switches the acceptor off; the bench switches it on again.
            validator->SetEnabled(true);
            if (!WaitFor([&] { return validator->GetEnabled() && sim.EnabledMask() != 0; }, 3000)
                || !WaitFor([&] { return sim.InsertNote(2); }, 3000)) {
                std::printf("note %d was not taken\n", i);
                status = 1;
                break;
            }
            const qint64 insertedAt = clock.nsecsElapsed();
            const qint32 before = lastOrder;
            if (!WaitFor([&] { return lastOrder != before && packetAt.contains(lastOrder); }, 5000)) {
                std::printf("note %d never reached the server\n", i);
                status = 1;
                break;
            }
            const qint64 sentAt = packetAt.value(lastOrder);
            toRow.push_back((rowAt - stackedAt) / 1e6);
            toPacket.push_back((sentAt - rowAt) / 1e6);
            whole.push_back((sentAt - insertedAt) / 1e6);
        }
        Report("stacked -> row", toRow);
        Report("row -> packet 55", toPacket);
        Report("insert -> packet", whole);
    }
    TEmbeddedServer::Stop();
    FileLog = nullptr;
    platform::SetPlatform(nullptr);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return Run();
}
