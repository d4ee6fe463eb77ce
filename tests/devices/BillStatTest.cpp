/*
 * Checks the note counter and its file: the byte layout, the validation on loading, the fallback
 * to a backup and the retry of a failed save. A save keeps a sound previous main file as the
 * backup before the new one takes its place. Loading tries the main file, then the backup, and
 * raises if neither can be used although a file exists. Counters in memory survive a failed load
 * or save, so a counted note is not lost.
 */
#include "DeviceInterfaces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BillStatFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString main() const { return dir.filePath(QStringLiteral("billstat.bin")); }
    QString bak() const { return dir.filePath(QStringLiteral("billstat.bak")); }
};

// Count 1, Sum 100, MaxCount 200, SumLimit 0: check word 0x00AD.
const char *kOneNote = "0100" "64000000" "c800" "00000000" "ad00";
// Count 7, Sum 3500, MaxCount 300, SumLimit 5000.
const char *kSevenNotes = "0700" "ac0d0000" "2c01" "88130000" "0f1f";

} // namespace

TEST_F(BillStatFile, NoFileStartsEmptyWithCapacity200)
{
    TBillStat stat(main());
    stat.Count = 5;
    stat.Sum = 9;
    stat.MaxCount = 1;
    // With no file at all the preset values are replaced by the starting ones; an unusable file,
    // by contrast, raises and leaves them alone.
    stat.Load();
    EXPECT_EQ(stat.Count, 0);
    EXPECT_EQ(stat.Sum, 0);
    EXPECT_EQ(stat.MaxCount, 200);
}

TEST_F(BillStatFile, SavesFourteenBytesAndReadsThemBack)
{
    TBillStat stat(main());
    stat.Count = 1;
    stat.Sum = 100;
    stat.MaxCount = 200;
    stat.SumLimit = 0;
    stat.Save();
    // Fourteen bytes, low byte first: count (2), sum (4), capacity (2), sum limit (4) and check
    // word (2). The check word is the XOR of the 16-bit words before it: 0x0001 ^ 0x0064 ^ 0x0000
    // ^ 0x00C8 ^ 0x0000 ^ 0x0000 = 0x00AD.
    EXPECT_EQ(ReadFile(main()), Hex(kOneNote));

    WriteFile(main(), Hex(kSevenNotes));
    auto loaded = TBillStat::Create(main());
    EXPECT_EQ(loaded->Count, 7);
    EXPECT_EQ(loaded->Sum, 3500);
    EXPECT_EQ(loaded->MaxCount, 300);
    EXPECT_EQ(loaded->SumLimit, 5000);
    loaded->Save();
    EXPECT_EQ(ReadFile(main()), Hex(kSevenNotes));
}

TEST_F(BillStatFile, UnusableMainFileFallsBackToBackup)
{
    struct Case {
        const char *what;
        QByteArray main;   // empty: no main file
    };
    QByteArray badCheck = Hex(kOneNote);
    badCheck[13] = char(0x01);
    // The check word 0x00C8 is right here, since the two 0xFFFF halves of the limit cancel out, so
    // the negative limit alone makes the file unusable.
    QByteArray negativeLimit = Hex("0000" "00000000" "c800" "ffffffff" "c800");
    const Case cases[] = {
        {"13 bytes", Hex(kOneNote).left(13)},
        {"wrong check word", badCheck},
        {"negative sum limit", negativeLimit},
        {"main file missing", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(main());
        if (!c.main.isEmpty())
            WriteFile(main(), c.main);
        WriteFile(bak(), Hex(kSevenNotes));
        TBillStat stat(main());
        stat.Load();
        EXPECT_EQ(stat.Count, 7);
        EXPECT_EQ(stat.Sum, 3500);
    }
}

TEST_F(BillStatFile, BothFilesUnusableRaisesAndKeepsCounters)
{
    QByteArray badCheck = Hex(kOneNote);
    badCheck[12] = 0;
    WriteFile(main(), badCheck);
    TBillStat stat(main());
    stat.Count = 3;
    try {
        stat.Load();
        FAIL() << "no exception";
    } catch (const EBillValidator &) {
    }
    EXPECT_EQ(stat.Count, 3);

    WriteFile(bak(), Hex(kOneNote).left(10));
    try {
        stat.Load();
        FAIL() << "no exception";
    } catch (const EBillValidator &e) {
        // The error names the file tried last, which is the backup.
        EXPECT_EQ(e.Message(), QStringLiteral("invalid stat file '") + bak() + QStringLiteral("'"));
    }
    EXPECT_THROW(TBillStat::Create(main()), EBillValidator);
}

TEST_F(BillStatFile, EverySaveRefreshesBackupFromTheSoundPreviousFile)
{
    TBillStat stat(main());
    stat.Save();
    const QByteArray empty = ReadFile(main());
    stat.AddBill(100);
    EXPECT_EQ(ReadFile(bak()), empty);
    EXPECT_EQ(ReadFile(main()), Hex(kOneNote));
    stat.AddBill(500);
    EXPECT_EQ(ReadFile(bak()), Hex(kOneNote));

    // A damaged main file is replaced but never copied over the good backup.
    WriteFile(main(), "garbage");
    // The totals come from memory, not from the damaged file: 100 + 500 + 100 = 700 for three
    // notes.
    stat.AddBill(100);
    EXPECT_EQ(ReadFile(bak()), Hex(kOneNote));
    auto reread = TBillStat::Create(main());
    EXPECT_EQ(reread->Count, 3);
    EXPECT_EQ(reread->Sum, 700);
}

TEST_F(BillStatFile, NoteThatCannotBeSavedStaysCountedAndIsSavedLater)
{
    const QString sub = dir.filePath(QStringLiteral("later"));
    TBillStat stat(sub + QStringLiteral("/billstat.bin"));
    // false tells that the file could not be written; the note counts all the same and is left for
    // SavePending() to store.
    EXPECT_FALSE(stat.AddBill(500));
    EXPECT_EQ(stat.Count, 1);
    EXPECT_EQ(stat.Sum, 500);
    EXPECT_TRUE(stat.Pending());

    ASSERT_TRUE(QDir().mkpath(sub));
    EXPECT_TRUE(stat.SavePending());
    EXPECT_FALSE(stat.Pending());
    auto reread = TBillStat::Create(stat.FileName);
    EXPECT_EQ(reread->Count, 1);
    EXPECT_EQ(reread->Sum, 500);
}

TEST(BillStat, CanAcceptNeedsRoomAndSumBelowLimit)
{
    struct Case {
        quint16 count;
        qint32 sum, limit;
        bool expected;
    } cases[] = {
        {199, 0, 0, true}, {200, 0, 0, false}, {10, 5000, 5000, false}, {10, 4999, 5000, true}, {10, 90000, 0, true},
    };
    for (const Case &c : cases) {
        // MaxCount keeps its starting value of 200, so 199 notes leave room and 200 do not. A sum
        // equal to the limit is refused, and a limit of 0 means no limit, so 90000 passes.
        TBillStat stat(QStringLiteral("/nonexistent/billstat.bin"));
        stat.Count = c.count;
        stat.Sum = c.sum;
        stat.SumLimit = c.limit;
        EXPECT_EQ(stat.CanAccept(), c.expected) << c.count << " " << c.sum << " " << c.limit;
    }
}

TEST(BillStat, NegativeSumLimitIsNotSaved)
{
    QTemporaryDir dir;
    TBillStat stat(dir.filePath(QStringLiteral("billstat.bin")));
    stat.SumLimit = -1;
    // The value is refused before a file is created, so none appears that Load would reject.
    EXPECT_THROW(stat.Save(), ERangeError);
    EXPECT_FALSE(QFile::exists(stat.FileName));
}
