#include "IniFileWriter.h"

#include "IniFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(IniFileWriter, ChangesOnlyWhatIsWrittenAndKeepsEveryOtherLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Game.ini");
    WriteFile(path, "; own comment\n[Server]\nServerIP = 1.2.3.4\n\n[Sound]\r\nvolume=5\r\n");
    TIniFileWriter ini(path);
    EXPECT_EQ(ini.ReadString("server", "serverip", "x"), "1.2.3.4");
    EXPECT_EQ(ini.ReadInteger("SERVER", "port", 5000), 5000);
    ini.WriteString("Server", "ServerIP", "1.2.3.4 "); // another line, so a change
    EXPECT_TRUE(ini.Modified());
    ini.WriteString("SERVER", "port", "7000");   // after the section's last line, before the blank
    ini.WriteString("Video", "mode", "Полный");  // a new section at the end, in Windows-1251
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ReadAll(path), "; own comment\r\n[Server]\r\nServerIP=1.2.3.4 \r\nport=7000\r\n\r\n[Sound]\r\nvolume=5\r\n"
                             "[Video]\r\nmode=\xcf\xee\xeb\xed\xfb\xe9\r\n");
    EXPECT_EQ(TMemIniFile(path).ReadString("video", "MODE", ""), "Полный");

    TIniFileWriter again(path);
    again.WriteString("sound", "VOLUME", "5");
    again.WriteString("Sound", "volume", "5");
    EXPECT_FALSE(again.Modified()) << "the same value on the same line is no change";
}

TEST(IniFileWriter, EachValueGoesToTheFileAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("updater.ini");
    TIniFileWriter::WriteValue(path, "Settings", "ResourceURL", "http://h/");
    EXPECT_EQ(ReadAll(path), "[Settings]\r\nResourceURL=http://h/\r\n");
    TIniFileWriter::WriteValue(path, "Settings", "AutoRun", "");
    EXPECT_EQ(ReadAll(path), "[Settings]\r\nResourceURL=http://h/\r\nAutoRun=\r\n");
    EXPECT_THROW(TIniFileWriter::WriteValue(dir.filePath("no/such/folder/x.ini"), "S", "k", "v"), EIniFileWriter);
}
