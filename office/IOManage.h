#pragma once
// The kiosk's connection to the back-office server: one main socket and three
// channel sockets to the same server, the packet layer with four receive
// channels, the relay lookup, the keep-alive and reply time-out timers, the
// hello, the terminal login and the routing of every received packet.
// Lives on the main thread; workers hand results back by queued calls.
#include "Exceptions.h"
#include "LinkSecrets.h"
#include "ServerCfg.h"
#include "LinkServices.h"
#include "TokenStore.h"
#include "WEBPacket.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;
class QTimer;

TERVANE_EXCEPTION(EIOManager, Exception)

/// Packet types of this layer of the protocol.
namespace LinkPacket {
constexpr quint16 Hello = 0;
constexpr quint16 TerminalLogin = 1;
constexpr quint16 SessionKey = 14;
constexpr quint16 KeepAlive = 120;
constexpr quint16 TracerouteReport = 122;
constexpr quint16 NewToken = 149;

// The hello's, the terminal login's and the session key's layouts: LinkLayout (ServerPackets.h).
constexpr int TracerouteSize = 256;
} // namespace LinkPacket

/// Server event codes reported by this layer.
namespace LinkEvent {
constexpr quint8 TerminalLogin = 0;
constexpr quint8 Hello = 28;
} // namespace LinkEvent

/// A packet the dispatcher accepted.
struct TLinkPacket {
    quint16 Type = 0;
    qint32 PacketNumber = 0;
    qint32 CorrelationId = 0;
    quint8 ReplyFlag = 0;
    QByteArray Body;
};

class TIOManager : public QObject {
    Q_OBJECT
public:
    static constexpr int ChannelCount = 3;
    static constexpr int ReadChunk = 10000;
    static constexpr int ChannelIdleSeconds = 300;
    static constexpr int KeepAliveEvery = 15;

    TIOManager(const TLinkSecrets &secrets, const TLinkServices &services, QObject *parent = nullptr);
    ~TIOManager() override;

    // Operations for the office.
    void Connect(const QString &host, qint32 port, quint8 clientKind, quint8 flag, const QString &versionText);
    void Reconnect();
    void Disconnect();
    void TerminalLogin(const QString &terminalId, const QString &password, qint32 stampLow, qint32 stampHigh,
                       quint8 clientKind);
    /// One packet to the server (reports, answers); returns its packet number.
    qint32 SendPacket(quint16 type, const QByteArray &body, qint32 correlationId, quint8 replyFlag);
    void SendTraceroute(const QString &text);

    /// The 5-second tick: keep-alive and channel-socket upkeep (also driven by its own timer).
    void KeepAliveTick();
    /// The 1-second tick: reply time-outs (also driven by its own timer).
    void CheckTimeouts();
    /// When the rekey timer expires without a session key: the shared fallback block becomes it.
    void RekeyFallback();

    /// Reply (flag 1) or server request (flag 0) handlers, by type and exact body
    /// length (or at least that length). A request handler returns the answer
    /// body, sent with the same type, the request's correlation id and flag 1,
    /// or std::nullopt for none. Later packet kinds are added here one by one.
    using ReplyHandler = std::function<void(const TLinkPacket &)>;
    using RequestHandler = std::function<std::optional<QByteArray>(const TLinkPacket &)>;
    void RegisterReply(quint16 type, int length, bool atLeast, ReplyHandler handler);
    void RegisterRequest(quint16 type, int length, RequestHandler handler);

    // Events (assigned by the owner; an unassigned one is not called).
    std::function<void(quint8 code, quint8 success, const QString &text)> OnServerEvent;
    std::function<void(TIOManager *sender)> OnDisconnect;
    std::function<void(int code)> OnAwaitEvent;

    // Relay settings (section Relay of the INI file).
    bool RelayEnabled = false;
    QString RelayHost;
    QString RelayClient;
    /// Read time-out of the relay lookup in ms; 0 means ReplyTimeout seconds.
    int LookupTimeoutMs = 0;

    // State read by the office and the forms.
    bool Connected() const { return m_connected; }
    bool Connecting() const { return m_connecting; }
    bool TerminalLoggedIn() const { return m_terminalLoggedIn; }
    qint32 SessionId() const { return m_sessionId; }
    const QString &VersionText() const { return m_versionText; }
    const QString &Host() const { return m_host; }
    qint32 Port() const { return m_port; }
    const QString &ResourceURL() const { return m_resourceUrl; }
    const QString &TerminalId() const { return m_terminalId; }
    quint8 UpdateVerdict() const { return m_updateVerdict; }
    const QString &HelloText() const { return m_helloText; }
    bool FromCache() const { return m_fromCache; }
    bool ChannelsEnabled() const { return m_channelsEnabled; }
    quint16 ChannelPort() const { return m_channelPort; }
    bool TracerouteEnabled() const { return m_tracerouteEnabled; }
    bool PasswordAsGiven() const { return m_passwordAsGiven; }
    quint8 HelloKind() const { return m_helloKind; }
    quint8 HelloFlag() const { return m_helloFlag; }
    qint32 TerminalNumber() const { return m_terminalNumber; }
    qint32 SecondTerminalId() const { return m_secondTerminalId; }
    quint8 ClientKind() const { return m_clientKind; }
    qint32 UploadPort() const { return m_uploadPort; }
    qint32 UploadId() const { return m_uploadId; }
    int KeepAliveTicks() const { return m_keepAliveTicks; }
    bool RekeyArmed() const;
    /// The terminal GUID, unsealed on demand (the extra-info record needs it).
    QString TerminalGuid() const;

    // Texts of the extra-info record, filled by the office.
    QString ValidatorSerial;
    QString ValidatorAsset;
    QString ExtraText;
    QString ValidatorCurrency;

    // Player and money requests (PlayerRequests.cpp); each expects its reply.
    /// Record: the 41-byte terminal record the office built.
    void RequestTerminalRecord(const QByteArray &record);
    void RequestPinCode(qint32 value);
    void Register(const QString &text1, const QString &text2, const QString &text3, quint8 kind, qint32 value);
    void RegisterByMail(const QString &login, const QString &mail, const QString &text3);
    void RegisterByPhone(const QString &phone, const QString &text3);
    void UserLogin(const QString &login, const QString &password);
    void UserLogout();
    void SendBillOrder(const TBillOrderRequest &order);
    void SendPayOrder(const TPayOrderRequest &order);
    void SendPayResult(const TPayResult &result);
    void ChargeUser(qint32 userId, qint32 amount);
    /// A 284-byte login block and a 441-byte user record.
    void SelfRegister(const QByteArray &loginBlock, const QByteArray &userRecord);
    void SendPinPayOutOrder(const TPinPayOutOrder &order);
    void RequestBalance(qint32 userId);

    // Reports of the kiosk (ServerRequests.cpp); none expects a reply. The
    // records come whole from their owners: 248, 305, 48 and 11 bytes.
    void SendAlert(const QByteArray &record);
    void SendDeviceStatus(const QByteArray &record);
    void SendStatusUnchanged();
    void SendIncassation(const QByteArray &record);
    void SendDeferredStatus(const QByteArray &status, qint32 correlationId);
    /// Starts the extra-info worker; its record goes out as packet 147.
    void CollectExtraInfo();

    std::function<void(const TUserInfoReply &reply)> OnUserInfo;
    /// The whole 145-byte reply.
    std::function<void(const QByteArray &reply)> OnPinCodeReply;
    std::function<void(TIOManager *sender)> OnTerminateRequest;
    std::function<void(const TIncassationAck &ack)> OnIncassationAck;
    /// Request: the 21-byte command; Status: the 11-byte answer, zero when called.
    std::function<void(const QByteArray &request, QByteArray &status)> OnDeferredCommand;
    std::function<void(qint64 balance)> OnBankBalance;
    std::function<void(quint8 required)> OnWindowsLockRequired;
    // Operator features; the kiosk leaves these unassigned.
    /// A link check passed; Type is the request's (15 or 16).
    std::function<void(quint16 type)> OnLinkCheck;
    /// The 16 bytes of server request 114.
    std::function<void(const QByteArray &data)> OnOperatorData;
    /// The decoded record of an operator reply of Type.
    std::function<void(quint16 type, const QByteArray &record)> OnOperatorReply;
    /// Values of operator replies the link keeps, by reply type.
    QByteArray KeptOperatorValue(quint16 type) const { return m_keptOperator.value(type); }
    /// Ends the program from the event loop; the application's quit unless replaced.
    std::function<void()> QuitApplication;

    TWEBPacket &Packets() { return *m_packets; }
    TTokenStore &Tokens() { return m_tokens; }
    /// Monotonic milliseconds for every time-out and activity time; tests move it.
    void SetClock(std::function<qint64()> clock);
    /// Name of the token files: MD5 hex of RelayClient + "_" + terminal id.
    QString TokenName() const;
    /// The standard CRC-32 over the volume serial (4 bytes) and the first MAC text.
    quint32 MachineFingerprint() const;

    /// Main socket and channel sockets: 0 main, 1 to 3 the channel sockets.
    bool SocketConnected(int index) const;
    /// Closes one socket as if the peer had (tests and the write-error path).
    void DropSocket(int index);

private:
    struct Reply {
        int length;
        bool atLeast;
        ReplyHandler handler;
    };
    struct Request {
        int length;
        RequestHandler handler;
    };

    void Log(const QString &text) const;
    void Safely(const std::function<void()> &work);
    void Event(quint8 code, quint8 success, const QString &text);
    void StartLookup(quint64 attempt);
    void RelayAnswer(QNetworkReply *reply, quint64 attempt);
    void LookupDone(quint64 attempt, bool success);
    void OpenMainSocket();
    void SendHello();
    void MainSocketData();
    void MainSocketClosed();
    void ChannelConnected(int tag);
    void ChannelData(int tag);
    void ChannelClosed(int tag);
    void CheckLinkDown(QTcpSocket *closed);
    void CloseAll();
    void SendFrame(const QByteArray &frame);
    void LogWrongLength(const TLinkPacket &packet, int expected, bool atLeast) const;
    void DispatchPacket(const TLinkPacket &packet);
    void HelloReply(const TLinkPacket &packet);
    void TerminalLoginReply(const TLinkPacket &packet);
    std::optional<QByteArray> SessionKeyRequest(const TLinkPacket &packet);
    std::optional<QByteArray> NewTokenRequest(const TLinkPacket &packet);
    void StartTraceroute();
    void RegisterPlayerReplies();
    void RegisterServerRequests();
    void ServerReply(const TLinkPacket &packet);
    void TerminateRequest(qint32 correlationId);
    void FlushSockets();
    void KeepGuid();

    TLinkSecrets m_secrets;
    TLinkServices m_services;
    std::unique_ptr<TWEBPacket> m_packets;
    TTokenStore m_tokens;
    QTcpSocket *m_main = nullptr;
    std::array<QTcpSocket *, ChannelCount> m_channels{};
    std::array<qint64, ChannelCount> m_channelActivity{};
    QTimer *m_tickTimer = nullptr;
    QTimer *m_timeoutTimer = nullptr;
    QTimer *m_rekeyTimer = nullptr;
    QNetworkAccessManager *m_http = nullptr;
    std::function<qint64()> m_clock;
    QHash<quint16, Reply> m_replies;
    QHash<quint16, Request> m_requests;

    bool m_connected = false;
    bool m_connecting = false;
    bool m_terminalLoggedIn = false;
    bool m_mainEverConnected = false;
    int m_muted = 0;             // our own closes report nothing
    quint64 m_attempt = 0;       // connect attempt; stale lookups and data are ignored
    quint64 m_mainGeneration = 0;
    qint32 m_sessionId = 0;
    QString m_versionText;
    QString m_host;
    qint32 m_port = 0;
    QString m_resourceUrl;
    QString m_terminalId;
    quint8 m_helloKind = 0;
    quint8 m_helloFlag = 0;
    quint8 m_updateVerdict = 1;
    QString m_helloText;
    bool m_fromCache = false;
    bool m_channelsEnabled = false;
    quint16 m_channelPort = 0;
    bool m_tracerouteEnabled = false;
    bool m_passwordAsGiven = false;
    qint32 m_terminalNumber = 0;
    qint32 m_secondTerminalId = 0;
    quint8 m_clientKind = 0;
    qint32 m_uploadPort = 0;
    qint32 m_uploadId = 0;
    QByteArray m_keptValues;      // login reply values the kiosk stores and never uses
    quint8 m_keptLastByte = 0;
    int m_keepAliveTicks = 0;
    QByteArray m_sealedGuid;
    bool m_tracerouteRunning = false;
    QHash<quint16, QByteArray> m_keptOperator;
    QByteArray m_operatorRecord;  // last 206-byte record of replies 102 and 113
};
