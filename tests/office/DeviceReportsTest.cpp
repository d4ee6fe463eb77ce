// The fill-level alert rules and the byte layouts of the alert and device
// status reports.
#include "../devices/DeviceTestDoubles.h"
#include "DeviceReports.h"
#include "Exceptions.h"
#include "ServerPackets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns fixed values so that each field of the report can be recognised. The state is wider than
// the byte it has in the report and is public, so a test can set one that does not fit.
class ReportValidator : public TStubValidator {
public:
    using TStubValidator::TStubValidator;
    // The line break is deliberate: the report must join the lines with a semicolon.
    QString GetIdentificationText() override { return QStringLiteral("SM-RU1353\nS/N 41A0123"); }
    bool GetEnabled() override { return true; }
    quint16 GetState() override { return state; }
    quint8 GetSubState() override { return 0x1C; }
    quint16 state = 0x19;
};

class ReportDispenser : public TStubDispenser {
public:
    using TStubDispenser::TStubDispenser;
    QString GetVersionText() override { return QStringLiteral("LCDM-2000\nV1.2"); }
};

// Copied byte by byte because the doubles lie at odd offsets such as 51, where reading through a
// pointer cast would be undefined.
double DoubleAt(const QByteArray &b, int at)
{
    double d = 0;
    std::memcpy(&d, b.constData() + at, sizeof d);
    return d;
}

} // namespace

TEST(FillAlerts, CashboxAndDispenserRules)
{
    struct Case {
        const char *name;
        std::optional<TFillAlert> got;
        int kind; // -1: no alert
        const char *text;
    };
    using namespace FillAlerts;
    // A cash box is near its limit when count plus margin reaches it: 195 + 5 = 200 notes, or
    // 45000 + 5000 = 50000 roubles. A value limit of 0 switches that rule off, so 19000 roubles
    // raise nothing in the first case. For the dispenser, 3 notes are below the 5 asked for and
    // 900 roubles below 1000; empty wins over almost empty.
    const QList<Case> cases = {
        {"10 free places, no margin", Cashbox(190, 200, 19000, 0, 0, 0), -1, ""},
        {"full by notes", Cashbox(200, 200, 20000, 0, 0, 0), 1, "Kupjuropriemnik perepolnen: 200 kupjur, 20000 rub."},
        {"full by value", Cashbox(10, 200, 50000, 50000, 0, 0), 1, "Kupjuropriemnik perepolnen: 10 kupjur, 50000 rub."},
        {"near by notes", Cashbox(195, 200, 100, 0, 5, 0), 0, "Kupjuropriemnik blizok k limitu 195 kupjur (limit 200 kupjur)."},
        {"near by value", Cashbox(10, 200, 45000, 50000, 0, 5000), 0,
         "Kupjuropriemnik blizok k limitu 45000 rub. (limit 50000 rub.)."},
        {"dispenser with room", Dispenser(100, 10000, 5, 0), -1, ""},
        {"dispenser almost empty", Dispenser(3, 300, 5, 0), 2, "Dispenser pochti pust. Ostalos' 3 kupjur, 300 rub."},
        {"dispenser low on money", Dispenser(50, 900, 0, 1000), 2, "Dispenser pochti pust. Ostalos' 50 kupjur, 900 rub."},
        {"dispenser empty", Dispenser(0, 0, 5, 0), 3, "Dispenser pust."},
    };
    for (const Case &c : cases) {
        if (c.kind < 0) {
            EXPECT_FALSE(c.got) << c.name;
            continue;
        }
        // Stops the test here, since the next lines read through the optional.
        ASSERT_TRUE(c.got) << c.name;
        EXPECT_EQ(c.got->Kind, c.kind) << c.name;
        EXPECT_EQ(c.got->Text, QString::fromLatin1(c.text)) << c.name;
    }
}

TEST(DeviceReports, AlertRecordLayout)
{
    TAlertRecord a;
    a.TerminalNumber = 17;
    a.Kind = AlertKind::DispenserAlmostEmpty;
    a.Text = QStringLiteral("Dispenser pust.");
    a.IncassationId = 12;
    a.Phone = QStringLiteral("+79001234567");
    const QByteArray b = a.Bytes();
    // The text has a length byte and 200 characters from 16, ending at 217. The number follows at
    // 220, the phone takes 21 bytes from 224, and three filler bytes bring 245 to 248.
    ASSERT_EQ(b.size(), 248);
    TPacketReader r(b);
    EXPECT_EQ(r.I32(0), 17);
    EXPECT_EQ(r.U8(4), 2);
    EXPECT_EQ(r.ShortString(16, 200), "Dispenser pust.");
    EXPECT_EQ(r.I32(220), 12);
    EXPECT_EQ(r.ShortString(224, 20), "+79001234567");
    EXPECT_EQ(b.mid(5, 11), QByteArray(11, '\0'));
    EXPECT_EQ(b.mid(245), QByteArray(3, '\0'));
    // A negative terminal number is refused when the bytes are built, not when the field is set.
    a.TerminalNumber = -1;
    EXPECT_THROW(a.Bytes(), ERangeError);
}

TEST(DeviceReports, StatusRecordLayoutAndAbsentDevices)
{
    // The path does not exist, so the counters come only from the values set below.
    ReportValidator v(std::make_unique<TBillStat>(QStringLiteral("/nonexistent/billstat.bin")));
    v.Stat->Count = 37;
    v.Stat->Sum = 12300;
    v.Stat->SumLimit = 500000;
    ReportDispenser d(nullptr, 2);
    // Six counters are set but only the first five reach the report, which is why c0 and c1 below
    // have five entries.
    d.GetCassette(0)->SetCounters(100, 500, 40, 38, 2, 0);
    d.GetCassette(1)->SetCounters(1000, 200, 5, 5, 0, 0);
    // Gives each kind its own date, so a swapped date shows: 0 is the validator's, 1 and 2 are
    // those of the cassettes.
    const auto dates = [](quint8 kind) { return 46000.25 + kind; };

    const QByteArray b = DeviceStatusRecord::Build(&v, &d, dates);
    ASSERT_EQ(b.size(), 305);
    TPacketReader r(b);
    EXPECT_EQ(r.ShortString(4, 30), "SM-RU1353;S/N 41A0123");
    EXPECT_EQ(r.I32(35), 37);
    EXPECT_EQ(r.I32(39), 12300);
    EXPECT_EQ(r.I32(43), 200);
    EXPECT_EQ(r.I32(47), 500000);
    EXPECT_EQ(DoubleAt(b, 51), 46000.25);
    EXPECT_EQ(r.U8(59), 1);
    // The state goes into the high byte and the sub-state into the low one: 0x19 and 0x1C give
    // 0x191C.
    EXPECT_EQ(r.U16(60), 0x191C);
    EXPECT_EQ(r.ShortString(62, 30), "LCDM-2000;V1.2");
    EXPECT_EQ(r.I32(93), 2);
    const int c0[] = {100, 500, 40, 38, 2};
    const int c1[] = {1000, 200, 5, 5, 0};
    // A cassette takes 28 bytes, five 4-byte counters and an 8-byte date. The first starts at 97
    // with its date at 117, the second at 125 with its date at 145, ending at 153.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.I32(97 + 4 * i), c0[i]);
        EXPECT_EQ(r.I32(125 + 4 * i), c1[i]);
    }
    EXPECT_EQ(DoubleAt(b, 117), 46001.25);
    EXPECT_EQ(DoubleAt(b, 145), 46002.25);
    // Everything after the second cassette is zero, including the last 8 bytes, which stay empty
    // until the sending time is set.
    EXPECT_EQ(b.mid(153), QByteArray(152, '\0'));

    QByteArray stamped = b;
    DeviceStatusRecord::SetSendingTime(stamped, 46010.5);
    EXPECT_EQ(DoubleAt(stamped, 297), 46010.5);
    EXPECT_EQ(stamped.left(297), b.left(297));

    EXPECT_EQ(DeviceStatusRecord::Build(nullptr, nullptr, dates), QByteArray(305, '\0'));
    // Without a validator its part, the first 62 bytes, is zero and the dispenser's part keeps its
    // place.
    EXPECT_EQ(DeviceStatusRecord::Build(nullptr, &d, dates).mid(0, 62), QByteArray(62, '\0'));
    // 0x100 needs nine bits, so it must be refused rather than cut down to a valid-looking 0.
    v.state = 0x100;
    EXPECT_THROW(DeviceStatusRecord::Build(&v, nullptr, dates), ERangeError);
}
