// The game launcher against the test HTTP server: the installation list, the
// files it names, Game.ini, the desktop starter, and a stand-in game (a shell
// script) that records how it was started.
#include "LauncherUnit.h"

#include "DayLogProbe.h"
#include "EventWait.h"
#include "FakePlatform.h"
#include "MiscFunc.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Writes what it was given beside itself; stays up when GAME_STAYS is set.
const QByteArray kGameScript = "#!/bin/sh\n"
                               "{\n"
                               "  printf 'args=%s\\n' \"$*\"\n"
                               "  printf 'login=%s\\n' \"$Login\"\n"
                               "  printf 'pass=%s\\n' \"$Pass\"\n"
                               "  printf 'exepath=%s\\n' \"$exepath\"\n"
                               "  printf 'cwd=%s\\n' \"$(pwd)\"\n"
                               "} > record.txt\n"
                               "if [ -n \"$GAME_STAYS\" ]; then exec sleep 30; fi\n"
                               "exit 3\n";
const QByteArray kLevel = "level data\n";

QString Md5Upper(const QByteArray &data) { return TTestHttpServer::Md5(data).toUpper(); }

struct Entry {
    QString path;
    QString hash; ///< as the list gives it; empty: no Hash line
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        rootPath = root.path() + u'/';
        temp = rootPath + "temp/";
        game = rootPath + "game/";
        desktop = rootPath + "desktop/";
        ASSERT_TRUE(QDir().mkpath(temp));
        ASSERT_TRUE(QDir().mkpath(desktop));
        qputenv("TEMP", QFile::encodeName(temp));
        qputenv("LAUNCHER_ROOT", QFile::encodeName(root.path()));
        plat.specialFolders[int(platform::SpecialFolder::Desktop)] = desktop;
        plat.currentExecutable = rootPath + "kiosk/tervane";
        platform::SetPlatform(&plat);
        startFolder = QDir::currentPath();

        launcher = std::make_unique<TLauncher>();
        launcher->BaseURL = server.BaseUrl();
        launcher->OnShowMessage = [this](const QString &text) { messages << text; };
        launcher->OnProgress = [this](const TLauncherProgress &p) { progress.push_back(p); };
        launcher->OnGameFinished = [this](int code) { exitCodes << code; };
        server.SetFile("files/Game", kGameScript);
        server.SetFile("files/data/level1.dat", kLevel);
    }

    void TearDown() override
    {
        launcher.reset();
        platform::SetPlatform(nullptr);
        qunsetenv("TEMP");
        qunsetenv("GAME_STAYS");
    }

    /// The list with these entries, then Extra (more sections) as written.
    void ServeList(const std::vector<Entry> &entries, const QByteArray &extra = {},
                   const QByteArray &installPath = "%LAUNCHER_ROOT%\\game\\")
    {
        QByteArray ini = "[Install]\r\n";
        for (size_t i = 0; i < entries.size(); ++i)
            ini += "f" + QByteArray::number(qulonglong(i)) + "=" + entries[i].path.toUtf8() + "\r\n";
        ini += "[Hash]\r\n";
        for (const Entry &e : entries)
            if (!e.hash.isEmpty())
                ini += e.path.toUtf8() + "=" + e.hash.toUtf8() + "\r\n";
        ini += "[Options]\r\nresourcespath=files/\r\ninstallpath=" + installPath + "\r\n" + extra;
        server.SetFile("GameLauncher.ini", ini);
    }

    /// The usual list: the game and one data file in a subfolder.
    void ServeGameList(const QByteArray &extra = {})
    {
        ServeList({{"Game", Md5Upper(kGameScript)}, {"data\\level1.dat", Md5Upper(kLevel)}}, extra);
    }

    int FileRequests() const
    {
        int n = 0;
        for (const auto &r : server.Requests())
            n += r.path.startsWith("files/");
        return n;
    }

    QTemporaryDir root;
    QString rootPath, temp, game, desktop, startFolder;
    platform::FakePlatform plat;
    TDayLogProbe log;
    TTestHttpServer server;
    std::unique_ptr<TLauncher> launcher;
    QStringList messages;
    std::vector<TLauncherProgress> progress;
    QList<int> exitCodes;
};

TEST_F(LauncherTest, InstallsTheListThenStartsTheGameWithTheCredentialsInItsEnvironmentOnly)
{
    ServeGameList("[Server]\r\nserveraddress=10.1.2.3\r\nserverport=7000\r\n"
                  "[GameIniSections]\r\n1=Sound\r\n[Sound]\r\nvolume=80\r\nmute=\r\n"
                  "[ShortCut]\r\nname=Lumivex Test\r\nfile=Game\r\n");
    ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(ReadAll(game + "Game"), kGameScript);
    EXPECT_EQ(ReadAll(game + "data/level1.dat"), kLevel);
    EXPECT_FALSE(QFileInfo::exists(temp + "GameLauncher.ini")) << "the list is removed after the installation";
    EXPECT_EQ(QDir::currentPath(), startFolder) << "the current folder never changes";
    EXPECT_EQ(ReadAll(game + "Game.ini"),
              "[Server]\r\nServerIP=10.1.2.3\r\nport=7000\r\nresourcepath=" + server.BaseUrl().toUtf8() +
                  "files/\r\n[Sound]\r\nvolume=80\r\n");

    const QByteArray entry = ReadAll(desktop + "Lumivex Test.desktop");
    EXPECT_TRUE(entry.contains("Exec=\"" + game.toUtf8() + "Game\"\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("Path=" + game.toUtf8().chopped(1) + "\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("Name=Lumivex Test\n"));

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().FileCount, 2);
    EXPECT_EQ(progress.back().FilesDone, 2);

    const QString password = QStringLiteral("p&ss=wörd");
    ASSERT_EQ(launcher->Run(QStringLiteral("player7"), password, TLauncher::SkipInstall), 0)
        << messages.join('\n').toStdString();
    ASSERT_NE(launcher->ProcessHandle(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !exitCodes.isEmpty(); }, 5000)) << "the launcher never noticed the end";
    EXPECT_EQ(exitCodes, QList<int>{3});
    EXPECT_FALSE(launcher->GameRunning());
    const QStringList record = QString::fromUtf8(ReadAll(game + "record.txt")).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(record, QStringList({"args=/execute", "login=player7", "pass=" + password,
                                   "exepath=" + GetAppDir(), "cwd=" + game.chopped(1)}));
    EXPECT_FALSE(qEnvironmentVariableIsSet("Login"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("Pass"));
    ASSERT_TRUE(log.WaitFor("Game stopped"));
    for (const QString &line : log.Lines())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
}

TEST_F(LauncherTest, FilesThatMatchTheListAreNotDownloadedAndAChangedOneIs)
{
    WriteFile(game + "Game", kGameScript);
    WriteFile(game + "data/level1.dat", "an older level\n");
    // Game.ini already holds every value, in its own layout: it stays byte for byte.
    const QByteArray gameIni = "; the game's own settings\r\n[Server]\r\nServerIP=10.1.2.3\r\n\r\n[Other]\r\nx=1\r\n";
    WriteFile(game + "Game.ini", gameIni);
    ServeGameList("[Server]\r\nserveraddress=10.1.2.3\r\n");
    // port 5000 by default on both sides; resourcepath differs, so one value is written
    ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0) << messages.join('\n').toStdString();
    EXPECT_EQ(server.CountRequests("files/Game"), 0);
    EXPECT_EQ(server.CountRequests("files/data/level1.dat"), 1);
    EXPECT_EQ(ReadAll(game + "data/level1.dat"), kLevel);
    EXPECT_EQ(ReadAll(game + "Game.ini"), "; the game's own settings\r\n[Server]\r\nServerIP=10.1.2.3\r\nresourcepath=" +
                                              server.BaseUrl().toUtf8() + "files/\r\n\r\n[Other]\r\nx=1\r\n");

    // Now everything is current: nothing is fetched but the list, and Game.ini is not rewritten.
    const QByteArray synced = ReadAll(game + "Game.ini");
    const QDateTime written = QFileInfo(game + "Game.ini").lastModified();
    QThread::msleep(20);
    ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0);
    EXPECT_EQ(FileRequests(), 1);
    EXPECT_EQ(ReadAll(game + "Game.ini"), synced);
    EXPECT_EQ(QFileInfo(game + "Game.ini").lastModified(), written);
    EXPECT_FALSE(QFileInfo::exists(desktop + "LumivexGame.desktop")) << "no starter without ShortCut/file";
}

TEST_F(LauncherTest, GameIniTakesTheDefaultPortOnlyWhenItHoldsAnother)
{
    struct Case {
        const char *gameIni;
        bool written;
    } cases[] = {{"[Server]\r\nServerIP=h\r\nport=5000\r\nresourcepath=%1files/\r\n", false},
                 {"[Server]\r\nServerIP=h\r\nresourcepath=%1files/\r\n", false},
                 {"[Server]\r\nServerIP=h\r\nport=6000\r\nresourcepath=%1files/\r\n", true}};
    ServeGameList("[Server]\r\nserveraddress=h\r\n");
    for (const Case &c : cases) {
        const QByteArray before = QString::fromLatin1(c.gameIni).arg(server.BaseUrl()).toUtf8();
        WriteFile(game + "Game.ini", before);
        ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0) << messages.join('\n').toStdString();
        const QByteArray after = ReadAll(game + "Game.ini");
        const QByteArray expected = c.written ? QByteArray(before).replace("port=6000", "port=5000") : before;
        EXPECT_EQ(after, expected);
    }
    // Without any server address Game.ini is left alone and the installation still succeeds.
    ServeGameList();
    WriteFile(game + "Game.ini", "[Server]\r\nport=1\r\n");
    ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0);
    EXPECT_EQ(ReadAll(game + "Game.ini"), "[Server]\r\nport=1\r\n");
}

struct FailureCase {
    const char *name;
    std::vector<Entry> entries;
    QByteArray installPath;
    QString message;            ///< what Run shows
    bool listMissing = false;   ///< the server has no list
    QString logged = {};        ///< a part of a day-log line, when one is expected
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class LauncherFailure : public LauncherTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LauncherFailure, IsShownLoggedAndStartsNothing)
{
    const FailureCase c = GetParam();
    server.SetFile("files/nohash.dat", kLevel);
    server.SetFile("files/x", "outside\n");
    if (c.listMissing)
        server.SetStatus("GameLauncher.ini", 404);
    else
        ServeList(c.entries, {}, c.installPath.isEmpty() ? "%LAUNCHER_ROOT%\\game\\" : c.installPath);
    // Install and start in one run: the start must not follow a failed installation.
    EXPECT_EQ(launcher->Run(QStringLiteral("player7"), QStringLiteral("secret"), 0), -1);
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].startsWith(c.message)) << messages[0].toStdString();
    EXPECT_TRUE(log.WaitFor(messages[0].left(20)));
    if (!c.logged.isEmpty()) {
        EXPECT_TRUE(log.WaitFor(c.logged)) << c.logged.toStdString();
    }
    EXPECT_EQ(launcher->ProcessHandle(), nullptr);
    EXPECT_FALSE(launcher->Busy());
    EXPECT_FALSE(QFileInfo::exists(rootPath + "x")) << "nothing lands outside the install folder";
    EXPECT_FALSE(QFileInfo::exists("/etc/x"));
    EXPECT_FALSE(QFileInfo::exists(temp + "GameLauncher.ini"));
}

const QString kGameHash = Md5Upper(kGameScript);

INSTANTIATE_TEST_SUITE_P(
    Launcher, LauncherFailure,
    ::testing::Values(
        FailureCase{"AbsentOnServer", {{"Game", kGameHash}, {"missing.dat", Md5Upper("m")}}, {},
                    "Не удается установить файл 'missing.dat'", false, "Не удается скачать файл"},
        FailureCase{"NoHashEntry", {{"nohash.dat", {}}}, {}, "Не удается установить файл 'nohash.dat'"},
        FailureCase{"LowerCaseHash", {{"Game", TTestHttpServer::Md5(kGameScript)}}, {},
                    "Не удается установить файл 'Game'"},
        FailureCase{"ParentFolder", {{"../x", Md5Upper("outside\n")}}, {}, "Не удается установить файл '../x'",
                    false, "Refused list entry '../x'"},
        FailureCase{"AbsolutePath", {{"/etc/x", Md5Upper("outside\n")}}, {}, "Не удается установить файл '/etc/x'",
                    false, "Refused list entry '/etc/x'"},
        FailureCase{"OnlyTheKioskItself", {{"tervane", Md5Upper("k")}}, {}, "Неизвестная ошибка при установке"},
        FailureCase{"UnsetVariable", {{"Game", kGameHash}}, "%LAUNCHER_NO_SUCH_VARIABLE%/game/",
                    "Не удается задать каталог установки '%LAUNCHER_NO_SUCH_VARIABLE%/game/'"},
        FailureCase{"UnpairedPercent", {{"Game", kGameHash}}, "%LAUNCHER_ROOT/game/",
                    "Не удается задать каталог установки '%LAUNCHER_ROOT/game/'\nнепарный символ '%'"},
        FailureCase{"InstallPathLeaves", {{"Game", kGameHash}}, "%LAUNCHER_ROOT%/../game/",
                    "Не удается задать каталог установки"},
        FailureCase{"InstallPathAbsolute", {{"Game", kGameHash}}, "/etc/game/", "Не удается задать каталог установки"},
        FailureCase{"InstallPathOnADrive", {{"Game", kGameHash}}, "C:\\game\\", "Не удается задать каталог установки"},
        FailureCase{"NoFiles", {}, {}, "Не заданы файлы для установки"},
        FailureCase{"ListMissing", {}, {}, "Не удается скачать файл \"GameLauncher.ini\"", true}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(LauncherTest, ARelativeInstallPathLiesBelowTheTemporaryFolder)
{
    ServeList({{"Game", kGameHash}}, {}, "lumivex\\game\\");
    ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0) << messages.join('\n').toStdString();
    EXPECT_EQ(launcher->InstallFolder(), temp + "lumivex/game/");
    EXPECT_EQ(ReadAll(temp + "lumivex/game/Game"), kGameScript);
}

TEST_F(LauncherTest, ProgressFollowsTheDownloadAndASecondRunMeanwhileDoesNothing)
{
    const QByteArray big(200 * 1024, 'g');
    TTestHttpServer::TAnswer slow;
    slow.body = big;
    slow.chunkSize = 16 * 1024;
    slow.chunkDelayMs = 20;
    server.Set("files/big.dat", slow);
    ServeList({{"big.dat", Md5Upper(big)}, {"Game", kGameHash}});
    int nested = 99;
    launcher->OnProgress = [&](const TLauncherProgress &p) {
        progress.push_back(p);
        if (nested == 99 && p.FilePosition > 0)
            nested = launcher->Run({}, {}, 0); // from inside the wait, as a screen handler would
    };
    ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0) << messages.join('\n').toStdString();
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(ReadAll(game + "big.dat"), big);

    std::vector<TLauncherProgress> big_;
    for (const TLauncherProgress &p : progress)
        if (p.FileSize == big.size() && p.FilesDone == 0)
            big_.push_back(p);
    ASSERT_GE(big_.size(), 3u);
    EXPECT_EQ(big_.front().FilePosition, 0) << "the transfer's start is reported first";
    EXPECT_EQ(big_.back().FilePosition, big.size());
    EXPECT_EQ(big_.back().FilePercent, 1000000);
    for (size_t i = 0; i < big_.size(); ++i) {
        EXPECT_EQ(big_[i].FileCount, 2);
        EXPECT_EQ(big_[i].FilePercent, TLauncher::FixedPercent(big_[i].FilePosition, big.size()));
        if (i > 0) {
            EXPECT_GE(big_[i].FilePosition, big_[i - 1].FilePosition);
        }
    }
    EXPECT_EQ(progress.back().FilesDone, 2);
}

TEST(LauncherPercent, FourDecimalsRoundedHalfToEven)
{
    struct Case {
        qint64 position, size, expected;
    } cases[] = {{0, 0, 0},          {5, 0, 0},       {5, -1, 0},          {1, 8, 125000},
                 {1, 3, 333333},     {2, 3, 666667},  {1, 2000000, 0},     {3, 2000000, 2},
                 {5, 2000000, 2},    {7, 2000000, 4}, {100, 100, 1000000}, {2147483647, 2147483647, 1000000},
                 {1, 2147483647, 0}, {2147483646, 2147483647, 1000000}, {1073741823, 2147483647, 500000}};
    for (const Case &c : cases)
        EXPECT_EQ(TLauncher::FixedPercent(c.position, c.size), c.expected) << c.position << "/" << c.size;
}

TEST_F(LauncherTest, CancelDuringADownloadEndsTheRunWithoutAStart)
{
    TTestHttpServer::TAnswer stall;
    stall.body = QByteArray(100000, 's');
    stall.stallAfterBytes = 1000;
    server.Set("files/big.dat", stall);
    ServeList({{"big.dat", Md5Upper(stall.body)}});
    launcher->OnProgress = [&](const TLauncherProgress &p) {
        if (p.FileSize == stall.body.size() && p.FilePosition > 0)
            launcher->Cancel();
    };
    EXPECT_EQ(launcher->Run(QStringLiteral("player7"), QStringLiteral("secret"), 0), -1);
    EXPECT_EQ(messages, QStringList{"Закачка отменена пользователем"});
    EXPECT_EQ(launcher->ProcessHandle(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(game + "big.dat"));
}

TEST_F(LauncherTest, AMissingGameIsReportedWithItsPathAndNoHandleIsHeld)
{
    ServeList({{"data\\level1.dat", Md5Upper(kLevel)}});
    ASSERT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0);
    EXPECT_EQ(launcher->Run(QStringLiteral("player7"), QStringLiteral("secret"), TLauncher::SkipInstall), -2);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].endsWith("\n (" + game + "Game)")) << messages[0].toStdString();
    EXPECT_GT(messages[0].indexOf("\n ("), 0) << "the system's text comes first";
    EXPECT_EQ(launcher->ProcessHandle(), nullptr);
}

TEST_F(LauncherTest, KillGameEndsARunningGameAndForgetsIt)
{
    qputenv("GAME_STAYS", "1");
    ServeList({{"Game", kGameHash}});
    ASSERT_EQ(launcher->Run(QStringLiteral("player7"), QStringLiteral("secret"), 0), 0)
        << messages.join('\n').toStdString();
    ASSERT_TRUE(launcher->GameRunning());
    const qint64 pid = launcher->ProcessHandle()->processId();
    launcher->KillGame();
    EXPECT_FALSE(launcher->GameRunning());
    EXPECT_EQ(launcher->ProcessHandle(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !exitCodes.isEmpty(); }, 3000));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)));
}

} // namespace

namespace {

TEST_F(LauncherTest, AStarterThatWouldLeaveItsFolderIsNotMadeAndTheInstallationStands)
{
    const struct {
        const char *name;
        const char *file;
    } cases[] = {{"../evil", "Game"}, {"Lumivex", "/etc/passwd"}, {"Lumivex", "..\\..\\Game"}};
    for (const auto &c : cases) {
        ServeList({{"Game", kGameHash}}, QByteArray("[ShortCut]\r\nname=") + c.name + "\r\nfile=" + c.file + "\r\n");
        EXPECT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), 0) << c.name << " " << c.file;
        EXPECT_TRUE(QDir(desktop).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << c.file;
        EXPECT_FALSE(QFileInfo::exists(rootPath + "evil.desktop"));
    }
    EXPECT_TRUE(log.WaitFor("Refused shortcut '../evil'"));
    EXPECT_TRUE(log.WaitFor("Refused shortcut 'Lumivex' to '/etc/passwd'"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LauncherTest, OverHttpsTheFilesAreCheckedAsOverHttp)
{
    TTestHttpServer tls(true);
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(QSslCertificate(tls.CertificatePem()));
    QSslConfiguration::setDefaultConfiguration(trusted);
    tls.SetFile("files/Game", kGameScript);
    tls.SetFile("files/bad.dat", "tampered");
    tls.SetFile("GameLauncher.ini", "[Install]\r\n1=Game\r\n2=bad.dat\r\n[Hash]\r\nGame=" + kGameHash.toUtf8() +
                                        "\r\nbad.dat=" + Md5Upper("listed").toUtf8() +
                                        "\r\n[Options]\r\nresourcespath=files/\r\ninstallpath=%LAUNCHER_ROOT%/game/\r\n");
    launcher->BaseURL = tls.BaseUrl();
    ASSERT_TRUE(launcher->BaseURL.startsWith("https://"));
    EXPECT_EQ(launcher->Run({}, {}, TLauncher::SkipStart), -1);
    EXPECT_EQ(messages, QStringList{"Не удается установить файл 'bad.dat'"});
    EXPECT_EQ(ReadAll(game + "Game"), kGameScript);
    EXPECT_EQ(tls.CountRequests("files/bad.dat"), 1);
}

} // namespace
