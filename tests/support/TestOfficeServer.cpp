#include "TestOfficeServer.h"

#include "EventWait.h"
#include "TextCodec.h"


#include <cstring>

namespace {

// Lowest byte first: 0x1234 is stored as 34 12 00 00. The array must already reach at + 4.
void PutI32(QByteArray &b, int at, qint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(quint32(v) >> (8 * i));
}

// Copies without a length check, so the caller must leave room for the whole field.
void PutField(QByteArray &b, int at, const QByteArray &field) { std::memcpy(b.data() + at, field.constData(), size_t(field.size())); }

} // namespace

TTestOfficeServer::TTestOfficeServer(const TLinkSecrets &secrets)
    : m_secrets(secrets), m_codec(std::make_unique<TWEBPacket>(4, 1, secrets))
{
    m_codec->OnLog = [](const QString &) {};
    m_codec->OnSend = [this](TWEBPacket *, const QByteArray &frame, qint32, qint32, quint8, const QByteArray &,
                             quint16, int) { Write(frame); };
    // m_feeding is set by Feed around the codec call, which is how a packet learns the channel it
    // came in on.
    m_codec->OnPacket = [this](TWEBPacket *, quint16 type, qint32 number, qint32 corr, quint8 flag,
                               const QByteArray &body) { OnPacket({m_feeding, type, number, corr, flag, body}); };
    connect(&m_mainServer, &QTcpServer::newConnection, this, &TTestOfficeServer::NewMain);
    connect(&m_channelServer, &QTcpServer::newConnection, this, &TTestOfficeServer::NewChannel);
}

TTestOfficeServer::~TTestOfficeServer() { CloseSession(); }

void TTestOfficeServer::CloseSession()
{
    if (m_main)
        m_main->abort();
    for (auto &c : m_channels)
        if (c)
            c->abort();
    m_channels.clear();
}

bool TTestOfficeServer::Listen()
{
    // Each server gets its own free port from the system; false means at least one could not
    // listen.
    return m_mainServer.listen(QHostAddress::LocalHost, 0) && m_channelServer.listen(QHostAddress::LocalHost, 0);
}

bool TTestOfficeServer::WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    return WaitUntil(done, timeoutMs);
}

int TTestOfficeServer::ConnectedChannels() const
{
    int n = 0;
    for (const auto &c : m_channels)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

QList<TTestOfficeServer::Received> TTestOfficeServer::OfType(quint16 type) const
{
    QList<Received> out;
    for (const Received &r : Packets)
        if (r.Type == type)
            out.append(r);
    return out;
}

void TTestOfficeServer::NewMain()
{
    while (QTcpSocket *s = m_mainServer.nextPendingConnection()) {
        if (m_refusing) {
            s->abort();
            s->deleteLater();
            continue;
        }
        // A new main socket starts a new session: fresh numbering and first keys.
        CloseSession();
        m_main = s;
        ++m_mainConnections;
        m_codec->Reset();
        for (int k = 0; k < 4; ++k)
            m_codec->ResetChannel(k);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (s == m_main)
                Feed(0, s->readAll());
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void TTestOfficeServer::NewChannel()
{
    while (QTcpSocket *s = m_channelServer.nextPendingConnection()) {
        if (m_refusing) {
            s->abort();
            s->deleteLater();
            continue;
        }
        m_channels.append(s);
        auto preamble = std::make_shared<QByteArray>();
        auto tag = std::make_shared<int>(-1);
        connect(s, &QTcpSocket::readyRead, this, [this, s, preamble, tag] {
            QByteArray data = s->readAll();
            if (*tag < 0) {
                const qsizetype need = 9 - preamble->size();
                preamble->append(data.left(need));
                data = data.mid(need);
                if (preamble->size() < 9)
                    return;
                Preambles.append(*preamble);
                *tag = quint8(preamble->at(8));
                if (*tag > 2) {
                    s->abort();
                    return;
                }
                m_codec->ResetChannel(*tag + 1);
            }
            if (!data.isEmpty())
                Feed(*tag + 1, data);
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void TTestOfficeServer::Feed(int channel, const QByteArray &data)
{
    // The earlier value is put back, not cleared, so a Feed nested inside a handler leaves the
    // outer channel number intact.
    const int before = m_feeding;
    m_feeding = channel;
    m_codec->Receive(data, channel);
    m_feeding = before;
}

void TTestOfficeServer::Write(const QByteArray &frame)
{
    QByteArray out = frame;
    if (m_corruptNext) {
        m_corruptNext = false;
        // Needs a frame longer than 20 bytes. An 'A' becomes 'B' and anything else becomes 'A', so
        // the byte always changes.
        char &c = out[20];
        c = c == 'A' ? 'B' : 'A';
    }
    if (DropNextAnswerMidFrame && m_main) {
        DropNextAnswerMidFrame = false;
        // Half the frame goes out and then the main socket closes. The return keeps the side
        // channels from delivering the frame whole.
        m_main->write(out.left(out.size() / 2));
        m_main->flush();
        m_main->disconnectFromHost();
        return;
    }
    // The same encoded frame goes to every connected side channel and to the main socket, so a
    // client with two side channels gets it three times.
    for (auto &c : m_channels)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            c->write(out);
    if (m_main && m_main->state() == QAbstractSocket::ConnectedState)
        m_main->write(out);
}

qint32 TTestOfficeServer::Send(quint16 type, const QByteArray &body, qint32 correlation, quint8 flag)
{
    return m_codec->Send(type, body, correlation, flag);
}

void TTestOfficeServer::SendCorrupted(quint16 type, const QByteArray &body)
{
    // Set just before sending, because the next frame through Write uses it up, whatever its type.
    m_corruptNext = true;
    m_codec->Send(type, body, 0, 1);
}

void TTestOfficeServer::CloseMain()
{
    if (m_main)
        m_main->disconnectFromHost();
}

void TTestOfficeServer::CloseChannel(int tag)
{
    for (int i = 0; i < Preambles.size() && i < m_channels.size(); ++i)
        if (quint8(Preambles[i][8]) == tag && m_channels[i])
            m_channels[i]->disconnectFromHost();
}

void TTestOfficeServer::SetRefusing(bool refusing)
{
    m_refusing = refusing;
    if (refusing)
        CloseSession();
}

// Builds the fixed 339-byte hello body; bytes not set here stay zero. The texts have 101 bytes
// from offset 2 and 136 from 103, one more than the length passed for each. Bytes 248 and 249 are
// left for OnPacket, which fills in the channel port.
QByteArray TTestOfficeServer::HelloReplyBody(const HelloAnswer &a)
{
    QByteArray b(339, '\0');
    b[0] = char(a.Verdict);
    b[1] = char(a.Update);
    PutField(b, 2, TextCodec::ToShortString(a.HelloText, 100));
    PutField(b, 103, TextCodec::ToShortString(a.Text, 135));
    for (int i = 0; i < 8; ++i)
        b[239 + i] = char(quint64(a.SessionId) >> (8 * i));
    b[247] = char(a.Channels ? 1 : 0);
    b[250] = char(a.Traceroute ? 1 : 0);
    b[251] = char(a.PasswordAsGiven ? 1 : 0);
    PutI32(b, 252, a.ServerBias);
    b[256] = char(a.FromCache ? 1 : 0);
    return b;
}

// Fixed 318-byte body with zeros wherever nothing is set. The text may fill offsets 1 to 201,
// right up to Code at 202.
QByteArray TTestOfficeServer::LoginReplyBody(const LoginAnswer &a)
{
    QByteArray b(318, '\0');
    b[0] = char(a.Result);
    PutField(b, 1, TextCodec::ToShortString(a.Text, 200));
    PutI32(b, 202, a.Code);
    PutI32(b, 214, a.TerminalNumber);
    PutI32(b, 218, a.SecondTerminalId);
    b[222] = char(a.ClientKind);
    PutI32(b, 302, a.UploadPort);
    PutI32(b, 306, a.UploadId);
    b[310] = char(1);
    return b;
}

void TTestOfficeServer::OnPacket(const Received &r)
{
    // Recorded before the Silent check, so a test can see what arrived even when nothing is
    // answered.
    Packets.append(r);
    if (Silent)
        return;
    // A handler replaces the built-in reply for its type completely, including the key steps of
    // the hello.
    if (const auto h = Handlers.constFind(r.Type); h != Handlers.cend()) {
        (*h)(*this, r);
        return;
    }
    if (r.Type == 0 && r.Flag == 0 && r.Body.size() == 152) {
        // Takes bytes 34 to 49 of the hello body, before the reply is sent and the server key is
        // switched.
        m_codec->AdoptOwnRandom(QByteArrayView(r.Body).sliced(34, 16));
        QByteArray reply = HelloReplyBody(Hello);
        // Low byte first: port 50000 is 0xC350 and is stored as 50 C3.
        reply[248] = char(ChannelPort() & 0xFF);
        reply[249] = char(ChannelPort() >> 8);
        Send(0, reply, r.Correlation, 1);
        // Comes after the hello reply, which must still go out under the first key; later frames
        // use the new one.
        m_codec->SwitchServerKey();
        if (SendSessionKey) {
            QByteArray key(18, '\0');
            key[0] = char(SessionKeyBytes.size());
            PutField(key, 1, SessionKeyBytes.left(16));
            key[17] = char(InstallSessionKey ? 1 : 0);
            // Announced before the codec takes the session key over, so this packet itself does
            // not depend on that key. Without InstallSessionKey the codec keeps its current key.
            Send(14, key, 0, 0);
            if (InstallSessionKey)
                m_codec->SetSessionKey(SessionKeyBytes.left(16));
        }
    } else if (r.Type == 1 && r.Flag == 0 && r.Body.size() == 284) {
        Send(1, LoginReplyBody(Login), r.Correlation, 1);
    }
}
