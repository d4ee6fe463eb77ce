#pragma once
// The bodies of the player, money, report and server-request packets of the
// back-office protocol: one bounds-checked little-endian reader and writer,
// the builders of what the kiosk sends and the parsers of what the server
// answers. A parser takes a body only at the exact length of its layout (or
// at least that length where the layout grows) and never reads past it.
#include "Exceptions.h"
#include "CompExtraInfo.h"
#include "ServerCfg.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

/// A layout was asked to read or write outside its body, or a value does not fit its field.
TERVANE_EXCEPTION(EServerPacket, Exception)

/// Packet types. The same number can be a request of the kiosk, a reply of
/// the server and a push; the names say which.
namespace PacketTypes {
// Kiosk requests (reply flag 0) and the server's replies of the same type.
constexpr quint16 TerminalRecord = 17;
constexpr quint16 PinCode = 23;
constexpr quint16 Register = 31;
constexpr quint16 UserLogin = 54;
constexpr quint16 BillOrder = 55;
constexpr quint16 PayOrder = 56;
constexpr quint16 PayResult = 57;
constexpr quint16 Charge = 58;
constexpr quint16 SelfRegister = 59;
constexpr quint16 PinPayOut = 68;
constexpr quint16 Balance = 73;
constexpr quint16 UserLogout = 74;
// Server requests (reply flag 0), answered with the same type.
constexpr quint16 LinkCheck = 15;
constexpr quint16 LinkCheckAlt = 16;
constexpr quint16 OperatorData = 114;
constexpr quint16 Terminate = 117;
constexpr quint16 DeferredCommand = 144;
// Kiosk reports (reply flag 1).
constexpr quint16 Alert = 135;
constexpr quint16 DeviceStatus = 138;
constexpr quint16 Incassation = 139;
constexpr quint16 DeferredStatus = 144;
constexpr quint16 StatusUnchanged = 145;
constexpr quint16 ExtraInfo = 147;
// Server pushes (reply flag 1).
constexpr quint16 SessionClosed = 34;
constexpr quint16 ServerMessage = 37;
constexpr quint16 AlertAck = 135;
constexpr quint16 DeviceStatusAck = 138;
constexpr quint16 IncassationAck = 139;
constexpr quint16 BankBalance = 146;
constexpr quint16 CollectExtraInfo = 147;
constexpr quint16 WindowsLock = 151;
} // namespace PacketTypes

/// Body lengths of the packets above.
namespace PacketSizes {
constexpr int TerminalRecord = 41;
constexpr int PinCodeRequest = 4;
constexpr int Registration = 108;
constexpr int LoginBlock = 284;
constexpr int BillOrder = 12;
constexpr int PayOrder = 12;
constexpr int PayResult = 20;
constexpr int Charge = 12;
constexpr int UserInfo = 441;
constexpr int SelfRegistration = LoginBlock + UserInfo;
constexpr int PinPayOut = 52;
constexpr int BalanceRequest = 8;

constexpr int UserInfoHead = 131;
constexpr int UserInfoReplyMin = 135;
constexpr int PinCodeReply = 145;
constexpr int RegistrationReply = 152;
constexpr int UserLoginReply = 116;
constexpr int BillOrderReply = 20;
constexpr int PayOrderReply = 128;
constexpr int PayResultReply = 24;
constexpr int ChargeReply = 20;
constexpr int SelfRegisterReplyMin = 206;
constexpr int PinPayOutReply = 168;
constexpr int BalanceReply = 102;
constexpr int LogoutReply = 206;

constexpr int LinkCheck = 17;
constexpr int OperatorData = 16;
constexpr int DeferredCommand = 21;
constexpr int DeferredStatus = 11;
constexpr int Alert = 248;
constexpr int DeviceStatus = 305;
constexpr int Incassation = 48;
constexpr int ExtraInfo = 574;
constexpr int ServerMessage = 1004;
/// The text of pushes 34 and 37 never runs longer than this.
constexpr int ServerMessageText = 1000;
constexpr int ReportAck = 206;
constexpr int IncassationAck = 108;
constexpr int BankBalance = 8;
constexpr int WindowsLock = 1;
} // namespace PacketSizes

/// The hello and the terminal login, both ways, and the session key request
/// of the server: their sizes and the offsets of their fields. Texts marked
/// sstr[n] are a length byte and n bytes of Windows-1251 text.
namespace LinkLayout {
namespace Hello {
constexpr int Size = 152;
constexpr int VersionMd5 = 0; ///< sstr[32]: MD5 hex of the program's version text
constexpr int OwnRandom = 33; ///< sstr[16]: the packet layer's own random bytes
constexpr int OwnRandomLength = 16;
constexpr int Flag = 50;
constexpr int Kind = 51;
constexpr int LanguageId = 52;
constexpr int Currency = 56; ///< sstr[9]
constexpr int CurrencyLength = 9;
constexpr int TimeZoneBias = 66; ///< minutes, UTC = local time + bias
} // namespace Hello

namespace HelloReply {
constexpr int Size = 339;
constexpr int Verdict = 0;
constexpr int UpdateVerdict = 1;
constexpr int HelloText = 2; ///< sstr[100]
constexpr int HelloTextLength = 100;
constexpr int Text = 103; ///< sstr[135]
constexpr int TextLength = 135;
constexpr int SessionId = 239; ///< 64 bits, must fit in 32
constexpr int ChannelsEnabled = 247;
constexpr int ChannelPort = 248;
constexpr int TracerouteEnabled = 250;
constexpr int PasswordAsGiven = 251;
constexpr int ServerBias = 252;
constexpr int FromCache = 256;
} // namespace HelloReply

namespace TerminalLogin {
constexpr int Size = 284;
constexpr int TerminalId = 0; ///< sstr[45]
constexpr int TerminalIdLength = 45;
constexpr int Password = 46; ///< sstr[32]
constexpr int PasswordLength = 32;
constexpr int ClientKindMd5 = 79; ///< sstr[32]
constexpr int StampLow = 112;
constexpr int StampHigh = 116;
constexpr int Fingerprint = 120;
constexpr int ComputerName = 124; ///< sstr[63]
constexpr int ComputerNameLength = 63;
constexpr int Token = 188;
constexpr int TokenLength = 32;
constexpr int DiskSerial = 220; ///< up to 32 characters without a length byte
constexpr int MediaSerial = 252; ///< the same
constexpr int SerialLength = 32;
} // namespace TerminalLogin

namespace TerminalLoginReply {
constexpr int Size = 318;
constexpr int Result = 0;
constexpr int Text = 1; ///< sstr[200]
constexpr int TextLength = 200;
constexpr int ResultCode = 202; ///< -1: use the text
/// Kept values (used by nothing in the kiosk): 206 up to 288, and 10 bytes at 292.
constexpr int KeptHead = 206;
constexpr int KeptHeadEnd = 288;
constexpr int KeptTail = 292;
constexpr int KeptTailLength = 10;
constexpr int TerminalNumber = 214;
constexpr int SecondTerminalId = 218;
constexpr int ClientKind = 222;
constexpr int UploadPort = 302;
constexpr int UploadId = 306;
constexpr int KeptLastByte = 310;
} // namespace TerminalLoginReply

namespace SessionKey {
constexpr int Size = 18;
constexpr int Length = 0;
constexpr int Key = 1;
constexpr int KeyMax = 16;
constexpr int Install = 17;
} // namespace SessionKey
} // namespace LinkLayout

/// Reads fields of one body by offset. Every read is checked against the
/// body first; a read outside it raises EServerPacket.
class TPacketReader {
public:
    explicit TPacketReader(QByteArrayView body) : m_body(body) {}

    qsizetype Size() const { return m_body.size(); }
    quint8 U8(qsizetype at) const;
    qint8 I8(qsizetype at) const { return qint8(U8(at)); }
    quint16 U16(qsizetype at) const;
    qint32 I32(qsizetype at) const;
    qint64 I64(qsizetype at) const;
    /// The short string of a MaxLen field at At (1 + MaxLen bytes, all inside
    /// the body); its length byte is clamped to the field.
    QString ShortString(qsizetype at, int maxLen) const;
    /// A text of at most Size bytes at At that ends at its first zero byte.
    QString ZeroEndedText(qsizetype at, qsizetype size) const;
    QByteArray Bytes(qsizetype at, qsizetype size) const;

    /// Whether a body of BodySize holds a head of Head bytes and Count records
    /// of Element bytes after it; a negative count never fits, and no count
    /// from outside can wrap the arithmetic.
    static bool HoldsRecords(qsizetype bodySize, qint64 head, qint64 count, qint64 element);

private:
    void Need(qsizetype at, qsizetype size) const;

    QByteArrayView m_body;
};

/// Builds one body of a fixed size, zero where nothing is written. Every
/// write is checked against the size first; a write outside it raises EServerPacket.
class TPacketWriter {
public:
    explicit TPacketWriter(qsizetype size) : m_body(size, '\0') {}

    void U8(qsizetype at, quint8 value);
    void U16(qsizetype at, quint16 value);
    void I32(qsizetype at, qint32 value);
    void I64(qsizetype at, qint64 value);
    /// A length byte and MaxLen bytes of Windows-1251 text, cut to the field.
    void ShortString(qsizetype at, const QString &text, int maxLen);
    void Bytes(qsizetype at, QByteArrayView bytes);
    const QByteArray &Body() const { return m_body; }

private:
    void Need(qsizetype at, qsizetype size) const;

    QByteArray m_body;
};

namespace ServerPackets {

/// 32 upper-case hexadecimal digits of the MD5 of Text in Windows-1251.
QString Md5Hex(const QString &text);

// ---- what the kiosk sends --------------------------------------------------

/// Packet 0, the hello.
struct THelloRequest {
    QString VersionText;
    QByteArray OwnRandom;
    quint8 Flag = 0;
    quint8 Kind = 0;
    qint32 LanguageId = 0;
    QString Currency;
    qint32 TimeZoneBias = 0;
};
QByteArray Hello(const THelloRequest &hello);

/// Packet 1, the terminal login; the password goes as the text given here.
struct TTerminalLoginRequest {
    QString TerminalId;
    QString Password;
    qint32 StampLow = 0;
    qint32 StampHigh = 0;
    quint32 Fingerprint = 0;
    QString ComputerName;
    QByteArray Token;
    QByteArray DiskSerial;
    QByteArray MediaSerial;
};
QByteArray TerminalLogin(const TTerminalLoginRequest &login);

/// Packet 17: the terminal's own record.
QByteArray TerminalRecord(qint32 terminalNumber, qint32 secondTerminalId);
/// Packet 23.
QByteArray PinCodeRequest(qint32 value);
/// Packet 31; kind 0 registers by e-mail, 3 by phone.
QByteArray Registration(const QString &text1, const QString &text2, const QString &text3, quint8 kind,
                        qint32 value);
/// Packet 54 and the head of packet 59: login, MD5 hex of the password and of the client-kind text.
QByteArray LoginBlock(const QString &login, const QString &password);
/// A TUserInfo record as the kiosk sends it (client kind and the fixed bytes included).
QByteArray UserInfoRecord(const TUserInfo &info);
/// Packet 59: a login block followed by a user record.
QByteArray SelfRegistration(const QByteArray &loginBlock, const QByteArray &userRecord);
QByteArray BillOrder(const TBillOrderRequest &order);
QByteArray PayOrder(const TPayOrderRequest &order);
QByteArray PayResult(const TPayResult &result);
/// Packet 58; the amount must lie in 0 to 65535.
QByteArray Charge(qint32 userId, qint32 amount);
QByteArray PinPayOutOrder(const TPinPayOutOrder &order);
/// Packet 73.
QByteArray BalanceRequest(qint32 userId);

// ---- what the server answers -----------------------------------------------
// Each gives nothing for a body of another length.

struct THelloReply {
    quint8 Verdict = 0;
    quint8 UpdateVerdict = 0;
    QString HelloText;
    QString Text;
    qint64 SessionId = 0;
    bool ChannelsEnabled = false;
    quint16 ChannelPort = 0;
    bool TracerouteEnabled = false;
    bool PasswordAsGiven = false;
    qint32 ServerBias = 0;
    bool FromCache = false;
};
std::optional<THelloReply> ParseHelloReply(QByteArrayView body);

struct TTerminalLoginReply {
    quint8 Result = 0;
    QString Text;
    qint32 ResultCode = 0;
    /// The kept values, head and tail together.
    QByteArray Kept;
    qint32 TerminalNumber = 0;
    qint32 SecondTerminalId = 0;
    quint8 ClientKind = 0;
    qint32 UploadPort = 0;
    qint32 UploadId = 0;
    quint8 KeptLastByte = 0;
};
std::optional<TTerminalLoginReply> ParseTerminalLoginReply(QByteArrayView body);

struct TSessionKeyRequest {
    QByteArray Key;
    bool Install = false;
};
std::optional<TSessionKeyRequest> ParseSessionKeyRequest(QByteArrayView body);

std::optional<TUserInfo> ParseUserInfo(QByteArrayView record);
std::optional<TUserInfoReply> ParseUserInfoReply(QByteArrayView body);
std::optional<TPinCodeReply> ParsePinCodeReply(QByteArrayView body);
std::optional<TTextReply> ParseRegistrationReply(QByteArrayView body);
std::optional<TUserLoginReply> ParseUserLoginReply(QByteArrayView body);
std::optional<TBillOrderReply> ParseBillOrderReply(QByteArrayView body);
std::optional<TPayOrderReply> ParsePayOrderReply(QByteArrayView body);
std::optional<TPayResultReply> ParsePayResultReply(QByteArrayView body);
std::optional<TChargeReply> ParseChargeReply(QByteArrayView body);
std::optional<TSelfRegisterReply> ParseSelfRegisterReply(QByteArrayView body);
std::optional<TPinPayOutReply> ParsePinPayOutReply(QByteArrayView body);
std::optional<TTextReply> ParseBalanceReply(QByteArrayView body);
std::optional<TTextReply> ParseLogoutReply(QByteArrayView body);

std::optional<TServerMessage> ParseServerMessage(QByteArrayView body);
std::optional<TIncassationAck> ParseIncassationAck(QByteArrayView body);
std::optional<qint64> ParseBankBalance(QByteArrayView body);

/// The sums that the eight byte pairs of a link check must give, shared with the server.
constexpr quint8 LinkCheckSums[8] = {0x5A, 0xC3, 0x17, 0x8E, 0x21, 0xF0, 0x64, 0xB9};
/// Whether the 17-byte body of a link check request passes: byte 1 + i plus
/// byte 9 + i, modulo 256, equals the sum for position i.
bool LinkCheckPasses(QByteArrayView body);

/// The link's own fields of the extra-info record.
struct TExtraInfoTexts {
    QString TerminalGuid;
    QString ValidatorSerial;
    QString ValidatorAsset;
    QString ExtraText;
    QString ValidatorCurrency;
};
/// Record (574 bytes, from the hardware extractor) with the link's fields
/// written in; a record of another size is replaced by a zero one first.
QByteArray ExtraInfoRecord(const QByteArray &record, const TExtraInfoTexts &texts);

/// The money replies travel to the office as the text of their event, one
/// character per byte; these two convert without loss.
QString RawText(QByteArrayView bytes);
QByteArray RawBytes(const QString &text);

} // namespace ServerPackets
