#include "IniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(IniFile, FindsSectionsAndKeysWithoutCase)
{
    const auto ini = TMemIniFile::FromBytes("; comment\nignored=1\n[Server]\n  ServerIP =  10.0.0.1 \nempty=\n[server]\nport=1\n");
    EXPECT_EQ(ini.ReadString("SERVER", "serverip", "x"), "10.0.0.1");
    EXPECT_EQ(ini.ReadString("Server", "empty", "x"), "");
    EXPECT_EQ(ini.ReadString("Server", "absent", "x"), "x");
    EXPECT_EQ(ini.ReadInteger("Server", "port", 5), 5); // first matching section wins
    // Keys ahead of the first section can't be reached, even with an empty section name.
    EXPECT_EQ(ini.ReadString("", "ignored", "d"), "d");
}

TEST(IniFile, IntegerForms)
{
    // Hex values may fill all 32 bits, so $FFFFFFFF wraps to -1, while decimal 2147483648
    // overflows and gives the default.
    struct Case { const char *text; int expected; } cases[] = {
        {"5000", 5000}, {"0x1388", 5000}, {"$1388", 5000}, {"x10", 16}, {"  -12", -12}, {"+7", 7},
        {"12a", 99}, {"1 2", 99}, {"yes", 99}, {"0x", 99}, {"", 99}, {"2147483648", 99}, {"-2147483648", INT_MIN},
        {"$FFFFFFFF", -1}, {"-$80000000", INT_MIN}, {"-x1", -1}, {"$", 99}, {"-", 99}, {"0x-1", 99},
    };
    for (const auto &c : cases) {
        const auto ini = TMemIniFile::FromBytes(QByteArray("[s]\nk=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("s", "k", 99), c.expected) << c.text;
    }
}

TEST(IniFile, OversizedIntegersAreToldApart)
{
    for (const char *text : {"99999999999", "2147483648", "-2147483649", "$100000000", "0x1FFFFFFFF", " +4294967296"})
        EXPECT_TRUE(TMemIniFile::IsOversizedInteger(text)) << text;
    for (const char *text : {"2147483647", "-2147483648", "$FFFFFFFF", "99999999999x", "abc", "", "-", "12 "})
        EXPECT_FALSE(TMemIniFile::IsOversizedInteger(text)) << text;
}

TEST(IniFile, Utf8ByteOrderMarkIsNoPartOfTheFirstLine)
{
    const auto ini = TMemIniFile::FromBytes("\xEF\xBB\xBF[Server]\nServerIP=10.0.0.2\nName=\xD0\x9A\xD0\xB0\n");
    EXPECT_EQ(ini.Sections(), QStringList({"Server"}));
    EXPECT_EQ(ini.ReadString("Server", "ServerIP", "x"), "10.0.0.2");
    EXPECT_EQ(ini.ReadString("Server", "Name", "x"), QStringLiteral("Ка")); // the rest is UTF-8 too
    // Without the mark the bytes stay Windows-1251.
    EXPECT_EQ(TMemIniFile::FromBytes("[s]\nk=\xCA\xE0").ReadString("s", "k", ""), QStringLiteral("Ка"));
}

TEST(IniFile, SectionLinesKeepTheirStoredForm)
{
    // CR LF, bare LF and bare CR all end a line; comments inside a section are skipped.
    const auto ini = TMemIniFile::FromBytes("[ PrintHeader ]\r\n  Shop  =  No. 5 \r\n; note\r  plain line  \n\n=x\r[Other]\nk=1");
    EXPECT_EQ(ini.ReadSectionValues("printheader"), QStringList({"Shop=No. 5", "plain line", "=x"}));
    // A line without "=" is no key and is left out; "=x" counts as a key with an empty name.
    EXPECT_EQ(ini.ReadSection("PrintHeader"), QStringList({"Shop", ""}));
    EXPECT_EQ(ini.ReadInteger("other", "K", 0), 1);
    EXPECT_TRUE(ini.ReadSectionValues("absent").isEmpty());
}

TEST(IniFile, MissingFileReadsEmpty)
{
    QTemporaryDir dir;
    TMemIniFile ini(dir.filePath("absent.ini"));
    EXPECT_FALSE(ini.SectionExists("Options"));
    EXPECT_TRUE(ini.ReadBool("Options", "x", true));
}
