// The shared link values: a private file with built-in defaults.
#include "LinkSecrets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Loads twice: the first call has to create the file, the second has to read the same values back
// from it.
TEST(LinkSecrets, MissingFileIsCreatedOwnerOnlyWithTheDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tervane.keys");
    const TLinkSecrets s = TLinkSecrets::Load(path);
    EXPECT_EQ(s.FirstKey, TLinkSecrets::Defaults().FirstKey);
    // Qt on Unix reports the User bits next to the Owner bits for a file the current user owns, so
    // equality needs all four and rules out group and other access.
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser);
    const TLinkSecrets again = TLinkSecrets::Load(path);
    EXPECT_EQ(again.FallbackBlock, s.FallbackBlock);
    EXPECT_EQ(again.SessionMask, s.SessionMask);
}

TEST(LinkSecrets, FileValuesWinAndBadEntriesKeepDefaultsWithoutLeaking)
{
    // A folder name that holds the very values that must not leak.
    QTemporaryDir dir(QDir::tempPath() + "/ZZ010203300-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tervane.keys");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Link]\nFirstKey=41424344\nSecondKey=ZZ\nTokenStart=010203\nSessionMask=300\nSessionMultiplier=$0B\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QStringList log;
    const TLinkSecrets s = TLinkSecrets::Load(path, [&](const QString &l) { log.append(l); });
    const TLinkSecrets d = TLinkSecrets::Defaults();
    EXPECT_EQ(s.FirstKey, "ABCD");
    EXPECT_EQ(s.SecondKey, d.SecondKey);
    EXPECT_EQ(s.TokenStart, d.TokenStart);
    EXPECT_EQ(s.SessionMask, d.SessionMask);
    EXPECT_EQ(s.SessionMultiplier, 11);
    EXPECT_FALSE(QFile::permissions(path) & QFileDevice::ReadOther);
    EXPECT_EQ(log.size(), 4);
    for (const QString &l : log) {
        // The file's own name is random and may hold any of the values by chance.
        const QString text = QString(l).remove(path);
        EXPECT_FALSE(text.contains("ZZ") || text.contains("010203") || text.contains("300")) << l.toStdString();
    }
}
