/*
 * Checks the lowest layers of the CCNet protocol: building frames with their checksum, cutting
 * received bytes into frames, decoding the bill table and building the data that enables bill
 * types. A frame is 02, 03, its total length, the command or reply bytes, then a CRC with the low
 * byte first. The framer takes bytes one at a time with their arrival time, is told where each
 * read ends, and reports a frame or a drop.
 */
#include "BillCashCode.h"
#include "CCNetLink.h"

#include <gtest/gtest.h>

using namespace ccnet;

TEST(CCNetFrame, CommandFramesCarryTheirBytes)
{
    struct Case {
        quint8 command;
        QByteArray data;
        const char *hex;
    } cases[] = {
        {kReset, {}, "0203063041b3"},
        {kPoll, {}, "02030633da81"},
        {kAck, {}, "02030600c282"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuildFrame(c.command, c.data).toHex(), QByteArray(c.hex)) << int(c.command);
    // Ten bytes before the CRC and two for it make 12, the 0c in the length field.
    const QByteArray enable = BuildFrame(kEnableBillTypes, QByteArray::fromHex("000403000403"));
    EXPECT_EQ(enable.left(10).toHex(), QByteArray("02030c34000403000403"));
    EXPECT_EQ(enable.size(), 12);
    EXPECT_EQ(Crc16(enable.left(10)), quint16(quint8(enable[10]) | (quint8(enable[11]) << 8)));
    // 0x2189 is the well-known check value for these nine digits in the CRC-16 variant called
    // Kermit.
    EXPECT_EQ(Crc16(QByteArray("123456789")), 0x2189);
}

TEST(CCNetFrame, BillTableEntriesAndEnableData)
{
    QByteArray table(kBillTableReplySize, '\0');
    // Entry n starts at byte n * 5 and holds the leading number, three country letters and the
    // power of ten.
    auto put = [&](int type, const char *hex5) { table.replace(type * 5, 5, QByteArray::fromHex(hex5)); };
    put(0, "0552555302");  // 5 x 10^2, "RUS"
    put(1, "0155534403");  // 1 x 10^3, "USD"
    put(2, "0752555305");  // 700000 does not fit 16 bits
    put(3, "0652555304");  // 60000 fits
    struct Case {
        int type;
        quint16 nominal;
        const char *country;
        bool overflow;
    } cases[] = {{0, 500, "RUS", false}, {1, 1000, "USD", false}, {2, 0, "RUS", true},
                 {3, 60000, "RUS", false}, {23, 0, "", false}};
    for (const Case &c : cases) {
        bool overflow = true;
        const TCashCodeBill bill = cashcode::DecodeBillEntry(table, c.type, &overflow);
        EXPECT_EQ(bill.Nominal, c.nominal) << c.type;
        EXPECT_EQ(overflow, c.overflow) << c.type;
        if (*c.country) {
            EXPECT_EQ(bill.Country, QString::fromLatin1(c.country)) << c.type;
        }
    }
    // Bytes beyond the table never index past it.
    EXPECT_EQ(cashcode::DecodeBillEntry(table.left(7), 1).Nominal, 0);

    std::array<TCashCodeBill, kBillTypes> bills{};
    for (int t : {0, 1, 10})
        bills[size_t(t)] = {100, QStringLiteral("RUS")};
    bills[5] = {100, QStringLiteral("USD")};
    bills[6] = {0, QStringLiteral("RUS")};
    // Types 0, 1 and 10 set bits 0x001, 0x002 and 0x400, together 0x403, sent twice as three bytes
    // with the high byte first. Type 5 has another country and type 6 no value, so both stay out;
    // the letter case of the country is ignored.
    EXPECT_EQ(cashcode::EnableData(cashcode::EnableMask(bills, QStringLiteral("rus"))).toHex(),
              QByteArray("000403000403"));
    EXPECT_EQ(cashcode::EnableMask(bills, QStringLiteral("KZT")), 0u);
}

TEST(CCNetFrame, StatusNames)
{
    EXPECT_EQ(cashcode::StateName(0x41), QStringLiteral("Cassette Full"));
    EXPECT_EQ(cashcode::StateName(0x1C), QStringLiteral("Reject"));
    EXPECT_EQ(cashcode::StateName(0xFF), QStringLiteral("Unknown state"));
}

namespace {

struct Pushed {
    int frames = 0;
    int dropped = 0;
    QByteArray lastData;
};

/// Feeds reads (bytes with their arrival time) and counts what the framer gives.
Pushed Feed(TFramer &framer, const QList<QPair<QByteArray, qint64>> &reads)
{
    Pushed p;
    for (const auto &read : reads) {
        for (char c : read.first) {
            const auto r = framer.Push(quint8(c), read.second);
            if (r == TFramer::Result::Frame) {
                ++p.frames;
                p.lastData = framer.Data();
            } else if (r == TFramer::Result::Dropped) {
                ++p.dropped;
            }
        }
        framer.EndOfRead();
    }
    return p;
}

QByteArray Reply(const char *hexData)
{
    const QByteArray body = QByteArray::fromHex(hexData);
    // The length covers the whole frame, the body plus start byte, address, length and two CRC
    // bytes, so it is 1 + 5 = 6 for a one-byte reply.
    QByteArray f = QByteArray::fromHex("0203") + char(body.size() + 5) + body;
    const quint16 crc = Crc16(f);
    return f + char(crc & 0xFF) + char(crc >> 8);
}

} // namespace

TEST(CCNetFramer, CutsStreamIntoValidFrames)
{
    const QByteArray idle = Reply("14");
    QByteArray badCrc = idle;
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 1);
    // A gap of 50 ms is bridged and one of 250 ms is not. Length 5 is impossible, since the
    // smallest frame has 6 bytes. Junk and extra 02 bytes must not hide the good frame that
    // follows.
    struct Case {
        const char *what;
        QList<QPair<QByteArray, qint64>> reads;
        int frames;
        QByteArray data;
    } cases[] = {
        {"whole", {{idle, 0}}, 1, "\x14"},
        {"junk byte first", {{QByteArray("\x55") + Reply("00"), 0}}, 1, QByteArray(1, '\0')},
        {"split 50 ms", {{idle.left(2), 0}, {idle.mid(2), 50}}, 1, "\x14"},
        {"split after sync", {{QByteArray("\x55") + idle.left(1), 0}, {idle.mid(1), 5}}, 1, "\x14"},
        {"sync doubled", {{QByteArray("\x02") + idle, 0}}, 1, "\x14"},
        {"junk read ends in sync", {{QByteArray("\x02\x55\x02"), 0}, {QByteArray("\x55") + idle, 5}}, 1, "\x14"},
        {"split 250 ms", {{idle.left(2), 0}, {idle.mid(2), 250}}, 0, {}},
        {"bad crc", {{badCrc, 0}}, 0, {}},
        {"length 5", {{QByteArray::fromHex("020305aabb"), 0}}, 0, {}},
        {"two in one read", {{Reply("19") + idle, 0}}, 2, "\x14"},
        {"sync flood then frame", {{QByteArray(300, '\x02'), 0}, {idle, 1}}, 1, "\x14"},
        {"after a late frame", {{idle.left(3), 0}, {idle.mid(3) + idle, 300}}, 1, "\x14"},
    };
    for (const Case &c : cases) {
        TFramer framer;
        const Pushed p = Feed(framer, c.reads);
        EXPECT_EQ(p.frames, c.frames) << c.what;
        if (c.frames) {
            EXPECT_EQ(p.lastData, c.data) << c.what;
        }
        // The length field is one byte, so no more than 255 bytes need to be held, even after 300
        // start bytes in a row.
        EXPECT_LE(framer.Count(), 255) << c.what;
    }
}
