// The pieces of the NV200 driver that need no device: the poll-reply
// splitter, the setup layout, payout planning and its request bytes, the
// payout bookkeeping and the program queue's rules.
#include "EventWait.h"
#include "LogCapture.h"
#include "NV200SmartPayout.h"
#include "NV200ValidatorAdapter.h"
#include "SSPConstants.h"
#include "SmartPayoutDispenserAdapter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

/// A setup reply for channels of (value, currency), real value multiplier 100.
QByteArray SetupReply(const std::vector<std::pair<quint32, QByteArray>> &channels)
{
    const int n = int(channels.size());
    QByteArray d = Hex("06") + "0412" + "RUB" + Hex("010000") + char(n);
    for (const auto &c : channels)
        d.append(char(c.first > 255 ? 0 : c.first));
    d.append(QByteArray(n, char(2)));
    d += Hex("000064") + Hex("06");
    for (const auto &c : channels)
        d += c.second;
    for (const auto &c : channels)
        for (int i = 0; i < 4; ++i)
            d.append(char(c.first >> (8 * i)));
    return d;
}

TNV200SetupInfo Levels(const std::vector<std::pair<qint32, quint16>> &levels)
{
    TNV200SetupInfo setup;
    quint8 number = 1;
    for (const auto &[value, level] : levels) {
        TNV200ChannelInfo c;
        c.Number = number++;
        c.Value = value;
        c.Currency = QStringLiteral("RUB");
        c.Level = level;
        setup.Channels.push_back(c);
    }
    setup.ChannelCount = quint8(setup.Channels.size());
    setup.RealValueMultiplier = 100;
    return setup;
}

/// The device's splitter and logging, with the events it hands on kept.
class TProbeDevice : public TSSPCustomDevice {
public:
    using TSSPCustomDevice::ParsePoll;
    std::vector<std::pair<quint8, QByteArray>> Events;

protected:
    void PollEvent(quint8 code, const QByteArray &data) override { Events.push_back({code, data}); }
};

} // namespace

TEST(SSPPoll, EventsAreCutByTheirOwnRecordSizes)
{
    const struct {
        const char *name;
        const char *reply;
        std::vector<std::pair<quint8, const char *>> events;
    } cases[] = {
        {"read and credit", "ef00ee03", {{0xEF, "00"}, {0xEE, "03"}}},
        {"single bytes", "e3e8", {{0xE3, ""}, {0xE8, ""}}},
        {"dispensing, one currency", "da01e8030000525542cc", {{0xDA, "01e8030000525542"}, {0xCC, ""}}},
        {"error during payout: records, then the error byte", "b101e803000052554201eb",
         {{0xB1, "01e803000052554201"}, {0xEB, ""}}},
        {"transferred to the stacker: 7-byte records", "c90210270000525542102700005553440f",
         {{0xC9, "021027000052554210270000555344"}, {0x0F, ""}}},
        {"paid into the stacker at power-up", "ca0110270000525542e4", {{0xCA, "0110270000525542"}, {0xE4, ""}}},
        {"held in the bezel", "ce0150c30000525542", {{0xCE, "0150c30000525542"}}},
        {"incomplete payout: 11-byte records", "dc01e803000010270000525542f1",
         {{0xDC, "01e803000010270000525542"}, {0xF1, ""}}},
        {"incomplete float", "dd01e803000010270000525542", {{0xDD, "01e803000010270000525542"}}},
        {"no records", "d200eb", {{0xD2, "00"}, {0xEB, ""}}},
        {"a code without a name carries nothing", "01ef02", {{0x01, ""}, {0xEF, "02"}}},
    };
    for (const auto &c : cases) {
        const ssp::TSSPPollSplit split = ssp::SplitPollReply(QByteArray::fromHex(QByteArray(c.reply).replace(' ', "")));
        EXPECT_FALSE(split.Truncated) << c.name;
        ASSERT_EQ(split.Events.size(), c.events.size()) << c.name;
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(split.Events[i].Code, c.events[i].first) << c.name;
            EXPECT_EQ(split.Events[i].Data, QByteArray::fromHex(QByteArray(c.events[i].second).replace(' ', "")))
                << c.name;
        }
    }
}

TEST(SSPPoll, AnEventThatRunsPastTheReplyIsDroppedWithTheRestAndLogged)
{
    TLogCapture log;
    const struct {
        const char *reply;
        size_t kept;
        int at;
    } cases[] = {
        {"ef", 0, 0},                       // its one byte missing
        {"e3da", 1, 1},                     // the count byte missing
        {"ebda02e8030000525542", 1, 1},   // two records announced, one there
        {"dc01e8030000525542", 0, 0},       // a 7-byte record where 11 are due
        {"b101e8030000525542", 0, 0},       // the error byte missing
    };
    for (const auto &c : cases) {
        const QByteArray reply = QByteArray::fromHex(QByteArray(c.reply).replace(' ', ""));
        const ssp::TSSPPollSplit split = ssp::SplitPollReply(reply);
        EXPECT_TRUE(split.Truncated) << c.reply;
        EXPECT_EQ(split.Events.size(), c.kept) << c.reply;
        EXPECT_EQ(split.TruncatedAt, c.at) << c.reply;
    }
    TProbeDevice device;
    device.ParsePoll(Hex("ef00ee03da02e8030000525542"));
    ASSERT_EQ(device.Events.size(), 2u);
    EXPECT_EQ(device.LastEvent, 0xEE);
    EXPECT_EQ(device.LastEventData, 3);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[SSP] Poll reply cut short: event POLL_DISPENSING ($DA)")) == 1; }, 2000));
    EXPECT_EQ(log.Count(QStringLiteral("Changed poll state to POLL_READ_NOTE ($EF), Data: $00")), 1);
}

TEST(SSPPoll, StateIsRecordedAndLoggedOnChangeButNeverAsDisabled)
{
    TLogCapture log;
    TProbeDevice device;
    device.ParsePoll(Hex("e3e8"));
    EXPECT_EQ(device.LastEvent, 0xE3) << "a following POLL_DISABLED leaves the cashbox state";
    for (int i = 0; i < 10; ++i)
        device.ParsePoll(Hex("e3"));
    device.ParsePoll(Hex("e8"));
    EXPECT_EQ(device.LastEvent, 0xE3);
    device.ParsePoll({});
    EXPECT_EQ(device.LastEvent, 0);
    EXPECT_EQ(device.LastEventData, 0);
    PumpFor(50);
    EXPECT_EQ(log.Count(QStringLiteral("POLL_CASHBOX_REMOVED")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("POLL_DISABLED")), 0);
}

TEST(NV200Setup, LayoutIsReadAndBadLengthsAreRefused)
{
    const QByteArray four = SetupReply({{10, "RUB"}, {50, "RUB"}, {100, "RUB"}, {5000, "EUR"}});
    ASSERT_EQ(four.size(), 52);
    TNV200SetupInfo setup;
    ASSERT_TRUE(setup.Parse(four));
    EXPECT_EQ(setup.UnitType, 6);
    EXPECT_EQ(setup.Firmware, QStringLiteral("0412"));
    EXPECT_EQ(setup.Country, QStringLiteral("RUB"));
    EXPECT_EQ(setup.ValueMultiplier, 1);
    EXPECT_EQ(setup.RealValueMultiplier, 100);
    EXPECT_EQ(setup.ProtocolVersion, 6);
    ASSERT_EQ(setup.Channels.size(), 4u);
    EXPECT_EQ(setup.Channels[3].Number, 4);
    EXPECT_EQ(setup.Channels[3].Value, 5000);
    EXPECT_EQ(setup.Channels[3].Currency, QStringLiteral("EUR"));
    EXPECT_EQ(setup.Channels[2].Security, 2);

    QString why;
    TNV200SetupInfo kept = setup;
    for (const QByteArray &bad : {four.left(51), four + '\0', four.left(11), QByteArray()}) {
        EXPECT_FALSE(kept.Parse(bad, &why)) << bad.size();
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(kept.Channels.size(), 4u) << "a refused reply changes nothing";
    }
    QByteArray huge = SetupReply({{10, "RUB"}});
    huge[16 + 5] = char(0xFF);
    huge[16 + 8] = char(0xFF);
    EXPECT_FALSE(kept.Parse(huge, &why)) << "a value beyond 31 bits";
}

TEST(NV200Payout, PlanAndRequestBytes)
{
    TxPayoutList plan;
    EXPECT_EQ(TNV200Device::PlanPayout(Levels({{100, 3}, {500, 1}, {1000, 0}}), 900, plan), 100);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].Value, 500);
    EXPECT_EQ(plan[0].Count, 1);
    EXPECT_EQ(plan[1].Value, 100);
    EXPECT_EQ(plan[1].Count, 3);
    // Worked out by hand: 2 lines; 1 x 50000 hundredths "RUB"; 3 x 10000 hundredths "RUB"; pay for real.
    EXPECT_EQ(TNV200Device::PayoutRequestData(plan).toHex(' '),
              QByteArray("02 01 00 50 c3 00 00 52 55 42 03 00 10 27 00 00 52 55 42 58"));

    EXPECT_EQ(TNV200Device::PlanPayout(Levels({{100, 3}}), 0, plan), 0);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(TNV200Device::PlanPayout(Levels({{100, 0}, {500, 0}}), 700, plan), 700);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(TNV200Device::MinAvailableValue(Levels({{50, 2}, {100, 0}})), 50);
    EXPECT_EQ(TNV200Device::MinAvailableValue(Levels({{50, 0}, {100, 0}})), 0);

    TPayoutIntermediateData data;
    data.Start({});
    EXPECT_THROW(data.Start({}), ESSPDevice);
    EXPECT_EQ(data.Advance(100), 100);
    EXPECT_EQ(data.Advance(100), 0) << "a repeated total moves nothing";
    EXPECT_EQ(data.Advance(200), 100);
    data.Finish();
    EXPECT_FALSE(data.IsActive());
}

TEST(NV200Payout, AdapterRefusesWhatItCannotStart)
{
    TLogCapture log;
    TSmartPayoutDispenserAdatper dispenser(nullptr);
    int amount = 1500;
    EXPECT_EQ(dispenser.CanDispense(amount), cdNotReady) << "closed";
    EXPECT_EQ(amount, 1500);
    EXPECT_EQ(dispenser.GetCassetteCount(), 2);
    EXPECT_EQ(dispenser.GetLastCassetteIndex(), 1);
    EXPECT_EQ(dispenser.GetTotalCapacity(), 80);
    EXPECT_TRUE(dispenser.HasTotalCapacity());
    EXPECT_FALSE(dispenser.GetCassette(2));
    EXPECT_FALSE(dispenser.GetCassette(200)) << "out of range, refused";
    EXPECT_THROW(dispenser.SetCassette(3, 100, 1), EDispenser);
    EXPECT_EQ(dispenser.Dispense(0), -1);
    dispenser.Block();
    EXPECT_EQ(dispenser.Dispense(100), -3);
    EXPECT_TRUE(dispenser.Device->PayoutMode) << "a dispenser role puts the device into payout mode";
}

TEST(NV200Programs, QueueSkipsAProgramAlreadyLastInLine)
{
    TLogCapture log;
    TNV200Device device;
    EXPECT_TRUE(device.RunProgram(TNV200Device::prGetInfo));
    EXPECT_FALSE(device.RunProgram(TNV200Device::prGetInfo));
    EXPECT_TRUE(device.RunProgram(TNV200Device::prEnable));
    EXPECT_TRUE(device.RunProgram(TNV200Device::prGetInfo));
    EXPECT_TRUE(device.RunProgram(TNV200Device::prPayout, 100));
    EXPECT_TRUE(device.RunProgram(TNV200Device::prPayout, 100)) << "payouts are never skipped";
    EXPECT_TRUE(device.RunProgram(TNV200Device::prInit));
    EXPECT_TRUE(device.RunProgram(TNV200Device::prInit));
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[NV200 Device] Ignore call execute program GET_INFO cause same program is in the tail of queue")) == 1; }, 2000));
    EXPECT_EQ(TNV200Device::ProgramName(0x99), QStringLiteral("Unknown program $0099"));
    // Before INIT has ended, switching acceptance changes nothing.
    device.SetEnabled(true);
    EXPECT_FALSE(device.GetEnabled());
}

TEST(NV200Validator, IdentificationText)
{
    TLogCapture log;
    QTemporaryDir dir;
    TNV200ValidatorAdapter validator(std::make_unique<TBillStat>(dir.filePath(QStringLiteral("billstat.bin"))));
    validator.Device->Setup.Firmware = QStringLiteral("0412");
    validator.Device->SerialNumber = 5000;
    EXPECT_EQ(validator.GetIdentificationText(),
              QStringLiteral("PartNumber:   0412\nSerialNumber: 5000\nAsset Number: 00000000001388"));
    EXPECT_EQ(validator.GetModelName(), QStringLiteral("ITL NV200"));
    EXPECT_EQ(validator.GetCurrency(), QStringLiteral("RUB"));
}
