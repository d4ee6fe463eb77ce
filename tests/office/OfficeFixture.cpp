/*
 * Brings up a complete office against a scripted server and a simulated bill acceptor, and gives
 * tests short steps to drive it. SetUp prepares the peers and the INI file; BringUp, PlayerIn and
 * Stack are then meant to follow in that order, as each waits for the state the next one needs.
 * Office callbacks and server handlers append to the fixture's lists, and tests judge the outcome
 * from those lists and the database.
 */
#include "OfficeFixture.h"

#include "BillCashCode.h"
#include "DataBaseMan.h"
#include "DayLogFile.h"
#include "DeviceFactory.h"
#include "EmbeddedServer.h"
#include "ErrorHandling.h"
#include "EventWait.h"
#include "OfficeAnswers.h"
#include "ServerPackets.h"
#include "TextCodec.h"

#include <QFile>

void OfficeTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(sim.IsOpen());
    plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = dir.path();
    plat.timeZoneBias = -180;
    plat.macs = {kTerminal};
    plat.volumeSerial = 0xA1B2C3D4u;
    platform::SetPlatform(&plat);
    // Must come before WriteIni, which writes the port the server got here into the INI file.
    ASSERT_TRUE(server.Listen());
    dayLog = std::make_unique<TFileLog>(dir.filePath(QStringLiteral("day.log")));
    FileLog = dayLog.get();
    RegisterDeviceDrivers();
    WriteIni();

    // The reply body is built now with the balance of this moment, 5000; later changes to
    // serverBalance do not alter it.
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, serverBalance, QStringLiteral("player7")));
    OfficeAnswers::Answer(server, PacketTypes::TerminalRecord, TerminalRecordReply(100'000'000, kTerminal));
    server.Handlers[PacketTypes::BillOrder] = [this](TTestOfficeServer &, const TTestOfficeServer::Received &r) {
        if (r.Flag != 0 || r.Body.size() != 12)
            return;
        const TPacketReader body(r.Body);
        const BillRequest request{r.Correlation, body.I32(0), body.I32(4), body.I32(8)};
        billRequests << request;
        if (autoConfirm)
            Confirm(request);
        else
            unanswered << request;
    };
}

void OfficeTest::TearDown()
{
    // The office goes first, while its database, log and platform still exist. FileLog is cleared
    // before the log object is freed, so the global pointer does not dangle.
    office.reset();
    TEmbeddedServer::Stop();
    FileLog = nullptr;
    dayLog.reset();
    platform::SetPlatform(nullptr);
}

void OfficeTest::WriteIni(int billCom, const QString &forceMac)
{
    QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The key in [Ports] is built from kBillPort: with 3 it reads COM3= followed by the
    // simulator's port name. A billCom of 0 changes BillCom but leaves that mapping in place.
    const QString text = QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                                        "[Options]\r\nTerminal=MAIN\r\nForceMac=%2\r\nBillValidator=cashcode\r\n"
                                        "BillCom=%3\r\nDispCom=0\r\n"
                                        "[Ports]\r\nCOM%4=%5\r\n")
                             .arg(server.Port())
                             .arg(forceMac)
                             .arg(billCom)
                             .arg(kBillPort)
                             .arg(sim.PortName());
    ini.write(TextCodec::ToAnsi(text));
}

TKioskOfficePlace OfficeTest::Place() const
{
    TKioskOfficePlace place;
    place.IniFile = dir.filePath(QStringLiteral("tervane.ini"));
    place.DataBaseDir = dir.path();
    place.SecretsFile = dir.filePath(QStringLiteral("tervane.keys"));
    return place;
}

void OfficeTest::StartOffice()
{
    // A previous office must be reset beforehand: the new one is constructed before the assignment
    // destroys the old. What happens inside the constructor is not recorded, as the callbacks are
    // set after it.
    office = std::make_unique<TKioskOffice>(false, true, Place());
    office->OnStatusChange = [this](TKioskStatus s) { statuses << s; };
    office->OnBillAccepted = [this](qint32 amount) { accepted << amount; };
    office->OnBillOrder = [this](const TLocalBillOrder &o) { orders << o; };
}

void OfficeTest::BringUp()
{
    StartOffice();
    ASSERT_TRUE(office->BillAcceptor());
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && office->Options()->ServerOptions.BankLimit > 0; }, 8000))
        << "status " << office->Status();
    auto *cashcode = dynamic_cast<TBillCashCode *>(office->BillAcceptor());
    ASSERT_TRUE(cashcode);
    ASSERT_TRUE(WaitUntil([&] { return cashcode->Initialized(); }, 5000));
}

void OfficeTest::PlayerIn()
{
    office->UserLogin(QStringLiteral("player7"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitUntil([&] { return office->UserAuthorized(); }, 5000));
    ASSERT_EQ(office->UserId(), kPlayerId);
}

void OfficeTest::Stack(quint8 billType)
{
    const int before = accepted.size();
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(billType); }, 5000)) << "the device never took the note";
    ASSERT_TRUE(WaitUntil([&] { return accepted.size() > before; }, 5000)) << "the note never reached the office";
}

void OfficeTest::StackForced(quint8 billType)
{
    auto *cashcode = dynamic_cast<TBillCashCode *>(office->BillAcceptor());
    ASSERT_TRUE(cashcode);
    cashcode->SetEnabled(true);
    // Waits for both sides, the driver's flag and the simulator's mask, so the note is not offered
    // before the enabling has reached the device.
    ASSERT_TRUE(WaitUntil([&] { return cashcode->GetEnabled() && sim.EnabledMask() != 0; }, 3000));
    Stack(billType);
}

void OfficeTest::Confirm(const BillRequest &request, qint8 result)
{
    // The credit comes before the reply is built, so the reply carries the new balance: 5000 plus
    // a 50000 note gives 55000. A refusal leaves the balance alone but still uses up a global ID.
    if (result == 1 && request.UserId == kPlayerId)
        serverBalance += request.Summ;
    server.Send(PacketTypes::BillOrder,
                BillOrderReply(result, request.ID, nextGlobalId++, request.UserId, serverBalance), request.Correlation, 1);
}

QByteArray OfficeTest::LoginReply(qint32 userId, qint32 balance, const QString &login)
{
    TPacketWriter w(PacketSizes::UserLoginReply);
    w.U8(0, userId > 0 ? 1 : 0);
    w.ShortString(1, login, 102);
    w.I32(104, userId);
    w.U8(108, 0);
    w.I32(112, balance);
    return w.Body();
}

QByteArray OfficeTest::TerminalRecordReply(qint64 bankBalance, const QString &terminalId)
{
    TUserInfo own;
    own.UserId = 17;
    own.Login = terminalId;
    own.Text = QStringLiteral("Терминал 17");
    TPacketWriter head(PacketSizes::UserInfoReplyMin);
    head.I64(1, bankBalance);
    head.U8(29, 1);
    head.ShortString(30, QStringLiteral("ok"), 100);
    head.I32(PacketSizes::UserInfoHead, 1);
    return head.Body() + ServerPackets::UserInfoRecord(own);
}

QByteArray OfficeTest::BillOrderReply(qint8 result, qint32 id, qint32 globalId, qint32 userId, qint32 balance)
{
    TPacketWriter w(PacketSizes::BillOrderReply);
    w.U8(0, quint8(result));
    w.I32(4, id);
    w.I32(8, globalId);
    w.I32(12, userId);
    w.I32(16, balance);
    return w.Body();
}

QStringList OfficeTest::LogLines()
{
    dayLog->Flush(0, 0);
    return ReadDayLogLines(dayLog->FileName());
}

QList<TLocalBillOrder> OfficeTest::OrdersInState(int state)
{
    QList<TLocalBillOrder> out;
    TLocalBillOrder o;
    // One record serves the whole walk, so a row is copied into the list before the next read
    // overwrites it.
    for (bool found = office->DataBase()->FirstBillOrder(state, o); found; found = office->DataBase()->NextBillOrder(o))
        out << o;
    return out;
}
