#include "IOManage.h"

#include "IniFile.h"
#include "MiscFunc.h"
#include "Platform.h"
#include "ServerPackets.h"
#include "TextCodec.h"
#include "Traceroute.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <chrono>

namespace {

const QString kTag = QStringLiteral("[IOManager] ");
const QString kGuidKey = QStringLiteral("Software/LumivexSession");
const QString kGuidValue = QStringLiteral("id");
constexpr int kTickMs = 5000;
constexpr int kRekeyBaseMs = 180000;
constexpr qint64 kRelayAnswerMax = 64 * 1024;

// A steady clock does not jump when the system time is set, so idle periods measured with it stay
// right.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TIOManager::TIOManager(const TLinkSecrets &secrets, const TLinkServices &services, QObject *parent)
    : QObject(parent), m_secrets(secrets), m_services(services), m_clock(SteadyMs)
{
    try {
        m_tokens.SetFolder(TTokenStore::ProbeFolder(
            platform::Platform().SpecialFolderPath(platform::SpecialFolder::LocalAppData)));
    } catch (const std::exception &) {
        // The token files then live in the current folder.
    }

    m_main = new QTcpSocket(this);
    connect(m_main, &QTcpSocket::connected, this, [this] {
        Safely([this] {
            if (m_muted)
                return;
            m_mainEverConnected = true;
            SendHello();
        });
    });
    connect(m_main, &QTcpSocket::readyRead, this, [this] { Safely([this] { MainSocketData(); }); });
    connect(m_main, &QTcpSocket::disconnected, this, [this] {
        Safely([this] {
            if (!m_muted)
                MainSocketClosed();
        });
    });
    connect(m_main, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A connect that fails never becomes "disconnected": it is the loss of the link all the same.
        Safely([this] {
            if (!m_muted && !m_mainEverConnected && m_main->state() == QAbstractSocket::UnconnectedState)
                MainSocketClosed();
        });
    });
    for (int tag = 0; tag < ChannelCount; ++tag) {
        auto *s = new QTcpSocket(this);
        m_channels[size_t(tag)] = s;
        connect(s, &QTcpSocket::connected, this, [this, tag] {
            Safely([this, tag] {
                if (!m_muted)
                    ChannelConnected(tag);
            });
        });
        connect(s, &QTcpSocket::readyRead, this, [this, tag] { Safely([this, tag] { ChannelData(tag); }); });
        connect(s, &QTcpSocket::disconnected, this, [this, tag] {
            Safely([this, tag] {
                if (!m_muted)
                    ChannelClosed(tag);
            });
        });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s, tag](QAbstractSocket::SocketError) {
            Safely([this, s, tag] {
                if (!m_muted && s->state() == QAbstractSocket::UnconnectedState && !s->property("wasUp").toBool())
                    ChannelClosed(tag);
            });
        });
        m_channelActivity[size_t(tag)] = m_clock();
    }

    m_packets = std::make_unique<TWEBPacket>(ChannelCount + 1, 0, m_secrets);
    m_packets->Clock = [this] { return m_clock(); };
    m_packets->OnLog = [this](const QString &line) { Log(line); };
    m_packets->OnSend = [this](TWEBPacket *, const QByteArray &frame, qint32, qint32, quint8, const QByteArray &,
                               quint16, int) { SendFrame(frame); };
    m_packets->OnPacket = [this](TWEBPacket *, quint16 type, qint32 number, qint32 correlation, quint8 flag,
                                 const QByteArray &body) {
        DispatchPacket({type, number, correlation, flag, body});
    };
    m_packets->OnTimeout = [this](TWEBPacket *, qint32 number) {
        Log(QStringLiteral("no reply to packet %1 within %2 s").arg(number).arg(ReplyTimeout));
        Disconnect();
    };

    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setInterval(1000);
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] { Safely([this] { CheckTimeouts(); }); });
    m_timeoutTimer->start();
    m_rekeyTimer = new QTimer(this);
    m_rekeyTimer->setSingleShot(true);
    connect(m_rekeyTimer, &QTimer::timeout, this, [this] { Safely([this] { RekeyFallback(); }); });
    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(kTickMs);
    connect(m_tickTimer, &QTimer::timeout, this, [this] { Safely([this] { KeepAliveTick(); }); });
    m_http = new QNetworkAccessManager(this);

    RegisterReply(LinkPacket::Hello, LinkLayout::HelloReply::Size, false, [this](const TLinkPacket &p) { HelloReply(p); });
    RegisterReply(LinkPacket::TerminalLogin, LinkLayout::TerminalLoginReply::Size, false,
                  [this](const TLinkPacket &p) { TerminalLoginReply(p); });
    RegisterRequest(LinkPacket::SessionKey, LinkLayout::SessionKey::Size,
                    [this](const TLinkPacket &p) { return SessionKeyRequest(p); });
    RegisterRequest(LinkPacket::NewToken, TTokenStore::TokenSize,
                    [this](const TLinkPacket &p) { return NewTokenRequest(p); });
    RegisterPlayerReplies();
    RegisterServerRequests();
}

TIOManager::~TIOManager()
{
    m_tokens.Stop();
    // Raised before closing and never lowered again, so the aborts below cannot lead into
    // Disconnect or the owner's OnDisconnect during destruction. The packet callbacks capture this
    // object and are cleared for the same reason.
    ++m_muted;
    CloseAll();
    m_packets->OnSend = nullptr;
    m_packets->OnPacket = nullptr;
    m_packets->OnTimeout = nullptr;
}

void TIOManager::Log(const QString &text) const
{
    // A text that brings its own tag in brackets keeps it; other lines get the manager's tag.
    if (m_services.Log)
        m_services.Log(text.startsWith(QLatin1Char('[')) ? text : kTag + text);
}

void TIOManager::Safely(const std::function<void()> &work)
{
    // Nothing may leave a socket, timer or queued handler: log it and go on.
    try {
        work();
    } catch (const std::exception &e) {
        Log(QStringLiteral("handler failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        Log(QStringLiteral("handler failed"));
    }
}

void TIOManager::Event(quint8 code, quint8 success, const QString &text)
{
    if (OnServerEvent)
        OnServerEvent(code, success, text);
}

void TIOManager::SetClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    // Stamps taken from the old clock cannot be compared with the new one, so each channel starts
    // a fresh idle period. The packet object follows by itself, as its Clock calls m_clock each
    // time.
    for (auto &t : m_channelActivity)
        t = m_clock();
}

bool TIOManager::RekeyArmed() const { return m_rekeyTimer->isActive(); }

void TIOManager::RegisterReply(quint16 type, int length, bool atLeast, ReplyHandler handler)
{
    m_replies.insert(type, {length, atLeast, std::move(handler)});
}

void TIOManager::RegisterRequest(quint16 type, int length, RequestHandler handler)
{
    m_requests.insert(type, {length, std::move(handler)});
}

// ---- connecting -------------------------------------------------------------

void TIOManager::Connect(const QString &host, qint32 port, quint8 clientKind, quint8 flag,
                         const QString &versionText)
{
    // Kept as members because the socket opens later and a further Reconnect uses them again. With
    // the relay enabled, its answer replaces the host and port given here.
    m_host = host;
    m_port = port;
    m_helloKind = clientKind;
    m_helloFlag = flag;
    m_versionText = versionText;
    Reconnect();
    m_tickTimer->start();
}

void TIOManager::Reconnect()
{
    ReplyTimeout = 20;
    m_connected = false;
    m_updateVerdict = 1;
    m_sessionId = 0;
    // Stays true until the attempt is decided by a hello reply, a failed lookup or a closed link.
    // Whichever comes first clears it and sends the Hello event, so the others find nothing left
    // to report.
    m_connecting = true;
    m_rekeyTimer->stop();
    // The lookup carries this number with it. If attempt 4 has begun when the answer of attempt 3
    // arrives, the numbers differ and the answer is dropped.
    const quint64 attempt = ++m_attempt;
    // Sampled before CloseAll, after which no socket would show as connected and the owner would
    // not hear of the loss.
    bool wasUp = m_main->state() == QAbstractSocket::ConnectedState;
    for (QTcpSocket *c : m_channels)
        wasUp = wasUp || c->state() == QAbstractSocket::ConnectedState;
    // Closing for a new attempt reports no failed connect; a live link that
    // ends here is still lost, and the new session needs its own terminal login.
    m_terminalLoggedIn = false;
    ++m_muted;
    CloseAll();
    --m_muted;
    if (wasUp && OnDisconnect)
        OnDisconnect(this);
    if (OnAwaitEvent)
        OnAwaitEvent(LinkEvent::Hello);
    // Without a relay the next step is still queued, so Reconnect returns before the main socket
    // opens in both cases.
    if (RelayEnabled)
        StartLookup(attempt);
    else
        QMetaObject::invokeMethod(
            this, [this, attempt] { Safely([this, attempt] { LookupDone(attempt, true); }); }, Qt::QueuedConnection);
}

void TIOManager::StartLookup(quint64 attempt)
{
    QNetworkRequest request(QUrl(RelayHost + RelayClient));
    // A LookupTimeoutMs of 0 or less falls back to the reply timeout, which Reconnect has just set
    // to 20, giving 20000 ms.
    request.setTransferTimeout(LookupTimeoutMs > 0 ? LookupTimeoutMs : ReplyTimeout * 1000);
    QNetworkReply *reply = m_http->get(request);
    // The answer is three short lines; a relay that sends more is not one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kRelayAnswerMax)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt] { Safely([&] { RelayAnswer(reply, attempt); }); });
}

void TIOManager::RelayAnswer(QNetworkReply *reply, quint64 attempt)
{
    // Scheduled first so that each return below frees the reply. It cannot be deleted directly,
    // because its own signal is still being delivered.
    reply->deleteLater();
    if (attempt != m_attempt) {
        Log(QStringLiteral("relay answer of an earlier connect attempt ignored"));
        return;
    }
    bool ok = false;
    if (reply->error() != QNetworkReply::NoError) {
        Log(QStringLiteral("relay lookup failed: %1").arg(reply->errorString()));
    } else if (const QByteArray answer = reply->read(kRelayAnswerMax + 1); answer.size() > kRelayAnswerMax) {
        // The read asks for one byte more than allowed; that is how a longer answer is told from
        // one of exactly 65536 bytes.
        Log(QStringLiteral("relay answer longer than %1 bytes").arg(kRelayAnswerMax));
    } else {
        const QString text = TextCodec::FromAnsi(answer);
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString &l : lines)
            if (l.endsWith(QLatin1Char('\r')))
                l.chop(1);
        // A closing line break leaves one empty item after the split. Removing it makes
        // "host\n9000\nurl\n" count as three lines; only one such item is dropped, so an empty
        // third line still counts.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        if (lines.size() > 2) {
            m_host = lines[0];
            const auto port = TMemIniFile::StrToInt(lines[1]);
            if (port && *port > 0 && *port <= 65535) {
                m_port = *port;
                m_resourceUrl = lines[2];
                if (m_services.SetResourcePath)
                    m_services.SetResourcePath(m_resourceUrl);
                ok = true;
            } else {
                Log(QStringLiteral("relay answer gives no valid port"));
            }
        } else {
            Log(QStringLiteral("relay answer has %1 lines, 3 needed").arg(lines.size()));
        }
    }
    LookupDone(attempt, ok);
}

void TIOManager::LookupDone(quint64 attempt, bool success)
{
    if (attempt != m_attempt)
        return;
    if (!success) {
        m_connecting = false;
        Event(LinkEvent::Hello, 0, m_services.IntermediateServerErrorText());
        return;
    }
    OpenMainSocket();
}

void TIOManager::OpenMainSocket()
{
    try {
        if (m_main->state() != QAbstractSocket::UnconnectedState) {
            ++m_muted;
            m_main->abort();
            --m_muted;
        }
        m_mainEverConnected = false;
        // Raised before the connect, so no chunk of the new connection can carry the old number.
        ++m_mainGeneration;
        m_packets->ResetChannel(0);
        // Checked before the narrowing cast, which would turn 65537 into port 1. Throwing here
        // sends a bad port down the same path as a connect that fails at once.
        if (m_port <= 0 || m_port > 65535)
            throw EIOManager(QStringLiteral("port %1 is not a TCP port").arg(m_port));
        m_main->connectToHost(m_host, quint16(m_port));
    } catch (const std::exception &e) {
        Log(QStringLiteral("cannot open the main socket: %1").arg(QString::fromUtf8(e.what())));
        MainSocketClosed();
    }
}

void TIOManager::CloseAll()
{
    m_main->abort();
    for (QTcpSocket *s : m_channels) {
        s->abort();
        // Cleared so that the error handler notices when the next connect of this channel fails.
        s->setProperty("wasUp", false);
    }
    // The upper bound is included: channel 0 for the main socket, then one for each channel
    // socket.
    for (int k = 0; k <= ChannelCount; ++k)
        m_packets->ResetChannel(k);
}

void TIOManager::Disconnect()
{
    // A lookup or connect still on its way belongs to the attempt that ends here.
    ++m_attempt;
    m_terminalLoggedIn = false;
    m_connected = false;
    m_rekeyTimer->stop();
    ++m_muted;
    CloseAll();
    --m_muted;
    // Closing the main socket of an attempt still in progress ends that attempt.
    if (m_connecting) {
        m_connecting = false;
        Event(LinkEvent::Hello, 0, m_services.LostConnectionText());
    }
    // Called last, when the sockets are closed and the flags cleared. It is called even if no
    // socket was connected.
    if (OnDisconnect)
        OnDisconnect(this);
}

// ---- sockets ----------------------------------------------------------------

void TIOManager::MainSocketData()
{
    const quint64 generation = m_mainGeneration;
    while (m_main->bytesAvailable() > 0) {
        const QByteArray chunk = m_main->read(ReadChunk);
        if (chunk.isEmpty())
            break;
        // Handled from the event queue like every other arrival, in order;
        // a chunk of an earlier connection is dropped there.
        QMetaObject::invokeMethod(
            this,
            [this, generation, chunk] {
                Safely([this, generation, &chunk] {
                    if (generation == m_mainGeneration)
                        m_packets->Receive(chunk, 0);
                });
            },
            Qt::QueuedConnection);
    }
}

void TIOManager::MainSocketClosed()
{
    CheckLinkDown(m_main);
    // CheckLinkDown may already have ended the attempt through Disconnect, which clears
    // m_connecting. This branch covers a main socket that closes during an attempt while a channel
    // is still connected.
    if (m_connecting) {
        m_connecting = false;
        Event(LinkEvent::Hello, 0, m_services.LostConnectionText());
    }
}

void TIOManager::ChannelConnected(int tag)
{
    QTcpSocket *s = m_channels[size_t(tag)];
    if (s->state() != QAbstractSocket::ConnectedState)
        return;
    s->setProperty("wasUp", true);
    m_packets->ResetChannel(tag + 1);
    // The session id widened to 64 bits, then the channel's number.
    QByteArray preamble(9, '\0');
    qToLittleEndian<qint64>(m_sessionId, preamble.data());
    preamble[8] = char(tag);
    if (s->write(preamble) != preamble.size())
        s->abort();
}

void TIOManager::ChannelData(int tag)
{
    QTcpSocket *s = m_channels[size_t(tag)];
    while (s->bytesAvailable() > 0) {
        const QByteArray chunk = s->read(ReadChunk);
        if (chunk.isEmpty())
            break;
        // Arriving bytes push back the idle limit that KeepAliveTick applies; frames sent on the
        // channel do not.
        m_channelActivity[size_t(tag)] = m_clock();
        m_packets->Receive(chunk, tag + 1);
    }
}

void TIOManager::ChannelClosed(int tag)
{
    m_channels[size_t(tag)]->setProperty("wasUp", false);
    CheckLinkDown(m_channels[size_t(tag)]);
}

void TIOManager::CheckLinkDown(QTcpSocket *closed)
{
    // Any other connected channel keeps the link alive, even when it is the main socket that
    // closed. The closed socket itself is left out of the count.
    for (QTcpSocket *s : m_channels)
        if (s != closed && s->state() == QAbstractSocket::ConnectedState)
            return;
    // Losing the last channel changes nothing while the main socket is up; the link ends once
    // neither the main socket nor another channel remains.
    if (closed == m_main || m_main->state() != QAbstractSocket::ConnectedState)
        Disconnect();
}

bool TIOManager::SocketConnected(int index) const
{
    // Index 0 is the main socket and index 1 the channel with tag 0, the same numbering as the
    // receive channels.
    const QTcpSocket *s = index == 0 ? m_main : m_channels.at(size_t(index - 1));
    return s->state() == QAbstractSocket::ConnectedState;
}

void TIOManager::DropSocket(int index)
{
    QTcpSocket *s = index == 0 ? m_main : m_channels.at(size_t(index - 1));
    // Not muted, unlike CloseAll, so the drop runs through the normal handling of a lost socket.
    s->abort();
}

void TIOManager::SendFrame(const QByteArray &frame)
{
    // An abort in the loop can run Disconnect and the owner's callbacks before it returns. The
    // loop therefore walks its own list of guarded pointers and looks at each socket's state just
    // before writing.
    QList<QPointer<QTcpSocket>> targets;
    for (QTcpSocket *s : m_channels)
        targets.append(s);
    targets.append(m_main);
    for (const QPointer<QTcpSocket> &s : targets) {
        if (!s || s->state() != QAbstractSocket::ConnectedState)
            continue;
        // A frame accepted only in part would leave the stream cut in the middle, so the socket is
        // given up instead.
        if (s->write(frame) != frame.size()) {
            Log(QStringLiteral("write failed: %1").arg(s->errorString()));
            s->abort();
        }
    }
}

qint32 TIOManager::SendPacket(quint16 type, const QByteArray &body, qint32 correlationId, quint8 replyFlag)
{
    return m_packets->Send(type, body, correlationId, replyFlag);
}

void TIOManager::SendTraceroute(const QString &text)
{
    // A short string spends one byte on its length, so the text may take one byte less than the
    // packet.
    SendPacket(LinkPacket::TracerouteReport, TextCodec::ToShortString(text, LinkPacket::TracerouteSize - 1), 0, 1);
}

// ---- timers -----------------------------------------------------------------

void TIOManager::CheckTimeouts() { m_packets->CheckTimeouts(); }

void TIOManager::KeepAliveTick()
{
    if (!m_connected)
        return;
    // Counts seconds, not ticks: the 5 matches the 5000 ms of kTickMs and must change with it. If
    // KeepAliveEvery were 30, every sixth tick would send a packet.
    m_keepAliveTicks += 5;
    if (m_keepAliveTicks >= KeepAliveEvery) {
        m_keepAliveTicks = 0;
        SendPacket(LinkPacket::KeepAlive, {}, 0, 1);
    }
    // The channel port comes from the hello reply, so channels are opened only after the server
    // has enabled them there.
    if (!m_channelsEnabled)
        return;
    const qint64 now = m_clock();
    for (int tag = 0; tag < ChannelCount; ++tag) {
        QTcpSocket *s = m_channels[size_t(tag)];
        const auto state = s->state();
        const bool busy = state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState ||
                          state == QAbstractSocket::HostLookupState;
        // A connected or connecting socket with recent activity is left alone. Beyond this line an
        // unconnected socket is connected, while one silent for too long is aborted and connected
        // again on a later tick.
        if (busy && now - m_channelActivity[size_t(tag)] < qint64(ChannelIdleSeconds) * 1000)
            continue;
        // Renewed before acting, so a socket that starts connecting now gets a full idle period
        // before it can be closed.
        m_channelActivity[size_t(tag)] = now;
        try {
            if (state == QAbstractSocket::UnconnectedState) {
                s->setProperty("wasUp", false);
                s->connectToHost(m_host, m_channelPort);
            } else {
                Log(QStringLiteral("channel socket %1 idle; closed").arg(tag));
                s->abort();
            }
        } catch (const std::exception &) {
        }
    }
}

// ---- dispatch ---------------------------------------------------------------

void TIOManager::LogWrongLength(const TLinkPacket &packet, int expected, bool atLeast) const
{
    Log(QStringLiteral("packet %1 of type %2 dropped: body of %3 bytes, %4%5 expected")
            .arg(packet.PacketNumber)
            .arg(packet.Type)
            .arg(packet.Body.size())
            .arg(atLeast ? QStringLiteral("at least ") : QString())
            .arg(expected));
}

void TIOManager::DispatchPacket(const TLinkPacket &packet)
{
    try {
        // Flag 0 marks a request from the server and flag 1 a reply to this side. Other flags, and
        // types without a handler, are dropped without a log line.
        if (packet.ReplyFlag == 0) {
            const auto it = m_requests.constFind(packet.Type);
            if (it == m_requests.cend())
                return;
            // Handlers index into the body directly, so a wrong length must stop here.
            if (packet.Body.size() != it->length) {
                LogWrongLength(packet, it->length, false);
                return;
            }
            const std::optional<QByteArray> answer = it->handler(packet);
            // An empty array is still an answer and goes out as an empty body; only nullopt sends
            // nothing. The correlation id is passed back unchanged, which ties the answer to its
            // request.
            if (answer)
                SendPacket(packet.Type, *answer, packet.CorrelationId, 1);
        } else if (packet.ReplyFlag == 1) {
            const auto it = m_replies.constFind(packet.Type);
            if (it == m_replies.cend())
                return;
            const bool fits = it->atLeast ? packet.Body.size() >= it->length : packet.Body.size() == it->length;
            if (fits)
                it->handler(packet);
            else
                LogWrongLength(packet, it->length, it->atLeast);
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("packet %1 of type %2 not handled: %3")
                .arg(packet.PacketNumber)
                .arg(packet.Type)
                .arg(QString::fromUtf8(e.what())));
    }
}

// ---- hello and keys ---------------------------------------------------------

void TIOManager::SendHello()
{
    m_packets->ResetChannel(0);
    ServerPackets::THelloRequest hello;
    hello.VersionText = m_versionText;
    hello.OwnRandom = m_packets->MakeOwnRandom();
    hello.Flag = m_helloFlag;
    hello.Kind = m_helloKind;
    hello.LanguageId = m_services.LanguageId();
    hello.Currency = m_services.CurrencyText();
    hello.TimeZoneBias = m_services.TimeZoneBias();
    const QByteArray body = ServerPackets::Hello(hello);
    m_packets->Reset();
    SendPacket(LinkPacket::Hello, body, 0, 0);
}

void TIOManager::HelloReply(const TLinkPacket &p)
{
    const auto reply = ServerPackets::ParseHelloReply(p.Body);
    if (!reply)
        return;
    const quint8 verdict = reply->Verdict;
    m_updateVerdict = reply->UpdateVerdict;
    m_helloText = reply->HelloText;
    const qint64 session = reply->SessionId;
    const bool sessionFits = session >= std::numeric_limits<qint32>::min() && session <= std::numeric_limits<qint32>::max();
    if (sessionFits) {
        m_sessionId = qint32(session);
        m_channelsEnabled = reply->ChannelsEnabled;
        m_channelPort = reply->ChannelPort;
        m_tracerouteEnabled = reply->TracerouteEnabled;
        m_passwordAsGiven = reply->PasswordAsGiven;
        if (m_services.SetServerBias)
            m_services.SetServerBias(reply->ServerBias);
        m_fromCache = reply->FromCache;
        if (verdict != 0)
            m_connected = true;
    } else {
        // Unusable for the channel sockets: the hello counts as refused rather than hanging in "connecting".
        Log(QStringLiteral("hello reply with session id %1 out of range; refused").arg(session));
    }
    m_connecting = false;
    // Before the event: a handler that disconnects or reconnects must find the
    // timer armed to stop it, or it would rekey the next connection mid-hello.
    m_packets->SwitchServerKey();
    m_rekeyTimer->start(kRekeyBaseMs + int(QRandomGenerator::global()->bounded(kRekeyBaseMs)));
    Event(LinkEvent::Hello, sessionFits ? verdict : 0, reply->Text);
}

std::optional<QByteArray> TIOManager::SessionKeyRequest(const TLinkPacket &p)
{
    // The answer goes out under the old key, before the new one is installed.
    SendPacket(LinkPacket::SessionKey, {}, p.CorrelationId, 1);
    const auto request = ServerPackets::ParseSessionKeyRequest(p.Body);
    if (request && request->Install) {
        m_rekeyTimer->stop();
        m_packets->SetSessionKey(request->Key);
    }
    return std::nullopt;
}

void TIOManager::RekeyFallback()
{
    m_rekeyTimer->stop();
    Log(QStringLiteral("no session key from the server; fallback key installed"));
    m_packets->SetSessionKey(m_secrets.FallbackBlock);
}

// ---- terminal login ---------------------------------------------------------

QString TIOManager::TokenName() const
{
    return ServerPackets::Md5Hex(RelayClient + QLatin1Char('_') + m_terminalId);
}

quint32 TIOManager::MachineFingerprint() const
{
    quint32 serial = 0;
    QString mac = QStringLiteral("mac not found");
    try {
        serial = m_services.VolumeSerial();
        mac = m_services.FirstMac();
    } catch (const std::exception &) {
    }
    QByteArray data(sizeof serial, '\0');
    qToLittleEndian(serial, data.data());
    data += TextCodec::ToAnsi(mac);
    return WEBFrame::Crc32(data);
}

void TIOManager::KeepGuid()
{
    // A failure here does not stop the login: the sealed value stays as it was, and TerminalGuid
    // returns an empty string if none was ever made.
    try {
        platform::IRegistryStore &reg = platform::Platform().Registry();
        QString guid;
        if (!reg.ReadValue(kGuidKey, kGuidValue, guid) || guid.isEmpty()) {
            guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
            // The new GUID is still used for this run when it cannot be stored, but the next login
            // would then find none and make another.
            if (!reg.WriteValue(kGuidKey, kGuidValue, guid))
                Log(QStringLiteral("terminal GUID could not be stored"));
        }
        m_sealedGuid = m_packets->Encrypt(guid.toLatin1(), m_secrets.GuidSealKey);
        guid.fill(QLatin1Char('0'));
    } catch (const std::exception &) {
    }
}

QString TIOManager::TerminalGuid() const
{
    if (m_sealedGuid.isEmpty())
        return {};
    return QString::fromLatin1(m_packets->Decrypt(m_sealedGuid, m_secrets.GuidSealKey));
}

void TIOManager::TerminalLogin(const QString &terminalId, const QString &password, qint32 stampLow,
                               qint32 stampHigh, quint8 clientKind)
{
    m_terminalLoggedIn = false;
    m_clientKind = clientKind;
    m_terminalId = terminalId;
    ServerPackets::TTerminalLoginRequest login;
    login.TerminalId = terminalId;
    login.Password = m_passwordAsGiven && m_helloFlag ? password.left(LinkLayout::TerminalLogin::PasswordLength)
                                                      : ServerPackets::Md5Hex(password);
    login.StampLow = stampLow;
    login.StampHigh = stampHigh;
    login.Fingerprint = MachineFingerprint();
    KeepGuid();
    try {
        login.ComputerName = m_services.ComputerName().left(LinkLayout::TerminalLogin::ComputerNameLength);
    } catch (const std::exception &) {
    }
    login.Token = m_tokens.ReadOrMake(TokenName(), m_secrets.TokenStart);
    try {
        login.DiskSerial = m_services.DiskSerial();
        login.MediaSerial = m_services.MediaSerial();
    } catch (const std::exception &) {
    }
    const QByteArray body = ServerPackets::TerminalLogin(login);
    if (OnAwaitEvent)
        OnAwaitEvent(LinkEvent::TerminalLogin);
    SendPacket(LinkPacket::TerminalLogin, body, 0, 0);
}

void TIOManager::TerminalLoginReply(const TLinkPacket &p)
{
    const auto reply = ServerPackets::ParseTerminalLoginReply(p.Body);
    if (!reply)
        return;
    const quint8 result = reply->Result;
    m_terminalLoggedIn = result != 0;
    if (result != 0) {
        m_keptValues = reply->Kept;
        m_terminalNumber = reply->TerminalNumber;
        m_secondTerminalId = reply->SecondTerminalId;
        m_clientKind = reply->ClientKind;
        if (m_tracerouteEnabled)
            StartTraceroute();
        m_uploadPort = reply->UploadPort;
        m_uploadId = reply->UploadId;
    }
    m_keptLastByte = reply->KeptLastByte;
    QString text = reply->Text;
    const qint32 code = reply->ResultCode;
    if (code != -1 && (code < 0 || code > 65535)) {
        Log(QStringLiteral("terminal login reply with result code %1 ignored").arg(code));
        return;
    }
    if (code != -1 && text.isEmpty() && m_services.ResultText)
        text = m_services.ResultText(quint16(code), m_clientKind, text);
    Event(LinkEvent::TerminalLogin, result, text);
}

std::optional<QByteArray> TIOManager::NewTokenRequest(const TLinkPacket &p)
{
    m_tokens.Replace(TokenName(), p.Body);
    // The empty body acknowledges the new token. If storing it throws, this line is not reached
    // and no answer goes out.
    return QByteArray();
}

void TIOManager::StartTraceroute()
{
    if (m_tracerouteRunning)
        return;
    m_tracerouteRunning = true;
    const QString host = m_host;
    QPointer<TIOManager> self(this);
    TCustomThread::RunOnce([self, host] {
        const QString text = Traceroute::Run(host);
        // The application object outlives the link; the pointer is checked on the main thread.
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, text] {
                    if (!self)
                        return;
                    self->m_tracerouteRunning = false;
                    self->Safely([&] { self->SendTraceroute(text); });
                },
                Qt::QueuedConnection);
    });
}
