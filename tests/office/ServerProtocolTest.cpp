// Player and money requests, server requests, reports and pushes between the
// link and the test back-office server on 127.0.0.1.
#include "CompExtraInfo.h"
#include "LinkFixture.h"
#include "OfficeAnswers.h"
#include "ServerEvents.h"
#include "ServerPackets.h"
#include "TestPlayerBank.h"
#include "TextCodec.h"

#include <functional>

namespace {

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }
QByteArray Txt(const char *ascii) { return QByteArray(1, char(qstrlen(ascii))) + ascii; }

// Pieces are raw bytes here, so plain text can be placed directly. Hexadecimal digits have to go
// through Hex first, or they would be stored as characters.
QByteArray Layout(int size, std::initializer_list<std::pair<int, QByteArray>> pieces)
{
    QByteArray b(size, '\0');
    for (const auto &[at, bytes] : pieces)
        b.replace(at, bytes.size(), bytes);
    return b;
}

// Runs the link against the test server and keeps the callbacks that fired, in order, in calls.
class ServerProtocolTest : public LinkTest {
protected:
    QStringList calls;

    void SetUp() override
    {
        // The base set-up comes first, since the next line already uses the link.
        LinkTest::SetUp();
        // Replacing the quit action lets the termination tests note the call while the test
        // program keeps running.
        link->QuitApplication = [this] { calls.append("quit"); };
    }

    /// Waits for the next event of Code after the ones seen so far.
    std::optional<Event> NextEvent(quint8 code, qsizetype from)
    {
        // The caller takes events.size() before sending and passes it as from, so an older event
        // with the same code cannot satisfy the wait. Passing 0 searches everything recorded so
        // far.
        if (!TTestOfficeServer::WaitFor([&] {
                for (qsizetype i = from; i < events.size(); ++i)
                    if (events[i].code == code)
                        return true;
                return false;
            }))
            return std::nullopt;
        // The wait only tells that a match exists, so the list is searched again. The event is
        // returned as a copy and stays valid while the list grows.
        for (qsizetype i = from; i < events.size(); ++i)
            if (events[i].code == code)
                return events[i];
        return std::nullopt;
    }

    // Flag 0 picks the link's own requests, flag 1 its answers and reports. The wait ends at count
    // or more, so a test that forbids extra packets must check the exact number afterwards.
    bool WaitSent(quint16 type, quint8 flag, qsizetype count = 1)
    {
        return TTestOfficeServer::WaitFor([&] { return OfficeAnswers::Sent(server, type, flag).size() >= count; });
    }
};

// Pairs a request with the body the server is to answer, and with the event code and success value
// that answer must produce.
struct RequestRow {
    const char *name;
    std::function<void(TIOManager &)> send;
    quint16 type;
    int bodySize;
    QByteArray reply;
    quint8 code;
    quint8 success;
};

} // namespace

TEST_F(ServerProtocolTest, EachRequestGetsItsReplyAsItsEvent)
{
    Establish();
    Login();
    link->OnUserInfo = [this](const TUserInfoReply &r) { calls.append(QStringLiteral("user info %1").arg(r.Users.size())); };
    link->OnPinCodeReply = [this](const QByteArray &r) { calls.append(QStringLiteral("pin %1").arg(r.size())); };
    // Installed after Login, so the list holds only the codes announced by the table's requests.
    QList<int> awaited;
    link->OnAwaitEvent = [&](int code) { awaited.append(code); };
    const QByteArray userInfo = Layout(135 + 441, {{29, Hex("01")}, {30, Txt("ok")}, {131, Hex("01000000")}});
    // A first byte of 2 must give an event with success 0, so success is not merely the byte being
    // non-zero.
    const QByteArray bill = Layout(20, {{0, Hex("02")}});
    // Both registrations share type 31 and event 4, and differ in their reply's first byte, 0 and
    // 1, which becomes the event's success. Self-registration sends 284 + 441 = 725 bytes, and
    // logout sends an empty body.
    const RequestRow rows[] = {
        {"terminal record", [](TIOManager &l) { l.RequestTerminalRecord(ServerPackets::TerminalRecord(17, 1017)); }, 17,
         41, userInfo, 10, 1},
        {"PIN code", [](TIOManager &l) { l.RequestPinCode(0); }, 23, 4, Layout(145, {{0, Hex("01")}}), 16, 1},
        {"by e-mail", [](TIOManager &l) { l.RegisterByMail("bob", "bob@x.ru", ""); }, 31, 108, Layout(152, {}), 4, 0},
        {"by phone", [](TIOManager &l) { l.RegisterByPhone("+7900", ""); }, 31, 108, Layout(152, {{0, Hex("01")}}), 4, 1},
        {"player login", [](TIOManager &l) { l.UserLogin("alice", "secret"); }, 54, 284, Layout(116, {{0, Hex("01")}}),
         34, 1},
        {"bill order", [](TIOManager &l) { l.SendBillOrder({1, 42, 10000}); }, 55, 12, bill, 35, 0},
        {"pay order", [](TIOManager &l) { l.SendPayOrder({2, 42, 500}); }, 56, 12, Layout(128, {{0, Hex("01")}}), 36, 1},
        {"pay result", [](TIOManager &l) { l.SendPayResult({9, 0, 500, 42, 2}); }, 57, 20, Layout(24, {{0, Hex("01")}}),
         37, 1},
        {"charge", [](TIOManager &l) { l.ChargeUser(42, 0); }, 58, 12, Layout(20, {{0, Hex("01")}}), 38, 1},
        {"self-registration",
         [](TIOManager &l) { l.SelfRegister(ServerPackets::LoginBlock("a", "b"), ServerPackets::UserInfoRecord({})); },
         59, 725, Layout(206, {{1, Txt("no")}, {202, Hex("ffffffff")}}), 41, 0},
        {"PIN payout", [](TIOManager &l) { l.SendPinPayOutOrder({3, 42, "+7900", "+7901"}); }, 68, 52,
         Layout(168, {{0, Hex("01")}}), 72, 1},
        {"balance", [](TIOManager &l) { l.RequestBalance(42); }, 73, 8, Layout(102, {{0, Hex("01")}}), 44, 1},
        {"logout", [](TIOManager &l) { l.UserLogout(); }, 74, 0, Layout(206, {{0, Hex("01")}, {1, Txt("bye")}}), 63, 1},
    };
    for (const RequestRow &row : rows) {
        // The answer is set before the request goes out, so the reply is ready when the request
        // arrives.
        OfficeAnswers::Answer(server, row.type, row.reply);
        // Both counts are taken before sending because types and codes repeat in the table;
        // without them the second registration could match the first one's event.
        const qsizetype from = events.size();
        const qsizetype sent = OfficeAnswers::Sent(server, row.type, 0).size();
        row.send(*link);
        const auto e = NextEvent(row.code, from);
        ASSERT_TRUE(e) << row.name;
        EXPECT_EQ(e->success, row.success) << row.name;
        const auto requests = OfficeAnswers::Sent(server, row.type, 0);
        // Exactly one new request may have gone out, and this check also makes taking the last
        // element valid.
        ASSERT_EQ(requests.size(), sent + 1) << row.name;
        EXPECT_EQ(requests.last().Body.size(), row.bodySize) << row.name;
    }
    // Only the user information and the PIN reply have callbacks here, and each must be called
    // once besides raising its event.
    EXPECT_EQ(calls, QStringList({"user info 1", "pin 145"}));
    // In table order these are the terminal record, PIN, both registrations, player login and
    // balance. The money orders, self-registration and logout announce no awaited event.
    EXPECT_EQ(awaited, QList<int>({10, 16, 4, 4, 34, 44}));
    // The money replies carry their raw bytes to the office.
    EXPECT_EQ(ServerPackets::RawBytes(NextEvent(35, 0)->text), bill);
    EXPECT_TRUE(link->Connected());
}

TEST_F(ServerProtocolTest, RepliesThatDoNotFitAreLoggedAndIgnored)
{
    Establish();
    // One byte more than the 20 a bill order reply has.
    OfficeAnswers::Answer(server, 55, Layout(21, {{0, Hex("01")}}));
    link->SendBillOrder({1, 42, 10000});
    // The head announces one user but no record follows, so 441 bytes are lacking.
    OfficeAnswers::Answer(server, 17, Layout(135, {{131, Hex("01000000")}}));
    link->RequestTerminalRecord(ServerPackets::TerminalRecord(1, 2));
    // The length is the usual 1004, and a push with 12 at offset 1000 is accepted in the push
    // test. What does not fit is the value there, 65536.
    OfficeAnswers::Push(server, 37, Layout(1004, {{1000, Hex("00000100")}}));
    // The valid balance exchange goes last and serves as a marker: once its event 44 is in, the
    // unsuitable packets sent before it have been handled, and the link has shown it still works.
    OfficeAnswers::Answer(server, 73, Layout(102, {}));
    link->RequestBalance(42);
    ASSERT_TRUE(WaitEvent(44));
    for (const Event &e : events)
        EXPECT_TRUE(e.code == 28 || e.code == 44) << int(e.code);
    EXPECT_EQ(log.filter("type 17 (135 bytes) does not fit").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("type 37 (1004 bytes) does not fit").size(), 1);
    // A record of 40 bytes instead of 41 is refused at the call itself, by an exception and not by
    // a log line.
    EXPECT_THROW(link->RequestTerminalRecord(QByteArray(40, '\0')), EIOManager);
}

TEST_F(ServerProtocolTest, ServerRequestsAreAnsweredOnceWithTheirCorrelation)
{
    Establish();
    QList<quint16> checks;
    link->OnLinkCheck = [&](quint16 type) { checks.append(type); };
    QByteArray operatorData;
    link->OnOperatorData = [&](const QByteArray &d) { operatorData = d; };
    QByteArray commandSeen;
    // The handler fills status by reference, and those 11 bytes become the body of the answer.
    link->OnDeferredCommand = [&](const QByteArray &request, QByteArray &status) {
        commandSeen = request;
        status = Hex("0700000001000000000000");
    };
    // Byte 0 stays zero, then come two groups of eight. Bytes 1 + i and 9 + i must add up to
    // LinkCheckSums[i], kept to one byte: for i = 2, byte 3 is 6 and byte 11 is the sum less 6.
    QByteArray good(17, '\0');
    for (int i = 0; i < 8; ++i) {
        good[1 + i] = char(i * 3);
        good[9 + i] = char(ServerPackets::LinkCheckSums[i] - i * 3);
    }
    QByteArray bad = good;
    // Raising the last byte by one breaks only the eighth pair, so a check that skipped the end
    // would be caught.
    bad[16] = char(bad[16] + 1);
    // Request returns the correlation number of the packet it sent, which the answer must repeat.
    const qint32 n15 = OfficeAnswers::Request(server, 15, good);
    const qint32 n15bad = OfficeAnswers::Request(server, 15, bad);
    const qint32 n16 = OfficeAnswers::Request(server, 16, good);
    const qint32 n114 = OfficeAnswers::Request(server, 114, QByteArray(16, '\x42'));
    const QByteArray command = Layout(21, {{0, Hex("07000000")}, {8, Hex("03")}});
    const qint32 n144 = OfficeAnswers::Request(server, 144, command);
    OfficeAnswers::Request(server, 144, QByteArray(20, '\0')); // the wrong length gets no answer
    ASSERT_TRUE(WaitSent(144, 1));
    // The condition is never met, so this lets the full 200 pass and gives an unwanted second
    // answer time to show up.
    TTestOfficeServer::WaitFor([] { return false; }, 200);

    const auto answers15 = OfficeAnswers::Sent(server, 15, 1);
    // The failed check is answered too, with an empty body, but it does not reach OnLinkCheck:
    // checks below holds 15 once.
    ASSERT_EQ(answers15.size(), 2);
    EXPECT_EQ(answers15[0].Correlation, n15);
    EXPECT_EQ(answers15[1].Correlation, n15bad);
    EXPECT_TRUE(answers15[1].Body.isEmpty());
    ASSERT_EQ(OfficeAnswers::Sent(server, 16, 1).size(), 1);
    EXPECT_EQ(OfficeAnswers::Sent(server, 16, 1)[0].Correlation, n16);
    EXPECT_EQ(checks, QList<quint16>({15, 16}));
    ASSERT_EQ(OfficeAnswers::Sent(server, 114, 1).size(), 1);
    EXPECT_EQ(OfficeAnswers::Sent(server, 114, 1)[0].Correlation, n114);
    EXPECT_EQ(operatorData, QByteArray(16, '\x42'));
    const auto status = OfficeAnswers::Sent(server, 144, 1);
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0].Correlation, n144);
    EXPECT_EQ(status[0].Body, Hex("0700000001000000000000"));
    EXPECT_EQ(commandSeen, command);
}

// The order matters: the answer must leave before the sockets close, or the server would never
// receive it, and the quit action runs before the terminate callback.
TEST_F(ServerProtocolTest, TerminateRequestAnswersThenClosesAndEndsTheProgram)
{
    Establish();
    link->OnTerminateRequest = [this](TIOManager *) { calls.append("terminate"); };
    const qint32 n = OfficeAnswers::Request(server, 117, {});
    ASSERT_TRUE(WaitSent(117, 1));
    EXPECT_EQ(OfficeAnswers::Sent(server, 117, 1)[0].Correlation, n);
    EXPECT_EQ(calls, QStringList({"quit", "terminate"}));
    EXPECT_FALSE(link->SocketConnected(0));
    EXPECT_FALSE(link->Connected());
    // Ended by the program, not lost: the office hears nothing of a disconnect.
    EXPECT_EQ(disconnects, 0);
}

// OnTerminateRequest is left unset, so ending the program must not depend on a listener.
TEST_F(ServerProtocolTest, TerminateRequestEndsTheProgramWithNoOneListening)
{
    Establish();
    OfficeAnswers::Request(server, 117, {});
    ASSERT_TRUE(WaitSent(117, 1));
    EXPECT_EQ(calls, QStringList({"quit"}));
}

TEST_F(ServerProtocolTest, ReportsGoOutWithoutAwaitingAReply)
{
    Establish();
    // Each report has its own required length and its own filler byte, so swapped or cut bodies
    // show up in the comparison.
    const QByteArray alert(248, '\x01'), status(305, '\x02'), collection(48, '\x03'), deferred(11, '\x04');
    link->SendAlert(alert);
    link->SendDeviceStatus(status);
    link->SendStatusUnchanged();
    link->SendIncassation(collection);
    // The same status goes out twice: with 0, like the other reports, and with 77, which must
    // appear in the packet as its correlation.
    link->SendDeferredStatus(deferred, 0);
    link->SendDeferredStatus(deferred, 77);
    // The two deferred statuses are sent last, so their arrival means the reports before them are
    // in as well.
    ASSERT_TRUE(WaitSent(144, 1, 2));
    struct Row {
        quint16 type;
        QByteArray body;
        qint32 correlation;
    } rows[] = {{135, alert, 0}, {138, status, 0}, {145, {}, 0}, {139, collection, 0}, {144, deferred, 0}, {144, deferred, 77}};
    QList<TTestOfficeServer::Received> reports;
    // Flag 1 also marks packets of type 14, which are left out so that the count of six covers
    // just the reports sent above.
    for (const auto &r : server.Packets)
        if (r.Flag == 1 && r.Type != 14)
            reports.append(r);
    ASSERT_EQ(reports.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(reports[i].Type, rows[i].type) << i;
        EXPECT_EQ(reports[i].Body, rows[i].body) << i;
        EXPECT_EQ(reports[i].Correlation, rows[i].correlation) << i;
    }
    // Lengths one off, or an empty body, are refused by an exception in the caller before anything
    // is sent.
    EXPECT_THROW(link->SendAlert(QByteArray(247, '\0')), EIOManager);
    EXPECT_THROW(link->SendDeviceStatus(QByteArray(306, '\0')), EIOManager);
    EXPECT_THROW(link->SendIncassation({}), EIOManager);
    EXPECT_THROW(link->SendDeferredStatus(QByteArray(12, '\0'), 1), EIOManager);
    // Nothing waits for an answer, so silence never times the link out.
    now += 60'000;
    // The clock was moved on by hand, so the timeout check is run by hand too, without really
    // waiting.
    link->CheckTimeouts();
    EXPECT_EQ(disconnects, 0);
}

// The pushes go out in a row and the lock push comes last. Waiting for its callback therefore
// covers the earlier ones, and the exact event count can be checked afterwards.
TEST_F(ServerProtocolTest, PushesReachTheirEventsAndCallbacks)
{
    Establish();
    Login();
    QList<TIncassationAck> acks;
    QList<qint64> balances;
    QList<quint8> locks;
    link->OnIncassationAck = [&](const TIncassationAck &a) { acks.append(a); };
    link->OnBankBalance = [&](qint64 b) { balances.append(b); };
    link->OnWindowsLockRequired = [&](quint8 b) { locks.append(b); };
    // The text comes first in the body and a four-byte number follows at offset 1000, here -1.
    OfficeAnswers::Push(server, 34, Layout(1004, {{0, "abc"}, {1000, Hex("ffffffff")}}));
    OfficeAnswers::Push(server, 37, Layout(1004, {{0, "abc"}, {1000, Hex("0c000000")}}));
    OfficeAnswers::Push(server, 135, Layout(206, {{0, Hex("01")}}));
    OfficeAnswers::Push(server, 138, Layout(206, {{0, Hex("01")}}));
    OfficeAnswers::Push(server, 139, Layout(108, {{0, Hex("05000000")}, {4, Hex("01")}}));
    // Low byte first this is 0x2540BE400, or 10000000000, which needs more than 32 bits.
    OfficeAnswers::Push(server, 146, Hex("00e40b5402000000"));
    OfficeAnswers::Push(server, 151, Hex("01"));
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return !locks.isEmpty(); }));
    const auto closed = NextEvent(21, 0);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->success, 1);
    EXPECT_EQ(closed->text, "abc");
    const auto message = NextEvent(26, 0);
    ASSERT_TRUE(message);
    // The event text is made from the number at offset 1000, 0c000000 or 12, and not from the
    // "abc" in the body.
    EXPECT_EQ(message->text, "result 12 kind 5");
    EXPECT_EQ(events.size(), 3); // the login, 21 and 26: acknowledgements report nothing
    ASSERT_EQ(acks.size(), 1);
    EXPECT_EQ(acks[0].ReportId, 5);
    EXPECT_EQ(acks[0].Success, 1);
    EXPECT_EQ(acks[0].Raw.size(), 108);
    EXPECT_EQ(balances, QList<qint64>({10000000000}));
    EXPECT_EQ(locks, QList<quint8>({1}));
}

TEST_F(ServerProtocolTest, ExtraInfoPushSendsTheRecordWithTheLinksFields)
{
    Establish();
    Login();
    // The validator fields are set before the push, as the push is what makes the link send the
    // record.
    link->ValidatorSerial = QStringLiteral("SN-1");
    link->ValidatorAsset = QStringLiteral("AS-2");
    link->ValidatorCurrency = QStringLiteral("RUB");
    OfficeAnswers::Push(server, 147, {});
    ASSERT_TRUE(WaitSent(147, 1));
    const QByteArray record = OfficeAnswers::Sent(server, 147, 1)[0].Body;
    // The size is asserted first because the slices below must lie inside the record; the last one
    // ends exactly at 570 + 4 = 574.
    ASSERT_EQ(record.size(), 574);
    const QString guid = link->TerminalGuid();
    // 32 digits, four hyphens and two braces make 38 characters, which fits the field of 50 behind
    // its length byte at offset 4.
    EXPECT_EQ(guid.size(), 38);
    EXPECT_EQ(TextCodec::FromShortString(QByteArrayView(record).sliced(4, 51), 50), guid);
    // The two 31-byte fields adjoin, 477 + 31 = 508, and the second ends right before the byte at
    // 539.
    EXPECT_EQ(TextCodec::FromShortString(QByteArrayView(record).sliced(477, 31), 30), "SN-1");
    EXPECT_EQ(TextCodec::FromShortString(QByteArrayView(record).sliced(508, 31), 30), "AS-2");
    EXPECT_EQ(quint8(record[539]), 0);
    EXPECT_EQ(TextCodec::FromShortString(QByteArrayView(record).sliced(570, 4), 3), "RUB");
}

TEST_F(ServerProtocolTest, ExtraInfoWorkerOutlivingTheLinkCallsNothing)
{
    Establish();
    link->CollectExtraInfo();
    // The link is destroyed straight after the collection starts, so the worker may still be
    // running. Its result must then be dropped and not delivered through the destroyed link.
    link.reset();
    // Waits the full 500 so that a late result would have time to reach the server or crash the
    // test.
    TTestOfficeServer::WaitFor([] { return false; }, 500);
    EXPECT_TRUE(OfficeAnswers::Sent(server, 147, 1).isEmpty());
}

// One balance runs through all the steps, so their order matters: 100000 at login, 150000 after
// the bill of 50000, 80000 after the payout of 70000, and these 80000 are what the PIN payout
// reports.
TEST_F(ServerProtocolTest, MoneyRoundTripDecodedFromTheEventTexts)
{
    Establish();
    Login();
    // The bank answers the requests below in place of fixed replies, and has to live until the
    // last of them.
    TTestPlayerBank bank(server);
    qsizetype from = events.size();
    link->UserLogin("alice", "secret");
    auto e = NextEvent(34, from);
    ASSERT_TRUE(e);
    // The event text holds the raw reply, so it is turned back into bytes and parsed like a packet
    // body.
    const auto login = ServerPackets::ParseUserLoginReply(ServerPackets::RawBytes(e->text));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->UserId, 42);
    EXPECT_EQ(login->Balance, 100000);

    from = events.size();
    link->SendBillOrder({1, 42, 50000});
    e = NextEvent(35, from);
    ASSERT_TRUE(e);
    const auto bill = ServerPackets::ParseBillOrderReply(ServerPackets::RawBytes(e->text));
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->ID, 1);
    EXPECT_EQ(bill->GlobalOrderID, 9001);
    EXPECT_EQ(bill->Balance, 150000);

    from = events.size();
    link->SendPayOrder({2, 42, 70000});
    e = NextEvent(36, from);
    ASSERT_TRUE(e);
    const auto pay = ServerPackets::ParsePayOrderReply(ServerPackets::RawBytes(e->text));
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->AllowedSumm, 70000);

    from = events.size();
    // The order number is taken from the pay order's reply, so the result refers to the payout the
    // bank has just allowed.
    link->SendPayResult({pay->GlobalOrderID, 0, 70000, 42, 2});
    e = NextEvent(37, from);
    ASSERT_TRUE(e);
    const auto result = ServerPackets::ParsePayResultReply(ServerPackets::RawBytes(e->text));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ID, 2);
    EXPECT_EQ(result->Balance, 80000);
    EXPECT_GT(result->Check, 0);

    from = events.size();
    link->SendPinPayOutOrder({3, 42, "+7900", "+7901"});
    e = NextEvent(72, from);
    ASSERT_TRUE(e);
    const auto pin = ServerPackets::ParsePinPayOutReply(ServerPackets::RawBytes(e->text));
    ASSERT_TRUE(pin);
    // The order names no amount, and the reply reports the whole remaining balance.
    EXPECT_EQ(pin->QuerySumm, 80000);
    // Twelve digits exceed 32 bits, so the PIN must come through the event text as a full 64-bit
    // number.
    EXPECT_EQ(pin->Pin, 123456789012);
}
