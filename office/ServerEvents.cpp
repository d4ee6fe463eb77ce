/*
 * Turns the raw body of a server reply into an outcome: success, text, an optional event code, an
 * optional result code, bytes to keep and a record to pass on. One table gives each reply type its
 * length, decoding rule and event, and ReplyShapes exposes the lengths for registration.
 * DecodeReply finds the row, checks the length and applies the rule, leaving irregular layouts to
 * Special. An empty result means the body did not fit, and the caller must then ignore the reply.
 * Result codes are only passed on here, not translated.
 */
#include "ServerEvents.h"

#include "ServerPackets.h"

namespace {

/// How a reply type turns into its event.
enum class TRule {
    Money,        ///< success byte 0, the raw body as text
    BillOrder,    ///< success only when byte 0 is 1, the raw body as text
    Text,         ///< success byte 0, short string at 1
    CodeText,     ///< success byte 0, result code at 202: -1 the short string, 0 to 65535 its text
    SelfRegister, ///< success byte 0, code at 202: 0 to 65535 its text, negative the short string
    UserInfo,     ///< TUserInfoReply
    PinCode,      ///< success byte 0, short string of 100 at 1
    PushText,     ///< success 1, a zero-ended text and a result code at 1000
    Silent,       ///< taken, no event
    Plain,        ///< success 1, no text
    Special,      ///< a rule of its own, by type
};

// The flag in the shape decides whether the length is a minimum (true) or must match exactly
// (false).
struct TReplyRow {
    TReplyShape shape;
    TRule rule;
    int code; ///< -1: no event
};

constexpr int kNoEvent = -1;

// DecodeReply takes the first row of a type, so a second row for the same type would never be
// used. A type marked Special also needs a case in Special(), or its replies are dropped. Lengths
// here are what allow the decoders to read fixed offsets without checking again.
const QList<TReplyRow> &Rows()
{
    static const QList<TReplyRow> rows = {
        // Player and money replies.
        {{PacketTypes::TerminalRecord, PacketSizes::UserInfoReplyMin, true}, TRule::UserInfo, EventCodes::UserInfo},
        {{PacketTypes::PinCode, PacketSizes::PinCodeReply, false}, TRule::PinCode, EventCodes::PinCode},
        {{PacketTypes::Register, PacketSizes::RegistrationReply, false}, TRule::Text, EventCodes::Registration},
        {{PacketTypes::UserLogin, PacketSizes::UserLoginReply, false}, TRule::Money, EventCodes::UserLogin},
        {{PacketTypes::BillOrder, PacketSizes::BillOrderReply, false}, TRule::BillOrder, EventCodes::BillOrder},
        {{PacketTypes::PayOrder, PacketSizes::PayOrderReply, false}, TRule::Money, EventCodes::PayOrder},
        {{PacketTypes::PayResult, PacketSizes::PayResultReply, false}, TRule::Money, EventCodes::PayResult},
        {{PacketTypes::Charge, PacketSizes::ChargeReply, false}, TRule::Money, EventCodes::Charge},
        {{PacketTypes::SelfRegister, PacketSizes::SelfRegisterReplyMin, true}, TRule::SelfRegister,
         EventCodes::SelfRegister},
        {{PacketTypes::PinPayOut, PacketSizes::PinPayOutReply, false}, TRule::Money, EventCodes::PinPayOut},
        {{PacketTypes::Balance, PacketSizes::BalanceReply, false}, TRule::Text, EventCodes::Balance},
        {{PacketTypes::UserLogout, PacketSizes::LogoutReply, false}, TRule::Text, EventCodes::Logout},
        // Pushes of the server.
        {{PacketTypes::SessionClosed, PacketSizes::ServerMessage, false}, TRule::PushText, EventCodes::SessionClosed},
        {{PacketTypes::ServerMessage, PacketSizes::ServerMessage, false}, TRule::PushText, EventCodes::ServerMessage},
        {{PacketTypes::AlertAck, PacketSizes::ReportAck, false}, TRule::Silent, kNoEvent},
        {{PacketTypes::DeviceStatusAck, PacketSizes::ReportAck, false}, TRule::Silent, kNoEvent},
        {{PacketTypes::IncassationAck, PacketSizes::IncassationAck, false}, TRule::Silent, kNoEvent},
        {{PacketTypes::BankBalance, PacketSizes::BankBalance, false}, TRule::Silent, kNoEvent},
        {{PacketTypes::CollectExtraInfo, 0, false}, TRule::Silent, kNoEvent},
        {{PacketTypes::WindowsLock, PacketSizes::WindowsLock, false}, TRule::Silent, kNoEvent},
        // Operator replies: success byte and short string.
        {{10, 102, false}, TRule::Text, 5},
        {{11, 102, false}, TRule::Text, 9},
        {{18, 206, false}, TRule::Text, 11},
        {{19, 206, false}, TRule::Text, 12},
        {{22, 206, false}, TRule::Text, 15},
        {{26, 206, false}, TRule::Text, 18},
        {{27, 102, false}, TRule::Text, 19},
        {{33, 102, false}, TRule::Text, 20},
        {{49, 206, false}, TRule::Text, 22},
        {{50, 206, false}, TRule::Text, 29},
        {{51, 210, false}, TRule::Text, 30},
        {{52, 210, false}, TRule::Text, 31},
        {{53, 206, false}, TRule::Text, 32},
        {{60, 210, false}, TRule::Text, 33},
        {{63, 206, true}, TRule::Text, 39},
        {{67, 207, false}, TRule::Text, 42},
        {{85, 206, false}, TRule::Text, 49},
        {{102, 206, false}, TRule::Text, 53},
        {{113, 206, false}, TRule::Text, 57},
        {{125, 206, false}, TRule::Text, 64},
        {{126, 206, false}, TRule::Text, 65},
        {{127, 206, false}, TRule::Text, 66},
        {{129, 206, false}, TRule::Text, 68},
        {{137, 206, false}, TRule::Text, 74},
        // Operator replies: success byte and result code.
        {{99, 206, false}, TRule::CodeText, 50},
        {{100, 206, false}, TRule::CodeText, 51},
        {{101, 206, false}, TRule::CodeText, 52},
        // Operator replies: success and nothing more.
        {{71, 0, false}, TRule::Plain, 43},
        {{116, 0, true}, TRule::Plain, 59},
        {{121, 0, true}, TRule::Plain, 61},
        {{123, 4, false}, TRule::Special, 62},
        {{131, 0, false}, TRule::Plain, 70},
        // Operator replies with records or rules of their own.
        {{2, 2525, false}, TRule::Special, 3},
        {{105, 2525, false}, TRule::Special, 3},
        {{3, 6909, false}, TRule::Special, 2},
        {{104, 2525, false}, TRule::Special, 54},
        {{8, 16, false}, TRule::Special, kNoEvent},
        {{20, 110, false}, TRule::Special, 13},
        {{25, 8, false}, TRule::Special, 25},
        {{35, 952, false}, TRule::Special, 23},
        {{36, 110, true}, TRule::Special, 24},
        {{40, 134, false}, TRule::Special, kNoEvent},
        {{66, 206, true}, TRule::Special, 40},
        {{82, 206, true}, TRule::Special, 47},
        {{83, 1, false}, TRule::Special, kNoEvent},
        {{84, 211, true}, TRule::Special, 48},
        {{112, 4, true}, TRule::Special, kNoEvent},
        {{114, 1, true}, TRule::Special, EventCodes::OperatorData},
        {{118, 8, false}, TRule::Special, kNoEvent},
        {{119, 210, true}, TRule::Special, 60},
        {{124, 13, false}, TRule::Special, kNoEvent},
        {{128, 4, true}, TRule::Special, 67},
        {{130, 4, true}, TRule::Special, 69},
        {{132, 7, false}, TRule::Special, 78},
        {{134, 206, true}, TRule::Special, 71},
        {{136, 226, false}, TRule::Special, 73},
        {{140, 4, true}, TRule::Special, 75},
        {{142, 4, true}, TRule::Special, 77},
        {{143, 4, true}, TRule::Special, kNoEvent},
        {{150, 16, false}, TRule::Special, 79},
    };
    return rows;
}

/// The short string at 1 of a reply whose text field runs to offset 201 at most.
QString TextAt1(const TPacketReader &r)
{
    // Two bytes go to the success byte and the string's length byte. A body of 102 leaves min(100,
    // 200) = 100 characters; one of 206 is capped at 200, so the text ends at 201 and stays clear
    // of a result code at 202.
    return r.ShortString(1, int(std::min<qsizetype>(r.Size() - 2, 200)));
}

/// Result code Code as text: -1 (or with AnyNegative any negative code) the
/// given text, 0 to 65535 the result-code text; anything else ends the
/// handling without an event.
bool CodeOrText(TReplyOutcome &out, qint32 code, const QString &text, bool anyNegative)
{
    // The reply's own text also stands where the result-code table has none.
    out.Text = text;
    // ResultCode stays unset here, so the caller shows the reply's own text without a table
    // lookup.
    if (code == -1 || (anyNegative && code < 0))
        return true;
    // For example 65536, or -2 when only -1 is accepted, is refused before the cast to quint16
    // could turn it into another code.
    if (code < 0 || code > 65535)
        return false;
    out.ResultCode = quint16(code);
    return true;
}

/// Head, count at CountAt and Count records of Element bytes from CountAt + 4.
std::optional<QByteArray> Records(const TPacketReader &r, QByteArrayView body, qsizetype countAt, qint64 element)
{
    const qint32 count = r.I32(countAt);
    // The count comes from the packet, so it is tested against the body before it sizes the slice;
    // first() requires a length within the view.
    if (!TPacketReader::HoldsRecords(body.size(), countAt + 4, count, element))
        return std::nullopt;
    // Bytes after the last record are cut off. With the count at 0, three records of 20 bytes give
    // 4 + 3 * 20 = 64 bytes.
    return body.first(countAt + 4 + qsizetype(count) * element).toByteArray();
}

// Returning false makes DecodeReply drop the whole reply, including anything already put into out.
bool Special(quint16 type, QByteArrayView body, TReplyOutcome &out)
{
    const TPacketReader r(body);
    // Success is assumed for layouts without a success byte; cases that carry one overwrite it.
    out.Success = 1;
    switch (type) {
    case 2:
    case 3:
    case 105:
        out.Record = body.toByteArray();
        // The shortest body of these three types is 2525 bytes, so the four bytes at 2306 are
        // always present.
        out.Kept = r.Bytes(2306, 4);
        return true;
    case 104:
    case 150:
        out.Record = body.toByteArray();
        return true;
    case 8:
    case 40:
    case 83:
    case 118:
    case 124:
    case 132:
        // Of this group only 132 has an event, 78; the others reach the program solely as a
        // record.
        out.Record = body.toByteArray();
        return true;
    case 123:
        // With no record set, the link raises event 62 and stores the bytes but does not call
        // OnOperatorReply.
        out.Kept = body.toByteArray();
        return true;
    case 20:
        // The eight leading bytes become the record. The text field takes 9 to 109, a length byte
        // and 100 characters, which fills the 110-byte body exactly.
        out.Success = r.U8(8);
        out.Text = r.ShortString(9, 100);
        out.Record = r.Bytes(0, 8);
        return true;
    case 25:
        out.Record = body.toByteArray();
        out.Kept = r.Bytes(0, 4);
        return true;
    case 35:
        out.Success = r.U8(0);
        out.Text = TextAt1(r);
        // A refusal carries its text only, so OnOperatorReply is not called for it.
        if (out.Success)
            out.Record = body.toByteArray();
        return true;
    case 36:
    case 66:
    case 84: {
        // The head holds success and text, and the record count follows it. For type 66 two
        // records need 206 + 4 + 2 * 232 = 674 bytes.
        const qsizetype head = type == 36 ? 110 : type == 66 ? 206 : 211;
        const qint64 element = type == 36 ? 268 : type == 66 ? 232 : 352;
        out.Success = r.U8(0);
        // The limit follows the head, not the body, so the text cannot run into the count. Type 36
        // gets 108 characters, the other two 200.
        out.Text = r.ShortString(1, int(std::min<qsizetype>(head - 2, 200)));
        // A refusal may consist of the head alone, so this return has to come before the size test
        // for the count.
        if (!out.Success)
            return true;
        if (body.size() < head + 4)
            return false;
        out.Record = Records(r, body, head, element);
        return out.Record.has_value();
    }
    case 82:
        // The table admits 206 bytes, but the count occupies 206 to 209. Unlike types 36, 66 and
        // 84, this reply needs its count even when it reports failure.
        if (body.size() < 210)
            return false;
        out.Success = r.U8(0);
        out.Text = TextAt1(r);
        out.Record = Records(r, body, 206, 24);
        return out.Record.has_value();
    case 112:
    case 130:
    case 140:
    case 142:
    case 143: {
        // These replies have no head: the count is at 0 and the records start at 4, with only the
        // record size differing by type.
        const qint64 element = type == 112 ? 20 : type == 130 ? 80 : type == 140 ? 55 : type == 142 ? 115 : 38;
        out.Record = Records(r, body, 0, element);
        if (!out.Record)
            return false;
        // The lookups call back only when they found something.
        if ((type == 140 || type == 142) && r.I32(0) <= 0)
            out.Record.reset();
        // For 140 and 142 without a record, event 75 or 77 is still raised with success 1, but
        // OnOperatorReply is not called.
        return true;
    }
    case 114:
        // Success and text come from the link's buffer of replies 102 and 113.
        out.Success = 0;
        out.Record = body.toByteArray();
        return true;
    case 119:
        if (body.size() < 214)
            return false;
        // Four leading bytes shift the usual layout: success is at 4, the text field runs from 5
        // to 205, and the count is at 210, four bytes beyond the table's minimum.
        out.Success = r.U8(4);
        out.Text = r.ShortString(5, 200);
        out.Record = Records(r, body, 210, 170);
        return out.Record.has_value();
    case 128: {
        // The body states its own total length at 0, which must match what arrived. The count at 4
        // refers to records of 25 bytes after an 88-byte head, so two records need 138 bytes.
        if (r.I32(0) != body.size() || body.size() < 88)
            return false;
        const qint32 count = r.I32(4);
        if (!TPacketReader::HoldsRecords(body.size(), 88, count, 25))
            return false;
        // The whole body is kept rather than passed on as a record, so the program sees only event
        // 67.
        out.Kept = body.toByteArray();
        return true;
    }
    case 134:
        out.Success = r.U8(0);
        // On success the text is everything from 206 on, and it is empty when the body ends there.
        // On failure the layout is that of CodeText, but the code is looked up with kind 5 instead
        // of the client's own kind.
        if (out.Success) {
            out.Text = ServerPackets::RawText(body.sliced(206));
            return true;
        }
        out.ResultKind = 5;
        return CodeOrText(out, r.I32(202), TextAt1(r), false);
    case 136:
        // A nonzero byte at 24 means the body is a record. Otherwise a text field fills 25 to 225,
        // the rest of the 226 bytes, and the event reports failure.
        if (r.U8(24)) {
            out.Record = body.toByteArray();
            return true;
        }
        out.Success = 0;
        out.Text = r.ShortString(25, 200);
        return true;
    default:
        return false;
    }
}

} // namespace

namespace ServerEvents {

// Built once from the same rows that DecodeReply uses, so the lengths registered with the link and
// those checked here agree.
const QList<TReplyShape> &ReplyShapes()
{
    static const QList<TReplyShape> shapes = [] {
        QList<TReplyShape> out;
        for (const TReplyRow &row : Rows())
            out.append(row.shape);
        return out;
    }();
    return shapes;
}

std::optional<TReplyOutcome> DecodeReply(quint16 type, QByteArrayView body)
{
    const TReplyRow *row = nullptr;
    for (const TReplyRow &candidate : Rows())
        if (candidate.shape.Type == type) {
            row = &candidate;
            break;
        }
    if (!row)
        return std::nullopt;
    // The length is tested before any rule runs, since the rules read fixed offsets that the
    // table's lengths are meant to cover.
    const bool fits = row->shape.AtLeast ? body.size() >= row->shape.Length : body.size() == row->shape.Length;
    if (!fits)
        return std::nullopt;

    TReplyOutcome out;
    const TPacketReader r(body);
    try {
        switch (row->rule) {
        case TRule::Money:
            out.Success = r.U8(0);
            out.Text = ServerPackets::RawText(body);
            break;
        case TRule::BillOrder:
            // Only the value 1 counts as success here, so a byte of 2 becomes 0; the Money rule
            // would pass the 2 on as it is.
            out.Success = r.U8(0) == 1 ? 1 : 0;
            out.Text = ServerPackets::RawText(body);
            break;
        case TRule::Text:
            out.Success = r.U8(0);
            out.Text = TextAt1(r);
            break;
        case TRule::PinCode:
            // The new PIN follows the text field; the text never runs into it.
            out.Success = r.U8(0);
            out.Text = r.ShortString(1, 100);
            break;
        case TRule::CodeText:
            out.Success = r.U8(0);
            // A code outside the accepted range discards the reply, so no event is raised with a
            // misleading text.
            if (!CodeOrText(out, r.I32(202), TextAt1(r), false))
                return std::nullopt;
            break;
        case TRule::SelfRegister: {
            const auto reply = ServerPackets::ParseSelfRegisterReply(body);
            out.Success = reply->Success;
            // Here every negative code selects the reply's own text, where the other callers
            // accept only -1.
            if (!CodeOrText(out, reply->ResultCode, reply->Text, true))
                return std::nullopt;
            break;
        }
        case TRule::UserInfo: {
            const auto reply = ServerPackets::ParseUserInfoReply(body);
            if (!reply)
                return std::nullopt;
            out.Success = reply->Head.Success;
            out.Text = reply->Head.Text;
            break;
        }
        case TRule::PushText: {
            const auto message = ServerPackets::ParseServerMessage(body);
            out.Success = 1;
            if (!CodeOrText(out, message->ResultCode, message->Text, false))
                return std::nullopt;
            break;
        }
        case TRule::Silent:
            // The outcome must still be returned: ServerReply calls the type's own callback only
            // when it gets one, and without an event code nothing further is raised.
            break;
        case TRule::Plain:
            out.Success = 1;
            break;
        case TRule::Special:
            if (!Special(type, body, out))
                return std::nullopt;
            break;
        }
    } catch (const EServerPacket &) {
        // A layout that would read past its body is a body that does not fit.
        return std::nullopt;
    }
    // The test has to precede the cast, because -1 would become event 255. Event codes in the
    // table must stay within 0 to 255.
    if (row->code != kNoEvent)
        out.Code = quint8(row->code);
    return out;
}

} // namespace ServerEvents
