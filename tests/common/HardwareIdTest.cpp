/*
 * Checks how disk identity data, network addresses and machine strings are decoded and then packed
 * into one fixed-size binary record. A small builder composes raw IDENTIFY blocks, which go either
 * straight to the decoder or into a fake platform that the code under test reads in place of the
 * machine. That fake belongs to a single test and must be filled before the call that reads it.
 * Record checks work on byte offsets, where a text is a length byte, its characters and zero
 * padding.
 */
#include "CompExtraInfo.h"
#include "Exceptions.h"
#include "FakePlatform.h"
#include "hwid_impl.h"
#include "macunit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using platform::ScopedFakePlatform;

namespace {
// IDENTIFY data as a drive sends it: little-endian words, texts two characters
// a word with the first in the high byte.
class IdentifyFixture {
public:
    // Starts from all zeros, so a word that a test leaves unset reads as 0.
    IdentifyFixture() : data(kIdentifyDataSize, '\0') {}
    // Returning the object allows chained calls; a later call on the same word replaces the
    // earlier value, which is how tests vary a copy of a ready disk.
    IdentifyFixture &Word(int index, quint16 value)
    {
        qToLittleEndian(value, data.data() + 2 * index);
        return *this;
    }
    IdentifyFixture &Text(int first, int last, const QByteArray &text)
    {
        // Pads with blanks or cuts to the exact width of the field: words 10 to 19 hold 20
        // characters. Without the cut flag a longer text would keep its full length.
        QByteArray padded = text.leftJustified((last - first + 1) * 2, ' ', true);
        // "WD" becomes the word 0x5744 and is stored as the bytes 44 57, so the raw data shows
        // each pair swapped. The quint8 casts stop characters above 0x7F from spreading their sign
        // bit over the other half.
        for (int w = first; w <= last; ++w)
            Word(w, quint16(quint8(padded[2 * (w - first)]) << 8 | quint8(padded[2 * (w - first) + 1])));
        return *this;
    }
    QByteArray data;
};

IdentifyFixture SataDisk()
{
    // Words 100 to 101 give 0x74706DB0 sectors, words 60 to 61 only 0x0FFFFFFF. Bit 10 of word 83
    // makes the decoder take the larger count, so the two must differ for the tests to tell which
    // was used.
    IdentifyFixture f;
    f.Word(0, 0x0040)
        .Text(10, 19, "    WD-WCC4N1234567")
        .Text(23, 26, "82.00A82")
        .Text(27, 46, "WDC WD10EZEX-08WN4A0")
        .Word(21, 16)
        .Word(60, 0xFFFF)
        .Word(61, 0x0FFF)
        .Word(83, 1 << 10)
        .Word(100, 0x6DB0)
        .Word(101, 0x7470)
        .Word(102, 0x0000)
        .Word(103, 0x0000);
    return f;
}

QString ShortTextAt(const QByteArray &record, ExtraInfo::Field f)
{
    // The cast keeps a length byte above 127 from turning negative.
    const int len = quint8(record[f.offset]);
    return QString::fromLatin1(record.mid(f.offset + 1, len));
}

// The field holds its text and nothing but zeros after it.
void ExpectField(const QByteArray &record, ExtraInfo::Field f, const QString &text)
{
    EXPECT_EQ(ShortTextAt(record, f), text) << "field at " << f.offset;
    // Takes the maxLen bytes behind the length byte, less the text, so leftovers of a longer text
    // would show up here.
    const QByteArray rest = record.mid(f.offset + 1 + text.size(), f.maxLen - text.size());
    EXPECT_EQ(rest, QByteArray(f.maxLen - text.size(), '\0')) << "field at " << f.offset;
}
} // namespace

TEST(HardwareId, DecodesIdentifyData)
{
    tresults_dv r;
    // Drive number 3 splits into controller 3 / 2 = 1 and drive 3 % 2 = 1; number 0 below gives 0
    // and 0.
    ASSERT_TRUE(DecodeIdentify(3, SataDisk().data, r));
    EXPECT_EQ(r.SerialNumber, "    WD-WCC4N1234567"); // blanks on the left stay, on the right go
    EXPECT_EQ(r.Model, "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(r.Revision, "82.00A82");
    EXPECT_EQ(r.Controller, 1);
    EXPECT_EQ(r.Drive, 1);
    // Word 21 counts 512-byte sectors: 16 of them make 8192 bytes.
    EXPECT_EQ(r.BufferSize, 16 * 512);
    EXPECT_EQ(r.DriveType, "Fixed");
    // 48-bit count wins over the smaller 28-bit one in words 60-61.
    EXPECT_EQ(r.Size, qint64(0x74706DB0) * 512);

    IdentifyFixture big = SataDisk();
    // Word 102 adds bits 32 to 47 of the count, so a 1 there is worth 4294967296 sectors; a
    // decoder that stopped at 32 bits would see just 0x6DB0.
    big.Word(101, 0).Word(102, 0x0001).Word(103, 0x0000);
    ASSERT_TRUE(DecodeIdentify(0, big.data, r));
    EXPECT_EQ(r.Size, (qint64(0x100000000LL) + 0x6DB0) * 512);

    IdentifyFixture old = SataDisk();
    // With bit 10 of word 83 clear, the size comes from words 60 and 61, low word first: 268435455
    // sectors.
    old.Word(83, 0);
    ASSERT_TRUE(DecodeIdentify(0, old.data, r));
    EXPECT_EQ(r.Size, (qint64(0x0FFF) * 65536 + 0xFFFF) * 512);
    EXPECT_EQ(r.Controller, 0);
    EXPECT_EQ(r.Drive, 0);

    // The block must have the exact length; one byte less or more is refused.
    EXPECT_FALSE(DecodeIdentify(0, SataDisk().data.left(511), r));
    EXPECT_FALSE(DecodeIdentify(0, SataDisk().data + '\0', r));
}

TEST(HardwareId, DriveTypesAndTextEdges)
{
    // Bit 7 means removable and is tested ahead of bit 6, so 0x00C0 with both set is still
    // removable. 0x8500 has neither bit and gives "Unknown".
    const struct {
        quint16 config;
        const char *type;
    } types[] = {{0x0080, "Removable"}, {0x00C0, "Removable"}, {0x0040, "Fixed"}, {0x0000, "Unknown"}, {0x8500, "Unknown"}};
    for (const auto &t : types) {
        tresults_dv r;
        ASSERT_TRUE(DecodeIdentify(0, IdentifyFixture().Word(0, t.config).data, r));
        EXPECT_EQ(r.DriveType, t.type) << t.config;
    }

    // Rows with a zero byte pass an explicit length, since QByteArray would otherwise end the
    // literal at that zero.
    const struct {
        QByteArray raw; // serial field bytes as characters
        const char *serial;
    } texts[] = {
        {"                    ", " "},                   // the first character always stays
        {"AB12\t\r\n\v\f         ", "AB12"},          // every C white-space character
        {QByteArray("XY\0Z  ", 6), "XY"},            // ends at a zero byte
        {QByteArray("\0ABC", 4), ""},
        {"SER\xA0  ", "SER\u00A0"},                    // not white space in the C locale
    };
    for (const auto &t : texts) {
        tresults_dv r;
        ASSERT_TRUE(DecodeIdentify(0, IdentifyFixture().Text(10, 19, t.raw).data, r));
        // The serial is read as Latin-1, so byte 0xA0 becomes U+00A0, while the expected literal
        // is UTF-8 and has to be decoded first.
        EXPECT_EQ(r.SerialNumber.toStdU16String(), QString::fromUtf8(t.serial).toStdU16String());
    }
}

TEST(HardwareId, ReadPhysicalDrivesKeepsAnsweringDrivesInOrder)
{
    ScopedFakePlatform s;
    tresults_array_dv drives;
    EXPECT_FALSE(ReadPhysicalDrives(drives));
    EXPECT_TRUE(drives.isEmpty());

    IdentifyFixture second = SataDisk();
    second.Text(10, 19, "S2");
    // Drive 1 answers with a block of the wrong length and is skipped. Drive 16 has good data but
    // lies outside the scanned numbers. A position in the result is therefore not the drive
    // number: entry 1 is drive 2, hence controller 1, drive 0.
    s.fake.drives = {{0, SataDisk().data}, {1, QByteArray(100, 'x')}, {2, second.data}, {16, SataDisk().data}};
    ASSERT_TRUE(ReadPhysicalDrives(drives));
    ASSERT_EQ(drives.size(), 2);
    EXPECT_EQ(drives[0].SerialNumber, "    WD-WCC4N1234567");
    EXPECT_EQ(drives[1].SerialNumber, "S2");
    EXPECT_EQ(drives[1].Controller, 1);
    EXPECT_EQ(drives[1].Drive, 0);
}

TEST(HardwareId, MacAddressByIndex)
{
    ScopedFakePlatform s;
    EXPECT_EQ(GetMACAddress(0), "mac not found");
    // Filled after a first lookup has failed, so the next call must ask the platform again.
    s.fake.macs = {"00-1A-2B-3C-4D-5E"};
    const struct {
        int index;
        const char *mac;
    } cases[] = {{0, "00-1A-2B-3C-4D-5E"}, {1, "mac not found"}, {254, "mac not found"}};
    for (const auto &c : cases)
        EXPECT_EQ(GetMACAddress(c.index), c.mac) << c.index;
    // Valid indexes run from 0 to 254. Inside that range a missing adapter yields a text, outside
    // it an exception.
    EXPECT_THROW(GetMACAddress(-1), ERangeError);
    EXPECT_THROW(GetMACAddress(255), ERangeError);
    EXPECT_EQ(GetAdapterMAC(0), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(GetAdapterMAC(7), "mac not found");
}

TEST(ExtraInfo, RecordLayout)
{
    ScopedFakePlatform s;
    QTemporaryDir programFiles;
    const QDateTime stamp(QDate(2024, 3, 15), QTime(14, 37, 58));
    const timespec times[2] = {{stamp.toSecsSinceEpoch(), 0}, {stamp.toSecsSinceEpoch(), 0}};
    // Sets the folder's access and modification times, because the record stores a time stamp
    // taken from this folder.
    ASSERT_EQ(::utimensat(AT_FDCWD, programFiles.path().toLocal8Bit().constData(), times, 0), 0);
    s.fake.volumeSerial = 0x1B4E28BA;
    s.fake.specialFolders = {{int(platform::SpecialFolder::ProgramFiles), programFiles.path()}};
    s.fake.macs = {"00-1A-2B-3C-4D-5E", "52:54:00:12:34:56", "A4-5E-60-0B-1C-FF"};
    IdentifyFixture second = SataDisk();
    second.Text(10, 19, "0123456789ABCDEFGHIJ");
    s.fake.drives = {{0, SataDisk().data}, {1, second.data}};
    s.fake.mediaSerials = {"  media-one ", "X"};
    s.fake.dmi = {QString(40, u'B'), "SYS-SERIAL", "4C4C4544-0042-3510-8057-B4C04F593432", "BOARD-9"};

    TExtraInfoExtractor x;
    EXPECT_EQ(x.Record(), QByteArray(ExtraInfo::RecordSize, '\0'));
    x.Extract();
    const QByteArray r = x.Record();
    // Stops the test on a wrong size, as the reads below use fixed offsets into the buffer.
    ASSERT_EQ(r.size(), 574);

    EXPECT_EQ(qFromLittleEndian<quint32>(r.constData() + 0), 0x1B4E28BAu);
    const quint32 dos = qFromLittleEndian<quint32>(r.constData() + 55);
    // The high half holds the date: 44 << 9 | 3 << 5 | 15 = 0x586F.
    EXPECT_EQ(dos >> 16, quint32((2024 - 1980) << 9 | 3 << 5 | 15));
    // Seconds are kept in units of two, so 58 is stored as 29.
    EXPECT_EQ(dos & 0xFFFF, quint32(14 << 11 | 37 << 5 | 29));
    ExpectField(r, ExtraInfo::NetbiosMac1, "00-1A-2B-3C-4D-5E");
    ExpectField(r, ExtraInfo::NetbiosMac2, "52:54:00:12:34:56");
    ExpectField(r, ExtraInfo::WmiMac1, "00-1A-2B-3C-4D-5E");
    ExpectField(r, ExtraInfo::WmiMac2, "52-54-00-12-34-56"); // colons become hyphens
    ExpectField(r, ExtraInfo::DiskSerial1, "    WD-WCC4N1234567");
    ExpectField(r, ExtraInfo::DiskSerial2, "0123456789ABCDEFGHIJ");
    ExpectField(r, ExtraInfo::MediaSerial1, "  media-one "); // as the disk gives it
    ExpectField(r, ExtraInfo::MediaSerial2, "X");
    ExpectField(r, ExtraInfo::BiosCaption, QString(30, u'B')); // cut to its field
    ExpectField(r, ExtraInfo::BiosSerial, "SYS-SERIAL");
    ExpectField(r, ExtraInfo::ProductUuid, "4C4C4544-0042-3510-8057-B4C04F593432");
    ExpectField(r, ExtraInfo::BoardSerial, "BOARD-9");
    // The server link's fields stay zero.
    EXPECT_EQ(r.mid(4, 51), QByteArray(51, '\0'));
    // 477 + 97 = 574, so this reaches the last byte; the block before it fills the gap between the
    // volume serial and the time stamp at 55.
    EXPECT_EQ(r.mid(477, 97), QByteArray(97, '\0'));

    x.Clear();
    EXPECT_EQ(x.Record(), QByteArray(574, '\0'));
}

TEST(ExtraInfo, NothingReadableLeavesZeros)
{
    ScopedFakePlatform s;
    s.fake.macs = {"00-1A-2B-3C-4D-5E"};
    TExtraInfoExtractor x;
    x.Extract();
    // One adapter is the sole input, and it fills two fields; each failed lookup has to leave its
    // bytes at zero.
    QByteArray expected(574, '\0');
    ExtraInfo::PutText(expected, ExtraInfo::NetbiosMac1, "00-1A-2B-3C-4D-5E");
    ExtraInfo::PutText(expected, ExtraInfo::WmiMac1, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(x.Record().toHex(), expected.toHex());
}

TEST(ExtraInfo, DosDateTime)
{
    // The year has 7 bits counted from 1980, so 2107 is the last one that fits. Dates outside that
    // span and invalid ones give 0.
    const struct {
        QDateTime t;
        quint32 dos;
    } cases[] = {
        {QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0)), 0x00210000u},
        {QDateTime(QDate(2107, 12, 31), QTime(23, 59, 59)), 0xFF9FBF7Du},
        {QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)), 0},
        {QDateTime(QDate(2108, 1, 1), QTime(0, 0, 0)), 0},
        {QDateTime(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtraInfo::DosDateTime(c.t), c.dos) << c.t.toString().toStdString();
}
