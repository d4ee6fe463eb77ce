#pragma once
// The event codes with which the server link reports replies to the office,
// and the table that turns every reply and push of the server into its
// event: which body lengths are taken, the success byte, the text, and what
// an operator reply hands to its callback. Pure decoding: the link does the
// rest (callbacks, kept values, result-code texts).
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

/// Event codes of TIOManager.OnServerEvent. They are not packet types: reply
/// 55 becomes event 35, push 34 event 21.
namespace EventCodes {
constexpr quint8 TerminalLogin = 0;
constexpr quint8 Registration = 4;
constexpr quint8 UserInfo = 10;
constexpr quint8 PinCode = 16;
constexpr quint8 SessionClosed = 21;
constexpr quint8 ServerMessage = 26;
constexpr quint8 Hello = 28;
constexpr quint8 UserLogin = 34;
constexpr quint8 BillOrder = 35;
constexpr quint8 PayOrder = 36;
constexpr quint8 PayResult = 37;
constexpr quint8 Charge = 38;
constexpr quint8 SelfRegister = 41;
constexpr quint8 Balance = 44;
constexpr quint8 Logout = 63;
/// Reply 84 (a group reply); the reduced form waits for it before a payment.
constexpr quint8 GroupCheck = 48;
constexpr quint8 PinPayOut = 72;
/// Reply 114 of the operator features; its success byte and text are those
/// of the last record of replies 102 and 113.
constexpr quint8 OperatorData = 58;
} // namespace EventCodes

/// Which bodies of a reply type the link takes: exactly Length bytes, or at least that many.
struct TReplyShape {
    quint16 Type = 0;
    int Length = 0;
    bool AtLeast = false;
};

/// What one reply becomes.
struct TReplyOutcome {
    /// The event to report, if any.
    std::optional<quint8> Code;
    quint8 Success = 0;
    QString Text;
    /// The text is the result-code text of this code instead (Text where the
    /// table has none), for ResultKind
    /// when given, else for the link's client kind.
    std::optional<quint16> ResultCode;
    std::optional<quint8> ResultKind;
    /// An operator record for its callback.
    std::optional<QByteArray> Record;
    /// A value the link keeps for the operator features.
    std::optional<QByteArray> Kept;
};

namespace ServerEvents {

/// Every reply and push type the link handles, with its body shape.
const QList<TReplyShape> &ReplyShapes();

/// The outcome of a reply of Type; nothing when the type is unknown or the
/// body does not fit its shape or its counts. Reads nothing outside Body.
std::optional<TReplyOutcome> DecodeReply(quint16 type, QByteArrayView body);

} // namespace ServerEvents
