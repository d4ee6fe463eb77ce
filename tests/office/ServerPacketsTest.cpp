// Bodies of the player and money packets against bytes laid out by hand,
// and the reply parsers on good, short and over-long bodies.
#include "ServerPackets.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>

namespace {

/// A zero body of Size with hexadecimal pieces put at their offsets.
QByteArray Layout(int size, std::initializer_list<std::pair<int, const char *>> pieces)
{
    // The body starts as zeros, so the bytes a test does not name are compared as well: a builder
    // that leaves something in a gap fails.
    QByteArray b(size, '\0');
    for (const auto &[at, hex] : pieces) {
        const QByteArray bytes = QByteArray::fromHex(hex);
        // As many bytes are replaced as are put in, so the size stays as given while every piece
        // lies inside the body. A piece running past the end would lengthen it.
        b.replace(at, bytes.size(), bytes);
    }
    return b;
}

/// A short string's length byte and its ASCII characters, written out by hand.
QByteArray Txt(const char *ascii) { return QByteArray(1, char(qstrlen(ascii))) + ascii; }

// Takes the body by value, so a shared body stays unchanged and calls can be nested to place
// several texts.
QByteArray Put(QByteArray b, int at, const QByteArray &bytes)
{
    b.replace(at, bytes.size(), bytes);
    return b;
}

// MD5 hex texts, as 33-byte short strings: "secret" and the client-kind text.
const char *const kSecretMd5 = "20" "3545424532323934454344304530463038454142373639304432413645453639";
const char *const kKindMd5 = "20" "4232394330364643433435414339433644444543333836373736453138463843";

// One request and the bytes it must give. The builder is kept as a function, so it runs in the
// test's loop and not while the table is being set up.
struct BuildRow {
    const char *name;
    std::function<QByteArray()> build;
    QByteArray expected;
};

} // namespace

// Numbers are little-endian in these bodies: 0x01020304 is laid out as 04 03 02 01, -2 as fe ff ff
// ff, and 150000, which is 0x000249f0, as f0 49 02 00.
TEST(ServerPacketsBuild, EachRequestMatchesItsLayout)
{
    TUserInfo self;
    self.Login = QStringLiteral("00-11-22-33-44-55");
    self.ClientKind = 5;
    self.Text = QStringLiteral("hi");
    // Each digest is a length byte and 32 characters, so the second starts at 46 + 33 = 79.
    const QByteArray loginBlock = Layout(284, {{0, "05616c696365"}, {46, kSecretMd5}, {79, kKindMd5}});
    // The login stands at 5, the client kind at 246 and the text at 255, where "hi" becomes 02 68
    // 69. The login is put in as text to keep it readable.
    const QByteArray userRecord =
        Put(Layout(441, {{246, "05c2000078010000"}, {255, "026869"}}), 5, Txt("00-11-22-33-44-55"));

    // Each name begins with the packet's type number. Two rows give texts longer than their field:
    // 50 Cyrillic letters and 60 Latin ones are both cut to 45, and the length byte gives the cut
    // length. A Cyrillic letter takes one byte, 0xc8 here.
    const BuildRow rows[] = {
        {"17 terminal record", [] { return ServerPackets::TerminalRecord(0x01020304, -2); },
         Layout(41, {{0, "04030201"}, {4, "feffffff"}, {12, "01000000"}, {18, "01"}})},
        {"23 PIN code", [] { return ServerPackets::PinCodeRequest(0); }, Layout(4, {})},
        {"31 by e-mail",
         [] { return ServerPackets::Registration("bob", "bob@x.ru", "", 0, -1); },
         Layout(108, {{0, "03626f62"}, {46, "08626f6240782e7275"}, {103, "00"}, {104, "ffffffff"}})},
        {"31 by phone, Cyrillic cut to 45",
         [] { return ServerPackets::Registration(QString(50, QChar(0x0418)), "", "", 3, -1); },
         Put(Layout(108, {{0, "2d"}, {103, "03"}, {104, "ffffffff"}}), 1, QByteArray(45, char(0xC8)))},
        {"54 login", [] { return ServerPackets::LoginBlock("alice", "secret"); }, loginBlock},
        {"54 login cut to 45", [] { return ServerPackets::LoginBlock(QString(60, 'a'), "secret"); },
         Put(Layout(284, {{46, kSecretMd5}, {79, kKindMd5}}), 0, QByteArray(1, char(45)) + QByteArray(45, 'a'))},
        {"55 bill order", [] { return ServerPackets::BillOrder({7, 42, 150000}); },
         Layout(12, {{0, "07000000"}, {4, "2a000000"}, {8, "f0490200"}})},
        {"56 pay order", [] { return ServerPackets::PayOrder({8, 42, 500}); },
         Layout(12, {{0, "08000000"}, {4, "2a000000"}, {8, "f4010000"}})},
        {"57 pay result", [] { return ServerPackets::PayResult({9001, 3, 400, 42, 8}); },
         Layout(20, {{0, "29230000"}, {4, "03000000"}, {8, "90010000"}, {12, "2a000000"}, {16, "08000000"}})},
        {"58 charge", [] { return ServerPackets::Charge(42, 65535); }, Layout(12, {{0, "2a000000"}, {4, "ffff0000"}})},
        {"59 self-registration",
         [&] {
             // The body is the login block followed by the user record, 284 + 441 = 725 bytes, so
             // the expected value is the two laid-out parts joined.
             return ServerPackets::SelfRegistration(ServerPackets::LoginBlock("alice", "secret"),
                                                    ServerPackets::UserInfoRecord(self));
         },
         loginBlock + userRecord},
        {"68 PIN payout", [] { return ServerPackets::PinPayOutOrder({5, 42, "+79001234567", "+79000000000"}); },
         Put(Put(Layout(52, {{0, "05000000"}, {4, "2a000000"}}), 8, Txt("+79001234567")), 29, Txt("+79000000000"))},
        {"73 balance", [] { return ServerPackets::BalanceRequest(42); }, Layout(8, {{0, "2a000000"}})},
    };
    // Spaced hex shows at which byte two bodies differ, and the row's name tells which request it
    // was.
    for (const BuildRow &row : rows)
        EXPECT_EQ(row.build().toHex(' '), row.expected.toHex(' ')) << row.name;
}

// A value or position that does not fit must throw. Cutting it silently would send a different
// amount or write outside the body.
TEST(ServerPacketsBuild, ValuesOutsideTheirFieldsAreRefused)
{
    // The first value past the limit: 65535 is accepted in the table above.
    EXPECT_THROW(ServerPackets::Charge(1, 65536), EServerPacket);
    EXPECT_THROW(ServerPackets::Charge(1, -1), EServerPacket);
    // The user record is one byte short of its 441.
    EXPECT_THROW(ServerPackets::SelfRegistration(QByteArray(284, 0), QByteArray(440, 0)), EServerPacket);
    TPacketWriter w(8);
    // Four bytes from offset 5 would end at offset 8, one past the last byte of an 8-byte body.
    EXPECT_THROW(w.I32(5, 1), EServerPacket);
    EXPECT_THROW(w.I64(-1, 1), EServerPacket);
    // The whole field counts, not the text in it: a length byte and 8 characters need 9 bytes,
    // although "x" would fit.
    EXPECT_THROW(w.ShortString(0, "x", 8), EServerPacket);
    const QByteArray body(8, '\x7f');
    const TPacketReader r(body);
    EXPECT_THROW(r.I32(5), EServerPacket);
    // The field would take 5 bytes from offset 4, again one more than there is.
    EXPECT_THROW(r.ShortString(4, 4), EServerPacket);
    // Adding a field's size to this offset would overflow, so the bounds check has to hold without
    // such a sum.
    EXPECT_THROW(r.U8(std::numeric_limits<qsizetype>::max()), EServerPacket);
    // The same with the length: 1 plus the largest value overflows, and a wrapped sum would look
    // like a small one.
    EXPECT_THROW(r.Bytes(1, std::numeric_limits<qsizetype>::max()), EServerPacket);
    // A length byte beyond its field reads only the field.
    EXPECT_EQ(TPacketReader(QByteArray("\xff" "abc", 4)).ShortString(0, 3), "abc");
}

namespace {

// A reply of just the right length and its parser. atLeast marks the replies that are also
// accepted with bytes after the part that is read.
struct ParseRow {
    const char *name;
    QByteArray good;
    bool atLeast;
    std::function<bool(QByteArrayView)> parses;
};

// The parsers return optionals of different types; this reduces each to whether it gave a value,
// so that they fit into one table.
template <typename F>
std::function<bool(QByteArrayView)> Parses(F f)
{
    return [f](QByteArrayView b) { return f(b).has_value(); };
}

// One user record as the server sends it: user 42 at offset 1, the balance 0x2710 = 10000 at 59,
// the client kind at 246 and the text at 255. It must stand before the reply below, which is built
// from it at start-up.
const QByteArray kUser = Put(Layout(441, {{1, "2a000000"}, {59, "10270000"}, {246, "05"}}), 255, Txt("registered"));
// A head of 135 bytes, whose last four give the number of records, followed by that one record.
const QByteArray kUserInfoReply =
    Put(Layout(135, {{1, "0010a5d4e8000000"}, {29, "01"}, {131, "01000000"}}), 30, Txt("ok")) + kUser;

} // namespace

// Length is the first thing a parser has to check. Every reply is tried at its right length, one
// byte short, one byte long and empty.
TEST(ServerPacketsParse, EachReplyOnGoodShortAndOverlongBodies)
{
    using namespace ServerPackets;
    const ParseRow rows[] = {
        {"0 hello", Layout(339, {}), false, Parses(ParseHelloReply)},
        {"1 terminal login", Layout(318, {}), false, Parses(ParseTerminalLoginReply)},
        {"14 session key", Layout(18, {{0, "ff"}}), false, Parses(ParseSessionKeyRequest)},
        {"17 user info", kUserInfoReply, true, Parses(ParseUserInfoReply)},
        {"23 PIN code", Layout(145, {{0, "01"}}), false, Parses(ParsePinCodeReply)},
        {"31 registration", Layout(152, {}), false, Parses(ParseRegistrationReply)},
        {"54 login", Layout(116, {}), false, Parses(ParseUserLoginReply)},
        {"55 bill order", Layout(20, {}), false, Parses(ParseBillOrderReply)},
        {"56 pay order", Layout(128, {}), false, Parses(ParsePayOrderReply)},
        {"57 pay result", Layout(24, {}), false, Parses(ParsePayResultReply)},
        {"58 charge", Layout(20, {}), false, Parses(ParseChargeReply)},
        {"59 self-registration", Layout(206, {}), true, Parses(ParseSelfRegisterReply)},
        {"68 PIN payout", Layout(168, {}), false, Parses(ParsePinPayOutReply)},
        {"73 balance", Layout(102, {}), false, Parses(ParseBalanceReply)},
        {"74 logout", Layout(206, {}), false, Parses(ParseLogoutReply)},
    };
    for (const ParseRow &row : rows) {
        EXPECT_TRUE(row.parses(row.good)) << row.name;
        // One byte less must be refused even by the parsers that accept longer bodies. For the
        // user info it cuts into the record the head promises.
        EXPECT_FALSE(row.parses(QByteArrayView(row.good).chopped(1))) << row.name << " short";
        EXPECT_EQ(row.parses(row.good + '\0'), row.atLeast) << row.name << " over-long";
        // An empty view has no first byte, so a parser that read a result code before checking the
        // length would read outside it.
        EXPECT_FALSE(row.parses({})) << row.name << " empty";
    }
}

// Fields are given different values where possible, so that reading a neighbouring offset shows as
// a wrong number.
TEST(ServerPacketsParse, FieldsComeFromTheirOffsets)
{
    using namespace ServerPackets;
    const auto info = ParseUserInfoReply(kUserInfoReply);
    ASSERT_TRUE(info);
    // 10 to the 12th does not fit into 32 bits, so this also checks that all eight bytes are read.
    EXPECT_EQ(info->Head.BankBalance, 1000000000000);
    EXPECT_EQ(info->Head.Success, 1);
    EXPECT_EQ(info->Head.Text, "ok");
    ASSERT_EQ(info->Users.size(), 1);
    EXPECT_EQ(info->Users[0].UserId, 42);
    EXPECT_EQ(info->Users[0].Balance, 10000);
    EXPECT_EQ(info->Users[0].ClientKind, 5);
    EXPECT_EQ(info->Users[0].Text, "registered");

    const auto pin = ParsePinCodeReply(Put(Put(Layout(145, {{0, "01"}}), 1, Txt("sent")), 102, Txt("4711")));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->Text, "sent");
    EXPECT_EQ(pin->PinCode, "4711");
    EXPECT_EQ(pin->Raw.size(), 145);

    // The length byte counts bytes and not letters: in UTF-8 the five Cyrillic letters take ten.
    // The text only fills its field and is not compared below.
    const auto login = ParseUserLoginReply(
        Put(Layout(116, {{0, "01"}, {104, "2a000000"}, {108, "01"}, {112, "e8030000"}}), 1, Txt("Добро")));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->UserId, 42);
    EXPECT_EQ(login->AutoLogout, 1);
    EXPECT_EQ(login->Balance, 1000);

    const auto bill = ParseBillOrderReply(
        Layout(20, {{0, "fe"}, {4, "07000000"}, {8, "29230000"}, {12, "2a000000"}, {16, "f0490200"}}));
    ASSERT_TRUE(bill);
    // The result is a signed byte: 0xfe is -2 and not 254.
    EXPECT_EQ(bill->Result, -2);
    EXPECT_EQ(bill->ID, 7);
    EXPECT_EQ(bill->GlobalOrderID, 9001);
    EXPECT_EQ(bill->UserId, 42);
    EXPECT_EQ(bill->Balance, 150000);

    const auto pay = ParsePayOrderReply(
        Put(Layout(128, {{0, "01"}, {4, "08000000"}, {8, "29230000"}, {20, "90010000"}}), 24, Txt("limit")));
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->Allowed, 1);
    EXPECT_EQ(pay->GlobalOrderID, 9001);
    // 0x190 at offset 20 is 400, the amount the server allows, which may differ from the one asked
    // for.
    EXPECT_EQ(pay->AllowedSumm, 400);
    EXPECT_EQ(pay->Text, "limit");

    const auto result = ParsePayResultReply(
        Layout(24, {{0, "01"}, {4, "08000000"}, {12, "2a000000"}, {16, "64000000"}, {20, "00000000"}}));
    // The four bytes at offset 8 are left zero, so an ID or user read from there would show as 0.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ID, 8);
    EXPECT_EQ(result->UserId, 42);
    EXPECT_EQ(result->Balance, 100);
    EXPECT_EQ(result->Check, 0);

    const auto charge = ParseChargeReply(Layout(20, {{0, "01"}, {4, "2a000000"}, {16, "05000000"}}));
    ASSERT_TRUE(charge);
    EXPECT_EQ(charge->UserId, 42);
    EXPECT_EQ(charge->Balance, 5);

    const auto self = ParseSelfRegisterReply(Put(Layout(206, {{202, "fbffffff"}}), 1, Txt("taken")));
    ASSERT_TRUE(self);
    // A negative code over four bytes: fb ff ff ff is -5.
    EXPECT_EQ(self->ResultCode, -5);
    EXPECT_EQ(self->Text, "taken");

    const auto pinOut = ParsePinPayOutReply(Layout(
        168, {{0, "01"}, {4, "05000000"}, {8, "0a000000"}, {12, "2a000000"}, {16, "10270000"}, {24, "ffffffffffffff7f"}}));
    ASSERT_TRUE(pinOut);
    EXPECT_EQ(pinOut->GlobalOrderID, 10);
    EXPECT_EQ(pinOut->QuerySumm, 10000);
    // The largest 64-bit value shows that the PIN passes through no narrower or floating-point
    // type.
    EXPECT_EQ(pinOut->Pin, std::numeric_limits<qint64>::max());

    const auto logout = ParseLogoutReply(Put(Layout(206, {{0, "01"}}), 1, Txt("bye")));
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->Text, "bye");
}

// The number of records comes from the server and decides how much is read, so it must agree with
// the bytes that are there before it is used.
TEST(ServerPacketsParse, UserCountsFromTheServerAreCheckedBeforeUse)
{
    // The count as it stands in the packet, the records that really follow it, and whether the two
    // agree.
    struct Row {
        const char *count;
        int records;
        bool parses;
    } rows[] = {
        {"00000000", 0, true},  {"02000000", 2, true},  {"02000000", 1, false},
        {"ffffffff", 0, false}, {"ffffff7f", 1, false}, {"00000080", 0, false},
    };
    // The counts are little-endian and signed: ffffffff is -1, 00000080 the most negative value,
    // and ffffff7f is 2147483647, whose product with the 441 bytes of a record overflows 32 bits.
    // Two records make a body of 135 + 882 = 1017 bytes.
    const QByteArray head = Layout(135, {{29, "01"}});
    for (const Row &row : rows) {
        // Put works on a copy, so each row starts again from the same head.
        QByteArray body = Put(head, 131, QByteArray::fromHex(row.count));
        for (int i = 0; i < row.records; ++i)
            body += kUser;
        const auto parsed = ServerPackets::ParseUserInfoReply(body);
        EXPECT_EQ(parsed.has_value(), row.parses) << row.count << " with " << row.records;
        if (parsed) {
            EXPECT_EQ(parsed->Users.size(), row.records);
        }
    }
}

// Turning raw bytes into text and back must lose nothing, whatever the bytes are.
TEST(ServerPacketsParse, RawEventTextKeepsEveryByte)
{
    // All 256 values are present, including zero, which could end a text early, and those above
    // 127, which a text conversion could replace.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    EXPECT_EQ(ServerPackets::RawBytes(ServerPackets::RawText(all)), all);
}
