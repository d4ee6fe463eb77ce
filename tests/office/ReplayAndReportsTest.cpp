// The replay after the terminal login of everything an earlier run left
// unsettled, and the collections, fill alerts and device status reports,
// through the real link, database and both simulators.
#include "DataBaseMan.h"
#include "DayCountTime.h"
#include "DeviceReports.h"
#include "EventWait.h"
#include "IOManage.h"
#include "KioskOfficeProbe.h"
#include "OfficeAnswers.h"
#include "PayoutFixture.h"
#include "ServerPackets.h"

#include <QDateTime>

namespace {

// Adds collections to the payout fixture: the test server records each well-formed one and
// acknowledges it, with or without success, as the test chooses.
class ReportsTest : public PayoutTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the handler is then added to its server.
        PayoutTest::SetUp();
        server.Handlers[PacketTypes::Incassation] = [this](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
            // A packet with another flag or size is not recorded, so the tests waiting for a
            // collection would fail on it.
            if (r.Flag != 1 || r.Body.size() != PacketSizes::Incassation)
                return;
            // Recorded before the choice to acknowledge, so unanswered collections are counted
            // too.
            collections << r.Body;
            if (!ackCollections)
                return;
            TPacketWriter ack(PacketSizes::IncassationAck);
            // The collection's ID is echoed, which is how the office finds the row to mark as
            // reported.
            ack.I32(0, TPacketReader(r.Body).I32(0));
            ack.U8(4, ackSuccess);
            s.Send(PacketTypes::IncassationAck, ack.Body(), 0, 1);
        };
    }
    // The order of arrival is kept. The terminal record is left out even when its type is asked
    // for.
    QList<quint16> TypesSent(const QList<quint16> &wanted) const
    {
        QList<quint16> types;
        for (const auto &p : server.Packets)
            if (wanted.contains(p.Type) && p.Type != PacketTypes::TerminalRecord)
                types << p.Type;
        return types;
    }
    // Walks the database's own list of unreported collections, so a row counts as reported once it
    // has dropped out of that list.
    bool Unreported(qint32 id)
    {
        TIncassationReport r;
        for (bool f = office->DataBase()->FirstUnreportedIncassation(r); f; f = office->DataBase()->NextUnreportedIncassation(r))
            if (r.id == id)
                return true;
        return false;
    }

    bool ackCollections = true;
    quint8 ackSuccess = 1;
    QList<QByteArray> collections;
};

// The database is filled before the office connects, as if an earlier run had stopped with one
// order in each unfinished state. The login must send them all and bring every row to its final
// state.
TEST_F(ReportsTest, ReplayAfterTerminalLoginSendsEveryKindInOrderAndSettlesIt)
{
    StartOffice();
    TDataBaseMan &db = *office->DataBase();
    const TLocalBillOrder bill = db.CreateBillOrder(kPlayerId, 10000);
    const TLocalPayOrder open = db.CreatePayOrder(kPlayerId, 11000);
    const TLocalPayOrder allowed = db.CreatePayOrder(kPlayerId, 12000);
    // The second argument is the server's order number. The distinct values 501 to 503 show below
    // that each result carries its own order's number.
    db.AllowPayOrder(allowed.ID, 501);
    const TLocalPayOrder paid = db.CreatePayOrder(kPlayerId, 13000);
    db.AllowPayOrder(paid.ID, 502);
    db.MarkPayOrderPaid(paid.ID, 13000);
    const TLocalPayOrder failed = db.CreatePayOrder(kPlayerId, 14000);
    db.AllowPayOrder(failed.ID, 503);
    db.FailPayOrder(failed.ID, 9);
    const TLocalPinPayOutOrder pin = db.CreatePinPayOutOrder(kPlayerId, 5000, QStringLiteral("+79161234567"));
    TIncassationRecord collection;
    collection.Time = ToDayCount(QDateTime::currentDateTime());
    collection.BillCount = 3;
    collection.BillSum = 1500;
    const qint32 collectionId = db.AddIncassation(collection);

    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 8000));
    ASSERT_TRUE(WaitUntil([&] { return payResults.size() == 4 && !collections.isEmpty() && !pinRequests.isEmpty(); }, 5000));
    // The kinds go out in a fixed order: the bill order, four pay results, the PIN payout and then
    // the collection.
    EXPECT_EQ(TypesSent({55, 57, 68, 139}), (QList<quint16>{55, 57, 57, 57, 57, 68, 139}));
    ASSERT_EQ(billRequests.size(), 1);
    EXPECT_EQ(billRequests[0].ID, bill.ID);
    struct Expect {
        qint32 id, global, error, paid;
    };
    // This is not the order of creation. The allowed order was created before the paid one, but
    // the login turns it into a failed order first, so it goes out after the paid one, together
    // with the order that had failed before.
    const QList<Expect> expected = {
        {open.ID, 0, 0, 0},                             // never allowed: nothing paid
        {paid.ID, 502, 0, 13000},                       // paid, not yet confirmed
        {allowed.ID, 501, PayOrderUnpaidAtLogin, 0},    // allowed, never paid: failed now
        {failed.ID, 503, 9, 0},
    };
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(payResults[i].ID, expected[i].id) << i;
        EXPECT_EQ(payResults[i].GlobalOrderID, expected[i].global) << i;
        EXPECT_EQ(payResults[i].ErrorCode, expected[i].error) << i;
        EXPECT_EQ(payResults[i].Paid, expected[i].paid) << i;
    }
    EXPECT_EQ(TPacketReader(pinRequests[0]).I32(0), pin.ID);
    EXPECT_EQ(TPacketReader(collections[0]).I32(0), collectionId);

    // Every row reaches its final state with the server's answers ...
    ASSERT_TRUE(WaitUntil([&] { return db.GetPayOrder(failed.ID).State == posDeclined && !Unreported(collectionId); }, 5000));
    EXPECT_EQ(db.GetBillOrder(bill.ID).State, bosConfirmed);
    // An order that was never allowed ends as declined, although its result carried no error.
    EXPECT_EQ(db.GetPayOrder(open.ID).State, posDeclined);
    EXPECT_EQ(db.GetPayOrder(allowed.ID).State, posDeclined);
    EXPECT_EQ(db.GetPayOrder(allowed.ID).Reserved1, PayOrderUnpaidAtLogin);
    EXPECT_EQ(db.GetPayOrder(paid.ID).State, posConfirmed);
    EXPECT_EQ(db.GetPinPayOutOrder(pin.ID).State, ppsConfirmed);

    // ... so the replay of the next login sends none of them again.
    const qsizetype before = server.Packets.size();
    PlayerIn();
    // That nothing is sent cannot be waited for, so the link is given a fixed time to show a
    // repeat.
    PumpFor(300);
    QList<quint16> later;
    for (qsizetype i = before; i < server.Packets.size(); ++i)
        later << server.Packets[i].Type;
    // Type 56 is included so that the replay is also seen not to ask permission for an old order
    // again.
    for (const quint16 type : {55, 56, 57, 68, 139})
        EXPECT_FALSE(later.contains(type)) << type;
}

// Emptying a device stores its counters as a record, resets them and reports the record. The row
// stays unreported until the server acknowledges it with success.
TEST_F(ReportsTest, CollectionsAreStoredWithTheirResetsAndReportedUntilAcknowledged)
{
    BringUpWithPlayer();
    TBillStat &stat = *office->BillAcceptor()->Stat;
    stat.Count = 37;
    stat.Sum = 12300;
    // Saved to the database so that the reset can be checked there too, not just in memory.
    stat.Save();
    ackSuccess = 0;
    TIncassationRecord record;
    office->ClearBillAcceptor(record);
    EXPECT_EQ(record.IncassType, ikCashbox);
    EXPECT_EQ(record.BillCount, 37);
    EXPECT_EQ(record.BillSum, 12300);
    EXPECT_GT(record.id, 0);
    EXPECT_EQ(stat.Count, 0);
    // The variables start at 1, so the zeros below must have come from the database.
    quint16 count = 1, limit = 0;
    qint32 sum = 1, sumLimit = 0;
    ASSERT_EQ(office->DataBase()->ReadBillStat(count, limit, sum, sumLimit), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sum, 0);
    ASSERT_TRUE(WaitUntil([&] { return collections.size() == 1; }, 5000));
    TIncassationReport report;
    // The packet body has the layout of the report structure, and the handler has already checked
    // its size.
    std::memcpy(&report, collections[0].constData(), sizeof report);
    EXPECT_EQ(report.id, record.id);
    // The type in the packet has its own numbering: 0 is the cashbox here, and the cassette below
    // goes out as 2.
    EXPECT_EQ(report.IncassType, 0);
    EXPECT_EQ(report.BillCount, 37);
    EXPECT_EQ(report.BillSum, 12300);
    PumpFor(200);
    EXPECT_TRUE(Unreported(record.id)); // acknowledged without success

    // A cassette: the record keeps what was there, the cassette restarts.
    ackSuccess = 1;
    // The cassette held 20 notes of 500. Four dispensed and one rejected leave 15, worth 15 * 500
    // = 7500.
    office->Dispenser()->GetCassette(1)->AddCounts(4, 4, 1);
    TIncassationRecord cassette;
    office->LoadCassette(1, 1000, cassette, 40);
    EXPECT_EQ(cassette.IncassType, ikCassette1);
    // The record keeps the old nominal beside the new one, so it has to be filled before the
    // cassette is loaded with new values.
    EXPECT_EQ(cassette.DispNominal, 500);
    EXPECT_EQ(cassette.DispDispensed, 4);
    EXPECT_EQ(cassette.DispRejected, 1);
    EXPECT_EQ(cassette.DispRest, 15);
    EXPECT_EQ(cassette.DispRestSum, 7500);
    EXPECT_EQ(cassette.NewDispNominal, 1000);
    EXPECT_EQ(cassette.NewDispCount, 40);
    EXPECT_EQ(office->Dispenser()->GetCassette(1)->Nominal, 1000);
    EXPECT_EQ(office->Dispenser()->GetCassette(1)->GetAvailable(), 40);
    ASSERT_TRUE(WaitUntil([&] { return collections.size() == 2 && !Unreported(cassette.id); }, 5000));
    std::memcpy(&report, collections[1].constData(), sizeof report);
    EXPECT_EQ(report.IncassType, 2);
    EXPECT_EQ(report.NewDispCount, 40);
    EXPECT_EQ(report.DispNominal, 500);

    // No third cassette: nothing happens.
    TIncassationRecord untouched;
    // A marker value: if LoadCassette filled the record for a cassette that does not exist, the 99
    // would be gone.
    untouched.BillCount = 99;
    office->LoadCassette(2, 100, untouched, 10);
    EXPECT_EQ(untouched.BillCount, 99);
    PumpFor(200);
    EXPECT_EQ(collections.size(), 2);

    // The unacknowledged cashbox goes out again with the next replay.
    office->ResendPendingOrders();
    ASSERT_TRUE(WaitUntil([&] { return !Unreported(record.id); }, 5000));
    // Three in all: the cashbox twice and the cassette once, since an acknowledged row is not sent
    // again.
    EXPECT_EQ(collections.size(), 3);
}

// Alerts depend on the fill levels, and status reports are sent only for what has changed since
// the last one.
TEST_F(ReportsTest, FillAlertsAndStatusReports)
{
    BringUpWithPlayer();
    TIncassationRecord loading;
    // This loading goes through the office and leaves a record, whose ID the dispenser alert must
    // carry. The other cassette is then emptied directly, so 3 notes remain in all, below the
    // alert count of 5.
    office->LoadCassette(0, 100, loading, 3);
    Load(1, 500, 0);
    TKioskOfficeProbe::Options(*office).IniOptions.DispAlertCount = 5;
    // The cashbox alert is due when the count reaches its maximum, which the text below shows to
    // be 200.
    office->BillAcceptor()->Stat->Count = office->BillAcceptor()->Stat->MaxCount;
    office->BillAcceptor()->Stat->Sum = 40000;
    office->SendFillAlerts();
    ASSERT_TRUE(WaitUntil([&] { return OfficeAnswers::Sent(server, PacketTypes::Alert, 1).size() == 2; }, 5000));
    const auto alerts = OfficeAnswers::Sent(server, PacketTypes::Alert, 1);
    const TPacketReader cashbox(alerts[0].Body);
    EXPECT_EQ(cashbox.I32(0), 17); // the terminal number of the login
    EXPECT_EQ(cashbox.U8(4), AlertKind::CashboxFull);
    EXPECT_EQ(cashbox.ShortString(16, 200), "Kupjuropriemnik perepolnen: 200 kupjur, 40000 rub.");
    EXPECT_EQ(cashbox.ShortString(224, 20), "+79990001122");
    const TPacketReader dispenser(alerts[1].Body);
    EXPECT_EQ(dispenser.U8(4), AlertKind::DispenserAlmostEmpty);
    // Both numbers are totals over the cassettes: 3 notes of 100 make 300.
    EXPECT_EQ(dispenser.ShortString(16, 200), "Dispenser pochti pust. Ostalos' 3 kupjur, 300 rub.");
    EXPECT_EQ(dispenser.I32(220), loading.id); // the last loading of a cassette

    // The first call sends both reports, 138 and 145. The second finds nothing changed and sends
    // nothing, and the third sends 138 alone because the acceptor's count has changed.
    office->SendDeviceStatus();
    office->SendDeviceStatus();
    office->BillAcceptor()->Stat->Count = 5;
    office->SendDeviceStatus();
    ASSERT_TRUE(WaitUntil([&] { return TypesSent({138, 145}).size() == 3; }, 5000));
    EXPECT_EQ(TypesSent({138, 145}), (QList<quint16>{138, 145, 138}));
    const auto status = OfficeAnswers::Sent(server, PacketTypes::DeviceStatus, 1);
    // The last report must carry the count just set and not the one of the first report.
    EXPECT_EQ(TPacketReader(status.last().Body).I32(35), 5);
    EXPECT_EQ(TPacketReader(status.last().Body).I32(93), 2);
    // The acceptor's identity went to the link for its hardware report.
    EXPECT_EQ(office->IOManager()->ValidatorSerial, QStringLiteral("41K123456789"));
}

// A command left pending by an earlier run is stored before the connection, so it is the terminal
// login that has to find it, run it and report it.
TEST_F(ReportsTest, PendingDeferredCommandRunsAtTheTerminalLogin)
{
    StartOffice();
    int notified = 0;
    office->OnDeferredNotify = [&](TKioskOffice *) { ++notified; };
    TDefferedCommandRequest command;
    command.GlobalID = 77;
    command.Command = 1;
    command.LifeTime = 60;
    TDefferedCommandStatus stored;
    office->DataBase()->StoreDeferredCommand(command, stored);
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 8000));
    // The command has already run by the time the office is idle, so no separate wait is needed.
    EXPECT_EQ(notified, 1);
    ASSERT_TRUE(WaitUntil([&] { return !OfficeAnswers::Sent(server, PacketTypes::DeferredStatus, 1).isEmpty(); }, 5000));
    const TPacketReader report(OfficeAnswers::Sent(server, PacketTypes::DeferredStatus, 1).last().Body);
    // The report names the command by its global ID, the same 77 it was stored with.
    EXPECT_EQ(report.I32(0), 77);
    EXPECT_EQ(report.U8(4), 3);
    // The finished command is no longer pending, so the next login does not run it again.
    EXPECT_TRUE(office->DataBase()->LoadPendingDeferredCommands().isEmpty());
}

} // namespace
