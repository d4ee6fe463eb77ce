/*
 * Holds the drivers' wire format to literal bytes in both directions. Requests are made through a
 * rig, read back from the driver and then from the simulator, so composing and sending are checked
 * apart. Replies and count fields go straight to the protocol helpers as byte strings, without a
 * port. Each test walks a table of cases, and the loop below it holds the checks.
 */
#include "PuloonProtocol.h"
#include "PuloonRig.h"

#include <gtest/gtest.h>

using Model = TPuloonSimulator::Model;

namespace {

QByteArray Hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

} // namespace

// The frames the drivers write, as the dispenser receives them on its port.
TEST(PuloonFrame, RequestsOnTheWire)
{
    // The last byte of a frame is the XOR of those before it: 04 50 02 46 03 gives 13. The LCDM
    // rows carry a count as two decimal digits, 12 as 31 32, while the ECDM200 rows carry one byte
    // offset by 20h, 3 as 23.
    struct Case {
        Model model;
        const char *what;
        std::function<void(TDispenser &)> act;
        const char *expected; ///< empty: nothing may be written
    } cases[] = {
        {Model::LCDM2000, "status", [](TDispenser &d) { d.RequestStatus(); }, "04 50 02 46 03 13"},
        {Model::LCDM1000, "75 notes capped at 60", [](TDispenser &d) { d.DispenseOne(0, 75); },
         "04 50 02 45 36 30 03 16"},
        {Model::LCDM2000, "both cassettes", [](TDispenser &d) { d.DispenseTwo(12, 3); },
         "04 50 02 56 31 32 30 33 03 03"},
        {Model::LCDM2000, "cassette 1", [](TDispenser &d) { d.DispenseOne(1, 7); }, "04 50 02 55 30 37 03 07"},
        {Model::LCDM1000, "no second cassette to test", [](TDispenser &d) { EXPECT_EQ(d.TestDispense(1), 0); }, ""},
        {Model::ECDM200, "status", [](TDispenser &d) { d.RequestStatus(); }, "04 30 02 50 03 65"},
        {Model::ECDM200, "both cassettes", [](TDispenser &d) { d.DispenseTwo(3, 1); },
         "04 30 02 52 23 21 20 20 20 20 20 03 45"},
        {Model::ECDM200, "version", [](TDispenser &d) { d.RequestVersion(); }, "04 30 02 71 30 03 74"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case keeps Frames.first() the frame of this case.
        TPuloonRig rig(c.model);
        ASSERT_TRUE(rig.Disp);
        c.act(*rig.Disp);
        const QByteArray expected = Hex(c.expected);
        if (expected.isEmpty()) {
            // A frame sent late would still be caught, because events run for a while before the
            // list is checked.
            PumpFor(100);
            EXPECT_TRUE(rig.Sim.Frames.isEmpty());
            continue;
        }
        EXPECT_EQ(rig.Disp->GetRequest().toHex(' '), expected.toHex(' '));
        ASSERT_TRUE(WaitUntil([&] { return !rig.Sim.Frames.isEmpty(); }, 3000));
        EXPECT_EQ(rig.Sim.Frames.first().toHex(' '), expected.toHex(' '));
        // The exchange must end before the rig goes out of scope with the port still open.
        EXPECT_TRUE(rig.Settle());
    }
}

TEST(PuloonFrame, ReplyVerdicts)
{
    using puloon::TReplyCheck;
    // Ten bytes with the check byte, which is why most rows expect 10.
    const QByteArray status = Hex("01 50 02 46 30 30 00 00 03") + char(puloon::Bcc(Hex("01 50 02 46 30 30 00 00 03")));
    struct Case {
        const char *what;
        QByteArray held;
        int expected;
        // Incomplete means the bytes fit so far and more may come; Corrupted means that no further
        // byte can mend them.
        TReplyCheck verdict;
    } cases[] = {
        {"SOH only", Hex("01"), 10, TReplyCheck::Incomplete},
        {"no SOH", Hex("02"), 10, TReplyCheck::Corrupted},
        {"other device", Hex("01 30"), 10, TReplyCheck::Corrupted},
        {"no STX", Hex("01 50 03"), 10, TReplyCheck::Corrupted},
        {"unknown command", Hex("01 50 02 41"), 0, TReplyCheck::Corrupted},
        {"half", status.left(6), 10, TReplyCheck::Incomplete},
        {"whole", status, 10, TReplyCheck::Complete},
        {"bad check byte", status.left(9) + char(0x00), 10, TReplyCheck::Corrupted},
        {"too long for its command", status + char(0x00), 10, TReplyCheck::Corrupted},
    };
    for (const Case &c : cases)
        EXPECT_EQ(puloon::CheckReply(c.held, 0x50, c.expected), c.verdict) << c.what;
}

TEST(PuloonFrame, CountFieldsHoldOnlyCounts)
{
    struct Case {
        QByteArray reply;
        // Index of the first byte of the field. At 2, "0060" gives 60, while "006" has one digit
        // left and is refused.
        int pos;
        bool digits; ///< else offset
        bool ok;
        int count;
    } cases[] = {
        {"0060", 2, true, true, 60},   {"0007", 2, true, true, 7},  {"00?5", 2, true, false, 0},
        {"00 5", 2, true, false, 0},   {"006", 2, true, false, 0},  {"00", -1, true, false, 0},
        {"\x25", 0, false, true, 5},   {"\x20", 0, false, true, 0}, {"\x1F", 0, false, false, 0},
        {"", 0, false, false, 0},
    };
    for (const Case &c : cases) {
        quint8 n = 0;
        const bool ok = c.digits ? puloon::DecodeDigits(c.reply, c.pos, n) : puloon::DecodeOffset(c.reply, c.pos, n);
        EXPECT_EQ(ok, c.ok) << c.reply.toHex().constData() << " at " << c.pos;
        // A refused field has no count to compare; the 0 in those rows is a filler.
        if (ok) {
            EXPECT_EQ(n, c.count);
        }
    }
}

TEST(PuloonFrame, ErrorTexts)
{
    TPuloonRig rig(Model::LCDM1000);
    ASSERT_TRUE(rig.Disp);
    const std::pair<quint8, const char *> cases[] = {
        {1, "No answer"},       {2, "Request rejected"}, {3, "No response"},
        {4, "Response corrupted"}, {5, "Packet timeout"}, {0x20, "Ok (20h)"},
        {0x30, "Ok (30h)"},     {0x31, "Ok (31h)"},      {0x42, "Unknown error code 42h"},
        {0xAB, "Unknown error code ABh"},
    };
    // Unlisted codes are shown in two upper-case hex digits.
    for (const auto &[code, text] : cases)
        EXPECT_EQ(rig.Disp->ErrorText(code), QString::fromLatin1(text)) << int(code);
}
