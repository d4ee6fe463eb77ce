// The server link against the test back-office server on 127.0.0.1.
#include "LinkFixture.h"
#include "TestHttpServer.h"

#include "Localize.h"
#include "ServerCfg.h"
#include "TextCodec.h"
#include "WEBPacket.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include "Traceroute.h"

namespace {

// Upper-case hex, always 32 characters, as the fixed fields of the hello and login packets hold
// it.
QByteArray Md5Hex(const QByteArray &d) { return QCryptographicHash::hash(d, QCryptographicHash::Md5).toHex().toUpper(); }

// A file that cannot be opened reads as empty, so a missing token file fails the comparison with
// the token.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST_F(LinkTest, HelloKeysSessionKeyAndTerminalLogin)
{
    Establish();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].success, 1);
    EXPECT_EQ(events[0].text, "hello accepted");
    EXPECT_FALSE(link->Connecting());
    EXPECT_EQ(link->SessionId(), 4242);
    EXPECT_EQ(Localizer().ServerBias, uint32_t(-180));
    EXPECT_EQ(ReplyTimeout, 20);

    const auto hello = server.OfType(0);
    ASSERT_EQ(hello.size(), 1);
    const QByteArray &h = hello[0].Body;
    EXPECT_EQ(hello[0].Number, 1);
    // A short string is a length byte followed by a fixed number of characters, so 32 characters
    // fill bytes 0 to 32 and the next field starts at 33.
    EXPECT_EQ(h.mid(0, 33), TextCodec::ToShortString(QString::fromLatin1(Md5Hex("1.0.3.7")), 32));
    // QByteArray(1, 16) is a single byte of value 16, the length prefix, followed by the kiosk's
    // 16 random bytes.
    EXPECT_EQ(h.mid(33, 17), QByteArray(1, 16) + link->Packets().OwnRandom());
    EXPECT_EQ(quint8(h[50]), 0);
    EXPECT_EQ(quint8(h[51]), 5);
    EXPECT_EQ(h.mid(52, 4), QByteArray::fromHex("19000000"));
    EXPECT_EQ(h.mid(56, 10), TextCodec::ToShortString("RUB", 9));
    // The bytes are -180 as a 32-bit number, low byte first, the same value as the ServerBias
    // checked above.
    EXPECT_EQ(h.mid(66, 4), QByteArray::fromHex("4CFFFFFF"));
    // The rest of the body is zero, up to its full length of 152 bytes.
    EXPECT_EQ(h.mid(70), QByteArray(82, '\0'));

    // Request 14 was answered with its correlation id, then the session key installed.
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] {
        for (const auto &r : server.OfType(14))
            if (r.Flag == 1)
                return true;
        return false;
    }));
    EXPECT_FALSE(link->RekeyArmed());
    EXPECT_EQ(link->Packets().ServerKey(), server.Codec().ServerKey());
    // Equality with the server's codec alone would also hold if neither side had changed its key,
    // so the key must differ from the one used for the hello.
    EXPECT_NE(link->Packets().ServerKey(), server.Secrets().SecondKey);

    Login();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].success, 1);
    EXPECT_EQ(events[0].text, "result 0 kind 5");
    EXPECT_TRUE(link->TerminalLoggedIn());
    EXPECT_EQ(link->TerminalNumber(), 17);
    EXPECT_EQ(link->SecondTerminalId(), 1017);
    EXPECT_EQ(link->UploadPort(), 5001);
    EXPECT_EQ(link->UploadId(), 99);

    const auto login = server.OfType(1);
    ASSERT_EQ(login.size(), 1);
    const QByteArray &b = login[0].Body;
    EXPECT_EQ(b.mid(0, 46), TextCodec::ToShortString("00-11-22-33-44-55", 45));
    EXPECT_EQ(b.mid(46, 33), TextCodec::ToShortString("D41D8CD98F00B204E9800998ECF8427E", 32));
    EXPECT_EQ(b.mid(79, 33), TextCodec::ToShortString(QString::fromLatin1(Md5Hex("Lumivex 1.x")), 32));
    // Two 32-bit numbers, low byte first: 1234 and 5678.
    EXPECT_EQ(b.mid(112, 8), QByteArray::fromHex("D20400002E160000"));
    // The checksum covers the number 0xA1B2C3D4, low byte first, followed directly by the
    // terminal's id text without a length byte.
    QByteArray fp = QByteArray::fromHex("D4C3B2A1") + "00-11-22-33-44-55";
    const quint32 crc = WEBFrame::Crc32(fp);
    EXPECT_EQ(b.mid(120, 4), QByteArray(reinterpret_cast<const char *>(&crc), 4));
    EXPECT_EQ(b.mid(124, 64), TextCodec::ToShortString("KIOSK-7", 63));
    // These two fields have no length byte and are filled up with zeros to 32. The second keeps
    // its leading blanks, so it must not be trimmed.
    EXPECT_EQ(b.mid(220, 32), QByteArray("WD-123456").leftJustified(32, '\0'));
    EXPECT_EQ(b.mid(252, 32), QByteArray("  WD-123456").leftJustified(32, '\0'));

    // Token: made from the configured start, kept in both files.
    const QByteArray token = b.mid(188, 32);
    EXPECT_EQ(token.left(6), server.Secrets().TokenStart);
    EXPECT_EQ(ReadFile(link->Tokens().FirstFile(link->TokenName())), token);
    EXPECT_EQ(ReadFile(link->Tokens().SecondFile(link->TokenName())), token);
    // The token files must not be readable by the group or by other users.
    EXPECT_FALSE(QFile::permissions(link->Tokens().FirstFile(link->TokenName())) &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_TRUE(link->Tokens().Folder().startsWith(dir.path()));

    // GUID: created in the registry, held sealed, never in the packet.
    QString guid;
    ASSERT_TRUE(plat.registry.ReadValue("Software/LumivexSession", "id", guid));
    // 36 characters of GUID plus the two braces.
    EXPECT_EQ(guid.size(), 38);
    EXPECT_EQ(link->TerminalGuid(), guid);
    EXPECT_FALSE(b.contains(guid.toLatin1()));

    // Frames under the session key reach the server: the keep-alive of the third tick.
    for (int i = 0; i < 3; ++i)
        link->KeepAliveTick();
    EXPECT_TRUE(TTestOfficeServer::WaitFor([&] { return server.OfType(120).size() == 1; }));

    // Nothing secret in the log.
    const QString all = log.join('\n');
    // The token is binary, so the log is searched for its hex form, in either case; the keys are
    // searched for as text.
    for (const QByteArray &secret : {server.Secrets().FirstKey, server.Secrets().SecondKey, token.toHex()})
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret), Qt::CaseInsensitive));
}

TEST_F(LinkTest, HelloOutcomes)
{
    struct Case {
        const char *what;
        quint8 verdict;
        qint64 session;
        bool install;
        quint8 success;
        bool connected;
    };
    // A session id of 2^32 does not fit the link's 32-bit field, so that hello fails although the
    // verdict is 1. A negative id such as -7 is accepted unchanged.
    const Case cases[] = {
        {"refused", 0, 5, true, 0, false},
        {"session id beyond 32 bits", 1, qint64(1) << 32, true, 0, false},
        {"session key not to be installed", 1, -7, false, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same link and server, so old events and packets are removed; the
        // checks below rely on exact counts and on the first event.
        events.clear();
        server.Packets.clear();
        server.Hello.Verdict = c.verdict;
        server.Hello.SessionId = c.session;
        server.InstallSessionKey = c.install;
        ConnectLink();
        ASSERT_TRUE(WaitEvent(28));
        // The kiosk answers request 14 in every case, even after a hello that failed.
        ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return server.OfType(14).size() == 1; }));
        EXPECT_EQ(events[0].success, c.success);
        EXPECT_EQ(link->Connected(), c.connected);
        EXPECT_FALSE(link->Connecting());
        // Without an installed session key the link keeps the second key and leaves the re-key
        // armed.
        if (!c.install) {
            EXPECT_TRUE(link->RekeyArmed());
            EXPECT_EQ(link->Packets().ServerKey(), server.Secrets().SecondKey);
            EXPECT_EQ(link->SessionId(), -7);
        }
        // Disconnect also disarms the re-key, so a late fallback cannot change the key of the next
        // connection.
        link->Disconnect();
        EXPECT_FALSE(link->RekeyArmed());
    }
}

TEST_F(LinkTest, ReplyTimeoutDisconnectsOnce)
{
    // The server takes the hello but never answers, so only the timeout can end the attempt.
    server.Silent = true;
    ConnectLink();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return server.OfType(0).size() == 1; }));
    // The clock is the fixture's own. The limit is 20 seconds: at 19,999 ms the link still waits,
    // at 20,000 it gives up.
    now += 19'999;
    link->CheckTimeouts();
    EXPECT_EQ(disconnects, 0);
    now += 1;
    link->CheckTimeouts();
    EXPECT_EQ(disconnects, 1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].code, 28);
    EXPECT_EQ(events[0].success, 0);
    // Another 150 seconds of checks and ticks must not report the same loss again.
    for (int i = 0; i < 5; ++i) {
        now += 30'000;
        link->CheckTimeouts();
        link->KeepAliveTick();
    }
    // Delivers signals still waiting in the event queue, so a late second report would be counted
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(events.size(), 1);
    EXPECT_FALSE(link->SocketConnected(0));
}

TEST_F(LinkTest, SocketDroppedMidFrameLosesNothingOnReconnect)
{
    // The connection ends inside a frame. The received part must be thrown away, or the first
    // answer after the reconnect would be appended to it and could not be read.
    server.DropNextAnswerMidFrame = true;
    ConnectLink();
    ASSERT_TRUE(WaitEvent(28));
    EXPECT_EQ(events[0].success, 0);
    EXPECT_EQ(disconnects, 1);
    events.clear();
    link->Reconnect();
    ASSERT_TRUE(WaitEvent(28));
    EXPECT_EQ(events[0].success, 1);
    EXPECT_TRUE(link->Connected());
    EXPECT_EQ(server.MainConnections(), 2);
}

TEST_F(LinkTest, CorruptedFrameIsLoggedAndTheNextOneArrives)
{
    Establish();
    // Sends the login reply twice, first damaged and then intact. The damaged one must cost only
    // itself: one log line, no event, and the reader finds the start of the next frame.
    server.Handlers[1] = [](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        s.SendCorrupted(1, TTestOfficeServer::LoginReplyBody(s.Login));
        s.Send(1, TTestOfficeServer::LoginReplyBody(s.Login), r.Correlation, 1);
    };
    log.clear();
    Login();
    EXPECT_EQ(events.size(), 1);
    EXPECT_TRUE(link->TerminalLoggedIn());
    EXPECT_EQ(log.filter("checksum").size(), 1) << log.join('\n').toStdString();
}

TEST_F(LinkTest, FailedConnectIsTheLossOfTheLink)
{
    // Listening on port 0 gets a free port from the system. Closing it again leaves a port where
    // nobody listens, so the connection is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    link->Connect("127.0.0.1", port, 5, 0, "1.0");
    ASSERT_TRUE(WaitEvent(28));
    EXPECT_EQ(events[0].success, 0);
    EXPECT_EQ(events[0].text, TLinkServices::Defaults().LostConnectionText());
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(link->Connecting());
}

TEST_F(LinkTest, RelayLookup)
{
    TTestHttpServer relay;
    // The relay answers with three lines: host, port and resource address.
    const QByteArray good = "127.0.0.1\r\n" + QByteArray::number(server.Port()) + "\r\nhttp://files.example/res/\r\n";
    struct Case {
        const char *what;
        TTestHttpServer::TAnswer answer;
        bool connects;
        QString host;
    };
    // The link starts with an address reserved for documentation, so a case can only succeed
    // through the relay's answer. Host is stored before the port is parsed, which is why the bad
    // port leaves the relay's host behind, while the other failures keep the original one.
    const Case cases[] = {
        {"good answer", {200, good}, true, "127.0.0.1"},
        {"two lines only", {200, "127.0.0.1\r\n5000\r\n"}, false, "192.0.2.1"},
        {"port not a number: the host taken before the failing step stays", {200, "10.9.8.7\r\nfive\r\nhttp://x/\r\n"},
         false, "10.9.8.7"},
        {"no answer", {200, good, false, 0, 0, 0}, false, "192.0.2.1"},
        {"an error status", {404, good}, false, "192.0.2.1"},
        {"an answer larger than any relay's", {200, good + QByteArray(200000, 'x')}, false, "192.0.2.1"},
    };
    link->RelayEnabled = true;
    link->RelayHost = relay.BaseUrl();
    link->RelayClient = "kiosk?id=7";
    // Keeps the case without an answer short.
    link->LookupTimeoutMs = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        relay.Set("kiosk?id=7", c.answer);
        link->Connect("192.0.2.1", 1, 5, 0, "1.0");
        ASSERT_TRUE(WaitEvent(28));
        EXPECT_EQ(events[0].success, c.connects ? 1 : 0);
        EXPECT_EQ(link->Host(), c.host);
        if (c.connects) {
            // The address goes both into the link and into the global ResourcePath.
            EXPECT_EQ(link->ResourceURL(), "http://files.example/res/");
            EXPECT_EQ(ResourcePath, "http://files.example/res/");
        } else {
            EXPECT_EQ(events[0].text, TLinkServices::Defaults().IntermediateServerErrorText());
        }
        link->Disconnect();
    }
    // One request per case: a failed lookup is not repeated by itself.
    EXPECT_EQ(relay.CountRequests("kiosk?id=7"), int(std::size(cases)));
}

TEST_F(LinkTest, StaleRelayAnswerIsIgnored)
{
    TTestHttpServer relay;
    // Only one of the three lines, so if this answer were still used it would end in an error
    // event.
    relay.SetFile("short", "short\r\n");
    link->RelayEnabled = true;
    link->RelayHost = relay.BaseUrl();
    link->RelayClient = "short";
    link->Connect("127.0.0.1", server.Port(), 5, 0, "1.0");
    // The first connect has already asked the relay. Switching the relay off makes the reconnect
    // go straight to the server while that request is still open.
    link->RelayEnabled = false;
    link->Reconnect();
    ASSERT_TRUE(WaitEvent(28));
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return relay.CountRequests("short") == 1; }));
    // Waits the full 300 ms after the relay was asked, to give its stale answer time to do harm
    // before the events are counted.
    TTestOfficeServer::WaitFor([] { return false; }, 300);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].success, 1);
}

TEST_F(LinkTest, KeepAliveEveryThirdTickOnlyWhileConnected)
{
    // Without a connection no keep-alive may go out, however many ticks pass.
    for (int i = 0; i < 6; ++i)
        link->KeepAliveTick();
    Establish();
    link->KeepAliveTick();
    link->KeepAliveTick();
    // Two ticks are too few. The pause gives a packet sent too early time to arrive before its
    // absence is checked.
    TTestOfficeServer::WaitFor([] { return false; }, 100);
    EXPECT_TRUE(server.OfType(120).isEmpty());
    link->KeepAliveTick();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return server.OfType(120).size() == 1; }));
    EXPECT_EQ(server.OfType(120)[0].Flag, 1);
    link->KeepAliveTick();
    EXPECT_EQ(link->KeepAliveTicks(), 5) << "the count survives";
}

TEST_F(LinkTest, ChannelSocketsCarryCopiesAndKeepTheLinkUp)
{
    server.Hello.Channels = true;
    Establish();
    // The hello only permits the channels; a keep-alive tick opens them.
    link->KeepAliveTick();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return server.Preambles.size() == 3 && server.ConnectedChannels() == 3; }));
    for (int tag = 0; tag < 3; ++tag) {
        // Each channel introduces itself with the session id 4242 (0x1092) as eight bytes, low
        // byte first, and then its tag from 0 to 2.
        QByteArray expected = QByteArray::fromHex("9210000000000000");
        expected.append(char(tag));
        EXPECT_TRUE(server.Preambles.contains(expected)) << tag;
    }
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return link->SocketConnected(1) && link->SocketConnected(3); }));

    // Every frame goes to all four sockets; the server keeps one copy.
    Login();
    TTestOfficeServer::WaitFor([] { return false; }, 100);
    EXPECT_EQ(server.OfType(1).size(), 1);
    EXPECT_EQ(events.size(), 1) << "the reply came four times, counted once";

    // The main socket is closed first to show that any open channel is enough. Socket 0 is the
    // main one and the server's channel n is socket n + 1, so the link is lost only when channel
    // 2, socket 3, goes as the last.
    server.CloseMain();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return !link->SocketConnected(0); }));
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(link->Connected());
    server.CloseChannel(0);
    server.CloseChannel(1);
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return !link->SocketConnected(1) && !link->SocketConnected(2); }));
    EXPECT_EQ(disconnects, 0);
    server.CloseChannel(2);
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return disconnects == 1; }));
    EXPECT_FALSE(link->Connected());
}

TEST_F(LinkTest, IdleChannelIsClosedThenReconnected)
{
    server.Hello.Channels = true;
    Establish();
    link->KeepAliveTick();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return link->SocketConnected(1) && link->SocketConnected(2) && link->SocketConnected(3); }));
    // An idle channel lives for 300 seconds: after 299 it is still open, one second later the tick
    // closes it.
    now += 299'000;
    link->KeepAliveTick();
    EXPECT_TRUE(link->SocketConnected(1));
    now += 1'000;
    link->KeepAliveTick();
    EXPECT_FALSE(link->SocketConnected(1));
    EXPECT_EQ(disconnects, 0) << "the main socket still carries the link";
    // The tick that closes the channels does not reopen them; the next one does. Three new
    // preambles after the first three make six.
    link->KeepAliveTick();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return server.Preambles.size() == 6; }));
}

TEST_F(LinkTest, IgnoresRepliesOfTheWrongLength)
{
    server.Handlers[0] = [](TTestOfficeServer &s, const TTestOfficeServer::Received &r) {
        // The right length is 339, so the bodies have 338 and 340 bytes. The last argument of
        // leftJustified allows it to cut the shorter one.
        for (int delta : {-1, 1})
            s.Send(0, TTestOfficeServer::HelloReplyBody(s.Hello).leftJustified(339 + delta, '\0', true), r.Correlation, 1);
    };
    log.clear();
    ConnectLink();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return server.OfType(0).size() == 1; }));
    TTestOfficeServer::WaitFor([] { return false; }, 200);
    EXPECT_TRUE(events.isEmpty());
    // A reply of the wrong length does not settle the attempt, which goes on waiting as if nothing
    // had come.
    EXPECT_TRUE(link->Connecting());
    EXPECT_EQ(log.filter("dropped: body of").size(), 2) << log.join('\n').toStdString();
}

TEST_F(LinkTest, LoginReplyResults)
{
    Establish();
    // A successful login first, so that there is a terminal number, 17, which the refused reply
    // with its 555 must not replace.
    Login();
    struct Case {
        const char *what;
        quint8 result;
        qint32 code;
        QString text;
        bool fires;
        QString expected;
    };
    // The server's own text replaces the built one, and code -1 leaves the text empty. A code of
    // 70000 does not fit 16 bits, so the whole reply is dropped and no event fires.
    const Case cases[] = {
        {"refused keeps the terminal values", 0, 3, "", true, "result 3 kind 5"},
        {"code -1 with an empty text", 1, -1, "", true, ""},
        {"server text wins", 1, 3, "own text", true, "own text"},
        {"code beyond 16 bits", 1, 70000, "x", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the defaults, so nothing of the previous case stays in the reply.
        server.Login = {};
        server.Login.Result = c.result;
        server.Login.Code = c.code;
        server.Login.Text = c.text;
        server.Login.TerminalNumber = 555;
        events.clear();
        link->TerminalLogin("id", "", 0, 0, 5);
        // The case that must stay silent waits only 300 ms, since it uses up its whole time.
        const bool got = WaitEvent(0, c.fires ? 5000 : 300);
        EXPECT_EQ(got, c.fires);
        if (got) {
            EXPECT_EQ(events[0].success, c.result);
            EXPECT_EQ(events[0].text, c.expected);
        }
        if (c.result == 0) {
            EXPECT_EQ(link->TerminalNumber(), 17);
        }
    }
}

TEST_F(LinkTest, TokenFilesAcrossLoginsAndReplacement)
{
    Establish();
    // The pause between writing the two token files is made long enough for a login to fit into
    // it.
    link->Tokens().SetPauseMs(3000);
    // The token name is read only after a login has been started, because the file names below are
    // built from it.
    const QString name = [&] {
        link->TerminalLogin("00-11-22-33-44-55", "", 0, 0, 5);
        return link->TokenName();
    }();
    const QString first = link->Tokens().FirstFile(name);
    const QString second = link->Tokens().SecondFile(name);

    // Only the second file: its token is taken and the first file written.
    const QByteArray kept(32, 'k');
    QFile::remove(first);
    WriteFile(second, kept);
    Login();
    EXPECT_EQ(server.OfType(1).last().Body.mid(188, 32), kept);
    EXPECT_EQ(ReadFile(first), kept);

    // Request 149: the first file at once, the second after the pause; a login
    // in between neither waits for the pause nor sends the old token.
    const QByteArray fresh(32, 'n');
    server.Send(149, fresh, 0, 0);
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return ReadFile(first) == fresh; }));
    // The old token stays in the second file during the pause, so at no time are both files being
    // replaced.
    EXPECT_EQ(ReadFile(second), kept);
    EXPECT_EQ(server.OfType(149).size(), 1) << "answered";
    QElapsedTimer t;
    t.start();
    Login();
    // Well under the 3000 ms pause, so the login did not wait for the second file.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(server.OfType(1).last().Body.mid(188, 32), fresh);
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return ReadFile(second) == fresh; }, 6000));
}

TEST(Traceroute, OneLinePerHopAnsweredOrError)
{
    const QString text = Traceroute::Run("127.0.0.1", 3, 500);
    const QStringList lines = text.split("\n\r");
    // Each hop ends with the separator, so three hops split into four parts, the last one empty.
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_TRUE(lines[3].isEmpty());
    // Either form is accepted, because whether a hop answers depends on the machine running the
    // test.
    const QRegularExpression form("^(127\\.0\\.0\\.1, \\d+ msec|error)$");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(form.match(lines[i]).hasMatch()) << lines[i].toStdString();
    // Names ending in .invalid never resolve. The report still has one line for each of the two
    // hops.
    EXPECT_EQ(Traceroute::Run("no-such-host.invalid", 2, 100), "error\n\rerror\n\r");
}

TEST_F(LinkTest, TracerouteAfterLoginWhenTheHelloAsksForIt)
{
    server.Hello.Traceroute = true;
    Establish();
    Login();
    // The trace runs over the network and may be slow, hence the long limit.
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return server.OfType(122).size() == 1; }, 20000));
    const auto report = server.OfType(122)[0];
    EXPECT_EQ(report.Flag, 1);
    // A length byte and 255 characters. The ten separators counted below mean ten hops, and that
    // none was cut off by this limit.
    ASSERT_EQ(report.Body.size(), 256);
    EXPECT_EQ(TextCodec::FromShortString(report.Body, 255).count("\n\r"), 10);
}

TEST_F(LinkTest, FallbackKeyWhenNoSessionKeyComes)
{
    server.SendSessionKey = false;
    ConnectLink();
    ASSERT_TRUE(WaitEvent(28));
    ASSERT_TRUE(link->RekeyArmed());
    // Called directly instead of waiting for the time after which the link would do it.
    link->RekeyFallback();
    EXPECT_FALSE(link->RekeyArmed());
    // The server is given the same fallback key by hand; otherwise it could not read the login
    // that follows.
    server.Codec().SetSessionKey(server.Secrets().FallbackBlock);
    Login();
    EXPECT_TRUE(link->TerminalLoggedIn());
}

TEST_F(LinkTest, ReconnectOfALiveLinkStartsAfresh)
{
    Establish();
    Login();
    events.clear();
    link->Reconnect();
    // The login state is cleared at once, before the new hello is answered.
    EXPECT_FALSE(link->TerminalLoggedIn());
    // The link's own close counts as a disconnect, but it must not produce an event of its own.
    EXPECT_EQ(disconnects, 1);
    ASSERT_TRUE(WaitEvent(28));
    ASSERT_EQ(events.size(), 1) << "no report of a lost connection for our own close";
    EXPECT_EQ(events[0].success, 1);
    EXPECT_EQ(server.MainConnections(), 2);
    // Packet numbers start again at 1 with the new connection.
    EXPECT_EQ(server.OfType(0).last().Number, 1);
}
