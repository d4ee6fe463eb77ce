#pragma once
// A back-office server on 127.0.0.1 that speaks the server side of the packet
// protocol: it accepts the main socket and the channel sockets of one session,
// keeps the first copy of every frame, answers the hello and the terminal
// login with chosen values, sends the session key, and records every packet.
// It can be told to stay silent, to drop its socket in the middle of a frame or
// to send a corrupted frame. Later packet kinds are added through Handlers.
#include "LinkSecrets.h"
#include "WEBPacket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

class TTestOfficeServer : public QObject {
    Q_OBJECT
public:
    struct Received {
        int Channel = 0; ///< 0 main socket, 1 to 3 the channel sockets
        quint16 Type = 0;
        qint32 Number = 0;
        qint32 Correlation = 0;
        quint8 Flag = 0;
        QByteArray Body;
    };
    struct HelloAnswer {
        quint8 Verdict = 1;
        quint8 Update = 1;
        QString HelloText = QStringLiteral("welcome");
        QString Text = QStringLiteral("hello accepted");
        qint64 SessionId = 4242;
        bool Channels = false;
        bool Traceroute = false;
        bool PasswordAsGiven = false;
        qint32 ServerBias = -180;
        bool FromCache = false;
    };
    struct LoginAnswer {
        quint8 Result = 1;
        QString Text;
        qint32 Code = 0;
        qint32 TerminalNumber = 17;
        qint32 SecondTerminalId = 1017;
        quint8 ClientKind = 5;
        qint32 UploadPort = 5001;
        qint32 UploadId = 99;
    };
    /// Takes over the answer to one packet type; the default answers are not sent then.
    using Handler = std::function<void(TTestOfficeServer &server, const Received &packet)>;

    explicit TTestOfficeServer(const TLinkSecrets &secrets = TLinkSecrets::Defaults());
    ~TTestOfficeServer() override;

    /// Listens on 127.0.0.1 for main and channel sockets (two free ports).
    bool Listen();
    quint16 Port() const { return m_mainServer.serverPort(); }
    quint16 ChannelPort() const { return m_channelServer.serverPort(); }

    HelloAnswer Hello;
    LoginAnswer Login;
    /// Request 14 after the hello reply; with InstallSessionKey false its byte 17 is 0.
    bool SendSessionKey = true;
    bool InstallSessionKey = true;
    QByteArray SessionKeyBytes = QByteArray::fromHex("A1B2C3D4E5F60718293A4B5C6D7E8F90");
    /// Records everything, answers nothing.
    bool Silent = false;
    /// The next answer is cut in the middle of its frame and the main socket closed.
    bool DropNextAnswerMidFrame = false;
    QHash<quint16, Handler> Handlers;

    /// Sends one packet to every socket of the session; returns its packet number.
    qint32 Send(quint16 type, const QByteArray &body, qint32 correlation, quint8 flag);
    /// Sends a frame whose Base64 text is damaged (it still uses up its number).
    void SendCorrupted(quint16 type, const QByteArray &body);
    void CloseMain();
    void CloseChannel(int tag);
    /// While set the server is out of reach: the session's sockets are shut
    /// and every new connection is closed as soon as it comes. The ports stay
    /// the server's, so clearing it lets the kiosk connect again where it did.
    void SetRefusing(bool refusing);
    bool Refusing() const { return m_refusing; }

    QList<Received> Packets;
    /// The 9-byte preambles of the channel sockets, in arrival order.
    QList<QByteArray> Preambles;
    int MainConnections() const { return m_mainConnections; }
    int ConnectedChannels() const;
    QList<Received> OfType(quint16 type) const;
    TWEBPacket &Codec() { return *m_codec; }
    const TLinkSecrets &Secrets() const { return m_secrets; }

    /// Runs the event loop until Done() or TimeoutMs; false on time-out.
    static bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000);

    static QByteArray HelloReplyBody(const HelloAnswer &a);
    static QByteArray LoginReplyBody(const LoginAnswer &a);

private:
    void NewMain();
    void NewChannel();
    /// Aborts the main socket and the channel sockets.
    void CloseSession();
    void Feed(int channel, const QByteArray &data);
    void OnPacket(const Received &r);
    void Write(const QByteArray &frame);

    TLinkSecrets m_secrets;
    QTcpServer m_mainServer;
    QTcpServer m_channelServer;
    QPointer<QTcpSocket> m_main;
    QList<QPointer<QTcpSocket>> m_channels;
    std::unique_ptr<TWEBPacket> m_codec;
    int m_feeding = 0;
    int m_mainConnections = 0;
    bool m_corruptNext = false;
    bool m_refusing = false;
};
