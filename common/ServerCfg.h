#pragma once
// Process-wide server defaults. The office replaces ServerAddress and
// ServerPort with the INI values when it is created; the relay answer
// replaces ResourcePath. They live for the whole run and are used from the
// main thread only.
//
// Below them, the records of the server's replies as the link decodes them
// and the office reads them. Each keeps only the fields the kiosk uses.
#include <QByteArray>
#include <QList>
#include <QString>

extern QString ServerAddress;
extern int ServerPort;
extern QString ResourcePath;
/// File name of the server file list.
extern QString LauncherIniName;
/// File name of the game settings.
extern QString GameIniName;

/// One user record of the protocol (441 bytes on the wire).
struct TUserInfo {
    qint32 UserId = 0;
    /// The login; in the terminal's own record the terminal id.
    QString Login;
    qint32 Balance = 0;
    quint8 ClientKind = 0;
    /// The comment of a self-registration; the registration state in reply 17.
    QString Text;
};

/// Head of TUserInfoReply (131 bytes) with the fields the kiosk reads.
struct TUserInfoReplyHead {
    /// The terminal's bank balance in kopecks.
    qint64 BankBalance = 0;
    quint8 Success = 0;
    QString Text;
};

/// Reply 17: the head followed by its user records.
struct TUserInfoReply {
    TUserInfoReplyHead Head;
    QList<TUserInfo> Users;
};

/// Reply 23: the answer to a PIN code request (145 bytes).
struct TPinCodeReply {
    quint8 Success = 0;
    QString Text;
    QString PinCode;
    QByteArray Raw;
};

/// Reply 54: the player login.
struct TUserLoginReply {
    quint8 Result = 0;
    QString Text;
    /// Above 0: the player is logged in.
    qint32 UserId = 0;
    quint8 AutoLogout = 0;
    qint32 Balance = 0;
};

/// Reply 55: the bill order. Result 1 confirms; any other value is an error code.
struct TBillOrderReply {
    qint8 Result = 0;
    qint32 ID = 0;
    qint32 GlobalOrderID = 0;
    qint32 UserId = 0;
    qint32 Balance = 0;
};

/// Reply 56: permission of a pay order.
struct TPayOrderReply {
    quint8 Allowed = 0;
    qint32 ID = 0;
    qint32 GlobalOrderID = 0;
    qint32 AllowedSumm = 0;
    QString Text;
};

/// Reply 57: confirmation of a pay result; it counts only when Confirmed is
/// non-zero and Check is positive.
struct TPayResultReply {
    quint8 Confirmed = 0;
    qint32 ID = 0;
    qint32 UserId = 0;
    qint32 Balance = 0;
    qint32 Check = 0;
};

/// Reply 58: a charge.
struct TChargeReply {
    quint8 Success = 0;
    qint32 UserId = 0;
    qint32 Balance = 0;
};

/// Reply 68: a PIN payout order.
struct TPinPayOutReply {
    quint8 Success = 0;
    qint32 ID = 0;
    qint32 GlobalOrderID = 0;
    qint32 UserId = 0;
    qint32 QuerySumm = 0;
    qint64 Pin = 0;
};

/// A reply that carries a success byte and a short string (registration,
/// balance, logout and the operator replies).
struct TTextReply {
    quint8 Success = 0;
    QString Text;
};

/// Reply 59: a self-registration; a code from 0 to 65535 selects the result
/// text, a negative one means Text.
struct TSelfRegisterReply {
    quint8 Success = 0;
    QString Text;
    qint32 ResultCode = 0;
};

/// Pushes 34 and 37: a text of up to 1000 characters and a result code (-1: the text).
struct TServerMessage {
    QString Text;
    qint32 ResultCode = 0;
};

/// Push 139: the server took a collection report.
struct TIncassationAck {
    qint32 ReportId = 0;
    quint8 Success = 0;
    /// The whole 108-byte record.
    QByteArray Raw;
};

/// The bill and pay orders as the kiosk sends them (packets 55, 56, 57, 68).
struct TBillOrderRequest {
    qint32 ID = 0;
    qint32 UserId = 0;
    qint32 Summ = 0;
};

struct TPayOrderRequest {
    qint32 ID = 0;
    qint32 UserID = 0;
    qint32 QuerySumm = 0;
};

struct TPayResult {
    qint32 GlobalOrderID = 0;
    qint32 ErrorCode = 0;
    qint32 PayedSumm = 0;
    qint32 UserID = 0;
    qint32 ID = 0;
};

struct TPinPayOutOrder {
    qint32 ID = 0;
    qint32 UserID = 0;
    QString Phone;
    QString SMSCenterPhone;
};
