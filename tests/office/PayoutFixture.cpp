/*
 * Extends the office fixture with a cash dispenser and a server that permits payouts, books their
 * results and keeps the player's balance. A payout runs from a permission request through the
 * dispenser to a result message; the handlers set in SetUp record what arrives, while permission,
 * confirmResults and pinSuccess choose how the server answers. BringUpWithPlayer prepares the
 * ordinary tests, and KillChild followed by RestartAndSettle serves those that kill a child
 * process. ExpectPaidOnceOrKept closes the books, checking that cash and server balance together
 * still make the starting sum.
 */
#include "PayoutFixture.h"

#include "DataBaseMan.h"
#include "EventWait.h"
#include "OfficeAnswers.h"
#include "ServerPackets.h"
#include "TextCodec.h"

#include "DataBaseMan.h"

#include <QFile>
#include <QProcess>

void PayoutTest::SetUp()
{
    // The base goes first: it opens the server port that the INI needs and writes its own INI,
    // which WriteDispenserIni then replaces.
    OfficeTest::SetUp();
    WriteDispenserIni();
    server.Handlers[PacketTypes::PayOrder] = [this](TTestOfficeServer &, const TTestOfficeServer::Received &r) {
        if (r.Flag != 0 || r.Body.size() != PacketSizes::PayOrder)
            return;
        const TPacketReader b(r.Body);
        const PayRequest request{r.Correlation, b.I32(0), b.I32(4), b.I32(8)};
        payRequests << request;
        // Hold keeps the request for the test to answer later. Otherwise it is answered at once,
        // and even Allow refuses a sum above the balance, such as 30000 against 20000.
        if (permission == TPermission::Hold)
            heldPermissions << request;
        else
            AnswerPermission(request, permission == TPermission::Allow && request.Summ <= balance, request.Summ);
    };
    server.Handlers[PacketTypes::PayResult] = [this](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        if (r.Flag != 0 || r.Body.size() != PacketSizes::PayResult)
            return;
        const TPacketReader b(r.Body);
        const PayResult result{b.I32(0), b.I32(4), b.I32(8), b.I32(12), b.I32(16)};
        payResults << result;
        // A result the server has already booked is answered again, never booked twice.
        if (!settled.contains(result.ID)) {
            settled << result.ID;
            balance -= result.Paid;
        }
        // With confirmResults off the money is already booked but the office hears nothing, as if
        // the reply were lost on its way.
        if (!confirmResults)
            return;
        TPacketWriter w(PacketSizes::PayResultReply);
        w.U8(0, 1);
        w.I32(4, result.ID);
        w.I32(12, result.UserId);
        w.I32(16, balance);
        w.I32(20, 1);
        s.Send(PacketTypes::PayResult, w.Body(), r.Correlation, 1);
    };
    server.Handlers[PacketTypes::PinPayOut] = [this](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        if (r.Flag != 0 || r.Body.size() != PacketSizes::PinPayOut)
            return;
        pinRequests << r.Body;
        const TPacketReader b(r.Body);
        TPacketWriter w(PacketSizes::PinPayOutReply);
        w.U8(0, pinSuccess);
        w.I32(4, b.I32(0));
        w.I32(8, nextPayGlobal++);
        w.I32(12, b.I32(4));
        // Written before the balance is cleared, so the reply carries the sum the PIN payout
        // takes.
        w.I32(16, balance);
        w.I64(24, 123456789012LL);
        if (pinSuccess)
            balance = 0;
        s.Send(PacketTypes::PinPayOut, w.Body(), r.Correlation, 1);
    };
}

void PayoutTest::TearDown()
{
    OfficeTest::TearDown();
}

void PayoutTest::WriteDispenserIni(const QString &extraOptions)
{
    QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // extraOptions lands at the end of [Options] with [Office] straight after it, so it must be
    // empty or whole lines that end in a line break. %3 and %4 appear twice, as port numbers and
    // inside the COM keys; arg replaces both places.
    const QString text = QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                                        "[Options]\r\nTerminal=MAIN\r\nForceMac=%2\r\nBillValidator=cashcode\r\n"
                                        "BillCom=%3\r\nDispenser=LCDM2000\r\nDispCom=%4\r\n%5"
                                        "[Office]\r\nSMSCenterPhone=+70000000001\r\n"
                                        "[Alerts]\r\nAlertPhone=+79990001122\r\n"
                                        "[Ports]\r\nCOM%3=%6\r\nCOM%4=%7\r\n")
                             .arg(server.Port())
                             .arg(kTerminal)
                             .arg(kBillPort)
                             .arg(kDispPort)
                             .arg(extraOptions)
                             .arg(sim.PortName())
                             .arg(disp.PortPath());
    ini.write(TextCodec::ToAnsi(text));
}

void PayoutTest::BringUpWithPlayer(qint32 startBalance)
{
    balance = startBalance;
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, balance, QStringLiteral("player7")));
    BringUp();
    ASSERT_TRUE(office->Dispenser());
    WatchPayouts();
    Load(0, 100, 50);
    Load(1, 500, 20);
    ASSERT_TRUE(WaitUntil([&] { return disp.Idle(); }, 3000));
    PlayerIn();
}

qint32 PayoutTest::SettledPayOrder()
{
    QList<qint32> rows;
    TLocalPayOrder row;
    // Walks the states by number, from posOpen to posFailed, so that the single order is found
    // wherever the crash left it.
    for (int state = posOpen; state <= posFailed; ++state)
        for (bool f = office->DataBase()->FirstPayOrder(state, row); f; f = office->DataBase()->NextPayOrder(row))
            rows << row.ID;
    EXPECT_EQ(rows.size(), 1) << "the order is stored before anything else";
    if (rows.isEmpty())
        return -1;
    const qint32 orderId = rows[0];
    EXPECT_TRUE(WaitUntil([&] {
        const int state = office->DataBase()->GetPayOrder(orderId).State;
        return state == posConfirmed || state == posDeclined;
    }, 10000)) << "state " << office->DataBase()->GetPayOrder(orderId).State;
    return orderId;
}

void PayoutTest::WatchPayouts()
{
    office->OnPayOutDone = [this](qint32 requested, qint32 paid) { payoutsDone << std::pair{requested, paid}; };
    office->OnDispenseError = [this](int, int unpaid) { dispenseErrors << unpaid; };
    office->OnPayOrder = [this](const TLocalPayOrder &o) { payOrders << o; };
    office->OnPinPayOutOrder = [this](const TLocalPinPayOutOrder &o) { pinOrders << o; };
}

void PayoutTest::Load(int cassette, quint16 nominal, quint16 notes)
{
    // Office and simulator are given the same contents; if they differed, the office could plan
    // notes the device does not hold.
    office->Dispenser()->SetCassette(quint8(cassette), nominal, notes);
    disp.Cassettes[size_t(cassette)].Nominal = nominal;
    disp.Cassettes[size_t(cassette)].Notes = notes;
}

void PayoutTest::AnswerPermission(const PayRequest &request, bool allowed, qint32 amount, qint32 id)
{
    TPacketWriter w(PacketSizes::PayOrderReply);
    w.U8(0, allowed ? 1 : 0);
    w.I32(4, id >= 0 ? id : request.ID);
    w.I32(8, allowed ? nextPayGlobal++ : 0);
    w.I32(20, allowed ? amount : 0);
    w.ShortString(24, allowed ? QString() : QStringLiteral("no money"), 103);
    server.Send(PacketTypes::PayOrder, w.Body(), request.Correlation, 1);
}

void PayoutTest::StartDispensing(qint32 amount)
{
    int reason = -1;
    ASSERT_TRUE(office->CanPayOut(amount, reason)) << "reason " << reason;
    office->StartPayOut(amount);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksDispensing; }, 5000)) << "status " << office->Status();
}

void PayoutTest::PayOut(qint32 amount)
{
    int reason = -1;
    ASSERT_TRUE(office->CanPayOut(amount, reason)) << "reason " << reason;
    const auto ended = payoutsDone.size() + dispenseErrors.size();
    office->StartPayOut(amount);
    ASSERT_TRUE(WaitUntil([&] { return payoutsDone.size() + dispenseErrors.size() > ended; }, 10000))
        << "status " << office->Status();
}

void PayoutTest::KillChild(const QStringList &args, const std::function<bool(const QByteArray &out)> &reached,
                           int timeoutMs)
{
    QProcess child;
    child.start(QStringLiteral(TERVANE_OFFICE_CHILD), args);
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    const auto done = [&] {
        out += child.readAllStandardOutput();
        // reached gets the whole output so far and may act on the peers as well as look. A child
        // that has stopped ends the wait too, and the state check below turns that into a failure
        // with its exit code.
        return child.state() != QProcess::Running || reached(out);
    };
    ASSERT_TRUE(WaitUntil(done, timeoutMs)) << out.constData();
    ASSERT_EQ(child.state(), QProcess::Running) << "exit " << child.exitCode() << " " << out.constData()
                                                << child.readAllStandardError().constData();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(5000));
    // Lets the server and simulator in this process work off what the child sent before it died.
    PumpFor(300);
}

void PayoutTest::RestartAndSettle(qint32 &orderId)
{
    StartOffice();
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 10000));
    orderId = SettledPayOrder();
    ASSERT_GT(orderId, 0);
}

qint32 PayoutTest::ToldPaid(qint32 orderId) const
{
    // -1 means the server was never told; 0 means it was told that nothing was paid. With repeats
    // the last result wins.
    qint32 told = -1;
    for (const PayResult &r : payResults)
        if (r.ID == orderId)
            told = r.Paid;
    return told;
}

// Worked case: start 100000, cash 70000, booked 20000, 50000 uncertain. The server stands at
// 80000; settling the 50000 brings it to 30000, and 30000 plus 70000 is the start again. Settling
// is part of the check, so the dispenser must be free afterwards.
void PayoutTest::ExpectPaidOnceOrKept(qint32 orderId, qint32 startBalance, qint32 cash, bool uncertain)
{
    const qint32 booked = qMax(0, ToldPaid(orderId));
    EXPECT_EQ(office->DataBase()->GetPayOrder(orderId).PayedSumm, booked);
    EXPECT_LE(booked, cash) << "booked beyond what left the device";
    QList<TUncertainOutcome> open;
    qint64 inQuestion = 0;
    for (const TUncertainOutcome &u : office->UncertainOutcomes())
        if (u.Kind == TUncertainOutcome::Payout && u.OrderID == orderId) {
            open << u;
            inQuestion += u.Amount;
        }
    EXPECT_EQ(!open.isEmpty(), uncertain) << "uncertain " << inQuestion << ", booked " << booked << ", cash " << cash;
    EXPECT_EQ(office->DispenserHeld(), !open.isEmpty());
    EXPECT_LE(cash, booked + inQuestion) << "paid out, neither booked nor held as uncertain";
    // The operator counts the cassettes: what left them beyond what was booked was paid.
    qint32 missing = cash - booked;
    for (const TUncertainOutcome &u : open) {
        // Shares the missing cash among the entries, none above its own amount. When the device
        // paid nothing, missing is 0 and the entry is settled as unpaid.
        const qint32 paid = qBound(0, missing, u.Amount);
        missing -= paid;
        ASSERT_TRUE(office->SettleUncertainPayout(u.ID, paid));
        if (paid > 0) {
            // The paid part is looked up as a pay order under the entry's own ID. Its confirmation
            // means the server has booked it, which the balance check at the end relies on.
            ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetPayOrder(u.ID).State == posConfirmed; }, 5000));
        }
    }
    EXPECT_FALSE(office->DispenserHeld());
    EXPECT_EQ(balance + cash, startBalance) << "server balance " << balance << ", cash " << cash;
}
