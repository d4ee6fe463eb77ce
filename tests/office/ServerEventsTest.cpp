// The table that turns replies and pushes into events: bodies laid out by
// hand, the event each becomes, and bodies that do not fit.
#include "ServerEvents.h"
#include "ServerPackets.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <utility>

namespace {

// Starts from zero bytes and overwrites each piece in place, so a row names only the fields that
// matter to it. A piece has to end within the size: four bytes at 8 of a 10-byte body would
// stretch it to 12 and spoil the length under test.
QByteArray Layout(int size, std::initializer_list<std::pair<int, QByteArray>> pieces)
{
    QByteArray b(size, '\0');
    for (const auto &[at, bytes] : pieces)
        b.replace(at, bytes.size(), bytes);
    return b;
}

// Numbers are written in wire order, lowest byte first: "07000000" is 7 and "fbffffff" is -5.
QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }
// A length byte followed by the characters, without a closing zero. The length must fit one byte.
QByteArray Txt(const char *ascii) { return QByteArray(1, char(qstrlen(ascii))) + ascii; }

struct Expect {
    // The defaults make Expect{} stand for a reply that is accepted but raises no event. That
    // differs from std::nullopt in a row, where the reply is not accepted at all.
    Expect(int c = -1, quint8 s = 0, QString t = {}, std::optional<quint16> r = {})
        : code(c), success(s), text(std::move(t)), resultCode(r)
    {
    }
    int code; ///< -1: no event
    quint8 success;
    /// With a result code, the text the table falls back to.
    QString text;
    // Empty when the text is already final. It is compared too, so a code that turns up where none
    // belongs fails the row.
    std::optional<quint16> resultCode;
};

// The name is printed with each failure; it begins with the packet type and says which property of
// the body the row is about.
struct Row {
    const char *name;
    quint16 type;
    QByteArray body;
    std::optional<Expect> expect; ///< nothing: the reply is ignored
};

} // namespace

TEST(ServerEventTable, EachReplyBecomesItsEvent)
{
    const QByteArray bill2 = Layout(20, {{0, Hex("02")}, {4, Hex("07000000")}});
    // The event's text is the whole body in raw form, so the value at 104 has to come through in
    // it unchanged.
    const QByteArray login = Layout(116, {{0, Hex("01")}, {104, Hex("2a000000")}});
    // Here the success byte is at 29 with the text right behind it, not at the start as in most of
    // the other bodies.
    const QByteArray userInfo = Layout(135, {{29, Hex("01")}, {30, Txt("state")}});
    // The body is four bytes longer than the 206 that the type needs. With byte 0 set those four
    // become the text; without it the result code at 202 counts.
    const QByteArray r134 = Layout(210, {{0, Hex("01")}, {206, "wxyz"}});
    // Many rows sit on an edge. The code 65536 is one more than a quint16 holds, so there is no
    // event. A history that announces two records of 268 bytes but brings one is refused, while a
    // failed head is accepted without any count. The count 7fffffff times 115 does not fit 32
    // bits, so the length check must not wrap around. Negative codes differ by type: -5 gives the
    // text for 59, but -7 gives no event for 101.
    const Row rows[] = {
        {"17 user info, no records", 17, userInfo, Expect{10, 1, "state"}},
        {"23 PIN code", 23, Layout(145, {{0, Hex("01")}, {1, Txt("sent")}}), Expect{16, 1, "sent"}},
        {"23 text length beyond its field", 23, Layout(145, {{1, Hex("ff")}, {2, QByteArray(100, 't')}, {102, Txt("4711")}}),
         Expect{16, 0, QString(100, 't')}},
        {"31 registration", 31, Layout(152, {{1, Txt("taken")}}), Expect{4, 0, "taken"}},
        {"54 login: raw bytes", 54, login, Expect{34, 1, ServerPackets::RawText(login)}},
        {"55 bill order confirmed", 55, Layout(20, {{0, Hex("01")}}), Expect{35, 1, ServerPackets::RawText(Layout(20, {{0, Hex("01")}}))}},
        {"55 bill order error 2", 55, bill2, Expect{35, 0, ServerPackets::RawText(bill2)}},
        {"56 pay order", 56, Layout(128, {{0, Hex("01")}}), Expect{36, 1, ServerPackets::RawText(Layout(128, {{0, Hex("01")}}))}},
        {"57 pay result", 57, Layout(24, {{0, Hex("01")}}), Expect{37, 1, ServerPackets::RawText(Layout(24, {{0, Hex("01")}}))}},
        {"58 charge", 58, Layout(20, {}), Expect{38, 0, ServerPackets::RawText(Layout(20, {}))}},
        {"59 code -5: its text", 59, Layout(206, {{1, Txt("bad")}, {202, Hex("fbffffff")}}), Expect{41, 0, "bad"}},
        {"59 code 7: result text", 59, Layout(206, {{0, Hex("01")}, {1, Txt("bad")}, {202, Hex("07000000")}}),
         Expect{41, 1, "bad", 7}},
        {"59 code 65536: no event", 59, Layout(206, {{202, Hex("00000100")}}), std::nullopt},
        {"68 PIN payout", 68, Layout(168, {{0, Hex("01")}}), Expect{72, 1, ServerPackets::RawText(Layout(168, {{0, Hex("01")}}))}},
        {"73 balance", 73, Layout(102, {{0, Hex("01")}, {1, Txt("ok")}}), Expect{44, 1, "ok"}},
        {"74 logout", 74, Layout(206, {{0, Hex("01")}, {1, Txt("bye")}}), Expect{63, 1, "bye"}},
        {"34 code -1: text to its zero", 34, Layout(1004, {{0, "abc"}, {1000, Hex("ffffffff")}}), Expect{21, 1, "abc"}},
        {"34 code 12: result text", 34, Layout(1004, {{0, "abc"}, {1000, Hex("0c000000")}}), Expect{21, 1, "abc", 12}},
        {"37 a text of 1000 characters", 37, Layout(1004, {{0, QByteArray(1000, 'm')}, {1000, Hex("ffffffff")}}),
         Expect{26, 1, QString(1000, 'm')}},
        {"37 code -2: no event", 37, Layout(1004, {{1000, Hex("feffffff")}}), std::nullopt},
        {"135 alert acknowledged", 135, Layout(206, {}), Expect{}},
        {"139 collection acknowledged", 139, Layout(108, {}), Expect{}},
        {"146 bank balance", 146, Layout(8, {}), Expect{}},
        {"151 lock-down", 151, Layout(1, {}), Expect{}},
        {"10 operator text", 10, Layout(102, {{0, Hex("01")}, {1, Txt("found")}}), Expect{5, 1, "found"}},
        {"63 operator text, longer body", 63, Layout(300, {{1, Txt("x")}}), Expect{39, 0, "x"}},
        {"99 code -1", 99, Layout(206, {{1, Txt("t")}, {202, Hex("ffffffff")}}), Expect{50, 0, "t"}},
        {"100 code 3", 100, Layout(206, {{202, Hex("03000000")}}), Expect{51, 0, "", 3}},
        {"101 code -7: no event", 101, Layout(206, {{202, Hex("f9ffffff")}}), std::nullopt},
        {"71 plain", 71, {}, Expect{43, 1, ""}},
        {"116 plain, any length", 116, Layout(5, {}), Expect{59, 1, ""}},
        {"20 success at 8", 20, Layout(110, {{8, Hex("01")}, {9, Txt("ok")}}), Expect{13, 1, "ok"}},
        {"36 history, failed head needs no count", 36, Layout(110, {{1, Txt("no")}}), Expect{24, 0, "no"}},
        {"36 history with two records", 36, Layout(114 + 2 * 268, {{0, Hex("01")}, {110, Hex("02000000")}}), Expect{24, 1, ""}},
        {"36 history short of its records", 36, Layout(114 + 268, {{0, Hex("01")}, {110, Hex("02000000")}}), std::nullopt},
        {"84 groups, negative count", 84, Layout(215, {{0, Hex("01")}, {211, Hex("ffffffff")}}), std::nullopt},
        {"142 users, huge count", 142, Layout(4 + 115, {{0, Hex("ffffff7f")}}), std::nullopt},
        {"128 referral, own length", 128, Layout(88, {{0, Hex("58000000")}}), Expect{67, 1, ""}},
        {"128 referral, wrong length word", 128, Layout(88, {{0, Hex("57000000")}}), std::nullopt},
        {"134 byte 0 set: the raw bytes after 206", 134, r134, Expect{71, 1, "wxyz"}},
        {"134 code 9 for kind 5", 134, Layout(206, {{202, Hex("09000000")}}), Expect{71, 0, "", 9}},
        {"136 byte 24 set", 136, Layout(226, {{24, Hex("01")}, {25, Txt("x")}}), Expect{73, 1, ""}},
        {"136 byte 24 clear", 136, Layout(226, {{25, Txt("why")}}), Expect{73, 0, "why"}},
        {"8 record, no event", 8, Layout(16, {}), Expect{}},
        {"unknown type", 200, Layout(206, {}), std::nullopt},
    };
    for (const Row &row : rows) {
        const auto out = ServerEvents::DecodeReply(row.type, row.body);
        // Whether the reply is accepted is settled first, because everything below reads through
        // both optionals.
        ASSERT_EQ(out.has_value(), row.expect.has_value()) << row.name;
        if (!out)
            continue;
        EXPECT_EQ(out->Code ? int(*out->Code) : -1, row.expect->code) << row.name;
        // Without an event the remaining fields have no expected value in the row, so they are not
        // compared.
        if (!out->Code)
            continue;
        EXPECT_EQ(out->Success, row.expect->success) << row.name;
        EXPECT_EQ(out->Text, row.expect->text) << row.name;
        EXPECT_EQ(out->ResultCode, row.expect->resultCode) << row.name;
    }
}

// Runs over the table itself, so a newly added shape is covered without a new row here.
TEST(ServerEventTable, EveryShapeRefusesBodiesThatDoNotFit)
{
    for (const TReplyShape &shape : ServerEvents::ReplyShapes()) {
        // A shape with length 0 has no shorter body to try, and the size would become -1.
        if (shape.Length > 0) {
            EXPECT_FALSE(ServerEvents::DecodeReply(shape.Type, QByteArray(shape.Length - 1, '\0')))
                << shape.Type << " short";
        }
        // Shapes marked AtLeast take longer bodies, such as the 300 bytes for type 63 above. For
        // the others a single extra byte is enough to be refused.
        if (!shape.AtLeast) {
            EXPECT_FALSE(ServerEvents::DecodeReply(shape.Type, QByteArray(shape.Length + 1, '\0')))
                << shape.Type << " over-long";
        }
    }
}

TEST(ServerEventTable, OperatorRecordsAndKeptValues)
{
    // The four bytes at 2306 are the part to be kept; they differ from each other, so a shifted or
    // reversed copy would show.
    const QByteArray r2 = Layout(2525, {{2306, Hex("11223344")}});
    const auto out = ServerEvents::DecodeReply(2, r2);
    ASSERT_TRUE(out);
    // The record is the whole body, including the bytes that are also kept separately.
    EXPECT_EQ(out->Record, r2);
    EXPECT_EQ(out->Kept, Hex("11223344"));
    // A lookup with nothing found calls nobody back.
    const auto none = ServerEvents::DecodeReply(140, Layout(4, {}));
    ASSERT_TRUE(none);
    // The reply is accepted, since a count of 0 with no records is a valid body, but it carries no
    // record to hand on.
    EXPECT_FALSE(none->Record);
    // One record of 55 bytes after the four-byte count. The count stays in the record, which makes
    // 59.
    EXPECT_EQ(ServerEvents::DecodeReply(140, Layout(4 + 55, {{0, Hex("01000000")}}))->Record->size(), 59);
}
