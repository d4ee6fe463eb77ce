// The commands of the button menus from a menu.ini of the test's own (web
// pages, the web store with the player's login posted, programs started with
// their arguments, screens switched), and the game client installed from the
// test HTTP server, started for the player and watched until it ends.
#include "MainFormFixture.h"

#include "CustomMenuFrame.h"
#include "DirectBillFrame.h"
#include "EventWait.h"
#include "LauncherUnit.h"
#include "OfficeAnswers.h"
#include "Screenshot.h"
#include "TestHttpServer.h"
#include "TextCodec.h"
#include "WebFrame.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

namespace {

constexpr quint16 kCharge = 58;

/// The stand-in of the game client: it notes its arguments, the login it was
/// given and its folder, then runs until a file "quit" appears beside it.
const QByteArray kGameScript = "#!/bin/sh\n"
                               "{ printf '%s\\n' \"$@\"; printf 'login=%s\\n' \"$Login\"; pwd; } > started.txt\n"
                               "while [ ! -f quit ]; do sleep 0.05; done\n";

/// A program of a menu button: one line per argument it was given, then its folder.
const QByteArray kRecorderScript = "#!/bin/sh\n"
                                   "{ printf '[%s]\\n' \"$@\"; pwd; } > \"$(dirname \"$0\")/args.txt\"\n";

} // namespace

class GamesTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // The launcher fetches its list into TEMP: this test's folder, no one else's.
        oldTemp = qgetenv("TEMP");
        qputenv("TEMP", QFile::encodeName(dir.path()));
        Launcher().OnShowMessage = [this](const QString &text) { launcherMessages << text; };
    }
    void TearDown() override
    {
        Launcher().KillGame();
        Launcher().OnShowMessage = nullptr;
        Launcher().OnProgress = nullptr;
        MainFormTest::TearDown();
        qputenv("TEMP", oldTemp);
    }
    void WriteFile(const QString &name, const QByteArray &bytes, bool executable = false)
    {
        QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    QString ReadFile(const QString &name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void PlayerIn()
    {
        form->actGoOffice->trigger();
        ASSERT_EQ(form->PageName(), "Authorize");
        LogIn(QStringLiteral("alice"), bank->State().Password);
        ASSERT_TRUE(WaitPage(QStringLiteral("Office"))) << form->PageName().toStdString();
    }
    /// The button of the main (or support) menu with that caption.
    void ClickMenu(const QString &caption, const QString &menu = QStringLiteral("frmMenu"))
    {
        auto *frame = form->findChild<TfrmCustomMenu *>(menu);
        ASSERT_TRUE(frame);
        for (int i = 0; i < frame->ButtonCount(); ++i)
            if (frame->Buttons(i)->text() == caption) {
                ASSERT_TRUE(frame->Buttons(i)->isVisibleTo(form.get())) << caption.toStdString();
                frame->Buttons(i)->click();
                PumpFor(30);
                return;
            }
        FAIL() << "no menu button " << caption.toStdString();
    }
    /// The game client and its list on the HTTP server, to be installed into install/.
    void ServeGame(const TTestHttpServer::TAnswer &game = {})
    {
        TTestHttpServer::TAnswer answer = game;
        answer.body = kGameScript;
        http.Set(QStringLiteral("game/Game"), answer);
        // A relative install path lies below TEMP, which is this test's folder.
        const QString list = QStringLiteral("[Options]\r\nresourcespath=game/\r\ninstallpath=install/\r\n"
                                            "[Install]\r\n1=Game\r\n[Hash]\r\nGame=%1\r\n")
                                 .arg(TTestHttpServer::Md5(kGameScript).toUpper());
        http.SetFile(QStringLiteral("GameLauncher.ini"), list.toUtf8());
    }
    /// Menu buttons of the main menu, one section each: caption, then the section's keys.
    static QString Menu(const QList<std::pair<QString, QString>> &buttons)
    {
        QString text = QStringLiteral("[MainButtons]\r\nCount=%1\r\n").arg(buttons.size());
        for (int i = 0; i < buttons.size(); ++i)
            text += QStringLiteral("[MainButton%1]\r\nCaption=%2\r\n%3\r\n").arg(i + 1).arg(buttons[i].first, buttons[i].second);
        return text;
    }
    /// The INI file with CommandOnGame and the resource server's folder.
    void WriteGameIni(const QString &command)
    {
        WriteIni(QStringLiteral("CommandOnGame=%1\r\n").arg(command));
        QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadWrite));
        QByteArray text = ini.readAll();
        text.replace("[Server]\r\n", "[Server]\r\nresourcepath=" + http.BaseUrl().toUtf8() + "\r\n");
        ini.resize(0);
        ini.write(text);
    }

    TTestHttpServer http;
    QByteArray oldTemp;
    QStringList launcherMessages;
};

TEST_F(GamesTest, MenuCommandsSwitchScreensAndStartProgramsFromTheirArgumentList)
{
    WriteFile(QStringLiteral("tools/recorder.sh"), kRecorderScript, true);
    WriteFile(QStringLiteral("tools/plain.txt"), "not a program");
    QDir().mkpath(dir.filePath(QStringLiteral("work")));
    QString menu = Menu({
        {QStringLiteral("Recorder"), QStringLiteral("Command=ExecFile\r\nFileName=%1\r\n"
                                                    "Params=\"two words\" \"say \"\"\"hi\"\"\" now\" plain\r\nDirectory=%2")
                                         .arg(dir.filePath(QStringLiteral("tools/recorder.sh")), dir.filePath(QStringLiteral("work")))},
        {QStringLiteral("Missing"), QStringLiteral("Command=execfile\r\nFileName=%1").arg(dir.filePath(QStringLiteral("tools/none.sh")))},
        {QStringLiteral("Plain"), QStringLiteral("Command=ExecFile\r\nFileName=%1").arg(dir.filePath(QStringLiteral("tools/plain.txt")))},
        {QStringLiteral("Closed"), QStringLiteral("Command=NoService")},
        {QStringLiteral("Support"), QStringLiteral("Command=GoSuppMenu")},
        {QStringLiteral("Games"), QStringLiteral("Command=RunGame")},
    });
    menu += QStringLiteral("[SuppButtons]\r\nCount=2\r\n[SuppButton1]\r\nCaption=Closed too\r\nCommand=NoService\r\n"
                           "[SuppButton2]\r\nCaption=Back\r\nCommand=GoMainMenu\r\n");
    WriteFile(QStringLiteral("menu.ini"), TextCodec::ToAnsi(menu));
    StartForm();

    // The program gets every argument as menu.ini groups them, quotes and blanks kept, in its folder.
    ClickMenu(QStringLiteral("Recorder"));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(QStringLiteral("tools/args.txt")).isEmpty(); }, 5000));
    EXPECT_EQ(ReadFile(QStringLiteral("tools/args.txt")),
              QStringLiteral("[two words]\n[say \"hi\" now]\n[plain]\n%1\n").arg(dir.filePath(QStringLiteral("work"))));
    EXPECT_EQ(form->PageName(), "MainMenu") << "the kiosk does not wait for the program";

    ClickMenu(QStringLiteral("Missing"));
    EXPECT_EQ(Text("lblMessage"), QStringLiteral("Файл не найден '%1'").arg(dir.filePath(QStringLiteral("tools/none.sh"))));
    EXPECT_TRUE(Shown("btnMessageMenu"));
    Click(QStringLiteral("btnMessageMenu"));
    ClickMenu(QStringLiteral("Plain"));
    EXPECT_TRUE(Text("lblMessage").startsWith(QStringLiteral("Не удалось запустить приложение 'plain.txt': ")))
        << Text("lblMessage").toStdString();
    EXPECT_EQ(restarts, 0) << "a program that cannot start is no fatal error";
    Click(QStringLiteral("btnMessageMenu"));

    // "Service unavailable": from the main menu back to it; from the support menu back there, with the menu button.
    ClickMenu(QStringLiteral("Closed"));
    EXPECT_EQ(Text("lblMessage"), "Сервис временно недоступен");
    EXPECT_FALSE(Shown("btnMessageMenu"));
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msHome);
    ClickMenu(QStringLiteral("Support"));
    EXPECT_EQ(form->CurrentScreen, msSuppMenu);
    ClickMenu(QStringLiteral("Closed too"), QStringLiteral("frmSuppMenu"));
    EXPECT_TRUE(Shown("btnMessageMenu"));
    Click(QStringLiteral("btnMessageBack"));
    EXPECT_EQ(form->CurrentScreen, msSuppMenu);
    ClickMenu(QStringLiteral("Back"), QStringLiteral("frmSuppMenu"));
    EXPECT_EQ(form->CurrentScreen, msHome);

    // The game needs a player: without one, the login page.
    ClickMenu(QStringLiteral("Games"));
    EXPECT_EQ(form->CurrentScreen, msAuthorize);
}

TEST_F(GamesTest, WebStoreGetsThePlayersLoginPostedAndThePasswordNeverLogged)
{
    http.SetPage(QStringLiteral("store"), "<html><head><title>Store</title></head><body>store</body></html>");
    http.SetPage(QStringLiteral("news"), "<html><head><title>News</title></head><body>news</body></html>");
    WriteFile(QStringLiteral("menu.ini"),
              TextCodec::ToAnsi(Menu({{QStringLiteral("Store"), QStringLiteral("Command=OpenNetStore\r\nURL=%1store").arg(http.BaseUrl())},
                                      {QStringLiteral("News"), QStringLiteral("Command=OpenUrl\r\nURL=%1news").arg(http.BaseUrl())}})));
    bank->State().Password = QStringLiteral("p&ss=w d");
    StartForm();
    ClickMenu(QStringLiteral("Store"));
    EXPECT_EQ(form->CurrentScreen, msAuthorize) << "no store without a player";

    // The keyboard has no "&": the password goes straight into its field.
    Find<QLineEdit>(QStringLiteral("edtAuthLogin"))->setText(QStringLiteral("alice"));
    Find<QLineEdit>(QStringLiteral("edtAuthPassword"))->setText(QStringLiteral("p&ss=w d"));
    Click(QStringLiteral("btnLoginEnter"));
    ASSERT_TRUE(WaitPage(QStringLiteral("Office")));
    form->ShowScreen(msHome);
    ClickMenu(QStringLiteral("Store"));
    EXPECT_EQ(form->CurrentScreen, msWeb);
    ASSERT_TRUE(WaitUntil([&] { return http.CountRequests(QStringLiteral("store")) > 0; }, 20000)) << "the store never asked";
    const TTestHttpServer::TRequest post = http.LastRequest(QStringLiteral("store"));
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.body, "name=alice&pass=p%26ss%3Dw%20d&dummy=a");
    Shot(QStringLiteral("msWeb"));

    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
        return l.contains(QStringLiteral("без шифрования")) && l.contains(QStringLiteral("/store"));
    })) << "a password to a plain http address is worth a warning";
    for (const QString &line : log)
        EXPECT_FALSE(line.contains(QStringLiteral("p&ss")) || line.contains(QStringLiteral("p%26ss"))) << line.toStdString();

    // A plain page is a plain navigation.
    form->ShowScreen(msHome);
    ClickMenu(QStringLiteral("News"));
    ASSERT_TRUE(WaitUntil([&] { return http.CountRequests(QStringLiteral("news")) > 0; }, 20000));
    EXPECT_EQ(http.LastRequest(QStringLiteral("news")).method, "GET");
    // The frame's close button leaves the web screen for the home screen.
    form->frmWeb->AdvGlowButton1->click();
    PumpFor(30);
    EXPECT_EQ(form->CurrentScreen, msHome);
}

TEST_F(GamesTest, GameInstalledStartedForThePlayerAndItsEndNoticed)
{
    ServeGame();
    WriteFile(QStringLiteral("menu.ini"), TextCodec::ToAnsi(Menu({{QStringLiteral("Games"), QStringLiteral("Command=RunGame")}})));
    WriteGameIni(QStringLiteral("bill"));
    StartForm();
    PlayerIn();
    form->ShowScreen(msHome);
    ClickMenu(QStringLiteral("Games"));
    EXPECT_EQ(Text("lblMessage"), "Услуга доступна только для лиц достигших 18 лет.");
    EXPECT_EQ(Text("btnMessageBack"), "Да, мне уже 18");
    EXPECT_EQ(Text("btnMessageMenu"), "Нет, мне еще нет 18");
    Click(QStringLiteral("btnMessageBack"));

    // Installed, then started; the bill acceptor takes notes meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return form->GameStarted; }, 15000)) << launcherMessages.join(u'\n').toStdString();
    EXPECT_EQ(form->CurrentScreen, msDirectBill);
    EXPECT_EQ(form->ReturnScreen, msHome);
    EXPECT_TRUE(launcherMessages.isEmpty()) << launcherMessages.join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(QStringLiteral("install/started.txt")).isEmpty(); }, 5000));
    EXPECT_EQ(ReadFile(QStringLiteral("install/started.txt")),
              QStringLiteral("/execute\nlogin=alice\n%1\n").arg(dir.filePath(QStringLiteral("install"))));
    EXPECT_EQ(Text("lblProgress"), "") << "the progress is cleared after the installation";
    Shot(QStringLiteral("msDirectBill"));

    // The client ends by itself: noticed within the web tick, the balance asked again, the screen left.
    const qsizetype charges = OfficeAnswers::Sent(server, kCharge, 0).size();
    WriteFile(QStringLiteral("install/quit"), "");
    ASSERT_TRUE(WaitUntil([&] { return !form->GameStarted; }, 5000));
    // The direct-bill frame closes its payment first and leaves one step of its timer later.
    EXPECT_TRUE(WaitUntil([&] { return form->CurrentScreen == msHome; }, 3 * TfrmDirectBill::StepMs))
        << MainScreenName(form->CurrentScreen).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return OfficeAnswers::Sent(server, kCharge, 0).size() > charges; }, 3000));
    EXPECT_EQ(qFromLittleEndian<qint32>(OfficeAnswers::Sent(server, kCharge, 0).last().Body.constData() + 4), 0)
        << "a charge of nothing";
    EXPECT_EQ(Launcher().ProcessHandle(), nullptr);
}

TEST_F(GamesTest, LogoutEndsTheGameThroughItsLauncher)
{
    ServeGame();
    // WEB without a page to open: the home screen follows the start.
    WriteGameIni(QStringLiteral("web"));
    StartForm();
    PlayerIn();
    form->actGoLauncher->trigger();
    EXPECT_EQ(form->CurrentScreen, msLauncher);
    EXPECT_EQ(Text("btnLncrCancel"), "Вернуться в кабинет");
    ASSERT_TRUE(WaitUntil([&] { return form->GameStarted; }, 15000)) << launcherMessages.join(u'\n').toStdString();
    EXPECT_EQ(form->CurrentScreen, msHome);
    ASSERT_TRUE(Launcher().GameRunning());

    form->actLogOut->trigger();
    EXPECT_FALSE(Launcher().GameRunning());
    EXPECT_EQ(Launcher().ProcessHandle(), nullptr) << "the launcher lets go of the ended game";
    EXPECT_TRUE(WaitUntil([&] { return !form->GameStarted; }, 3000)) << "the web tick saw it end";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("install/quit"))));
}

TEST_F(GamesTest, WebPageOfTheGameOpensOnceItStarted)
{
    ServeGame();
    http.SetPage(QStringLiteral("lobby"), "<html><head><title>Lobby</title></head><body>lobby</body></html>");
    WriteGameIni(QStringLiteral("web\r\nOpenWebPageOnGame=%1lobby").arg(http.BaseUrl()));
    StartForm();
    PlayerIn();
    form->actGoLauncher->trigger();
    ASSERT_TRUE(WaitUntil([&] { return form->GameStarted; }, 15000)) << launcherMessages.join(u'\n').toStdString();
    EXPECT_EQ(form->CurrentScreen, msWeb);
    ASSERT_TRUE(WaitUntil([&] { return http.CountRequests(QStringLiteral("lobby")) > 0; }, 20000)) << "the page never asked";
    EXPECT_EQ(http.LastRequest(QStringLiteral("lobby")).method, "GET");
}

TEST_F(GamesTest, LeavingTheDirectBillScreenEndsTheGame)
{
    ServeGame();
    WriteGameIni(QStringLiteral("bill"));
    StartForm();
    PlayerIn();
    form->actGoLauncher->trigger();
    ASSERT_TRUE(WaitUntil([&] { return form->GameStarted; }, 15000)) << launcherMessages.join(u'\n').toStdString();
    ASSERT_EQ(form->CurrentScreen, msDirectBill);
    ASSERT_TRUE(Launcher().GameRunning());

    // The frame closes the payment first and leaves one step of its timer later.
    form->frmDirectBill->btnExit->click();
    ASSERT_TRUE(WaitUntil([&] { return form->CurrentScreen != msDirectBill; }, 3 * TfrmDirectBill::StepMs));
    EXPECT_EQ(form->CurrentScreen, msOffice) << "back where the game was asked for";
    EXPECT_FALSE(Launcher().GameRunning());
    EXPECT_TRUE(WaitUntil([&] { return !form->GameStarted; }, 3000)) << "the web tick saw it end";
    EXPECT_EQ(form->CurrentScreen, msOffice);
}

TEST_F(GamesTest, PlayerWhoLeavesDuringTheDownloadGetsNoGame)
{
    TTestHttpServer::TAnswer slow;
    slow.chunkSize = 8;
    slow.chunkDelayMs = 250;
    ServeGame(slow);
    WriteGameIni(QStringLiteral("menu"));
    StartForm();
    PlayerIn();
    // The launcher's wait keeps the event loop turning: the player's touch comes from within it.
    QString sizeSeen, progressSeen;
    TMainScreen screenAfter = msNone;
    bool left = false;
    QTimer player;
    player.setInterval(20);
    QObject::connect(&player, &QTimer::timeout, [&] {
        // Past the list, into the client's own file.
        if (left || form->PageName() != "Launcher" || !Text("lblProgress").endsWith(QStringLiteral(" 1 файлов")) ||
            !Text("lblSize").contains(QStringLiteral("кБ")))
            return;
        left = true;
        sizeSeen = Text("lblSize");
        progressSeen = Text("lblProgress");
        SaveScreenshot(form.get(), QStringLiteral("msLauncher"));
        Find<QAbstractButton>(QStringLiteral("btnLncrCancel"))->click();
        screenAfter = form->CurrentScreen;
    });
    player.start();
    form->actGoLauncher->trigger();
    ASSERT_TRUE(WaitUntil([&] { return left; }, 10000)) << "the download never showed its progress";
    EXPECT_TRUE(sizeSeen.endsWith(QStringLiteral(" кБ"))) << sizeSeen.toStdString();
    EXPECT_EQ(progressSeen, "0 из 1 файлов");
    EXPECT_EQ(screenAfter, msOffice);
    // The download completes; the client is not started, and the player stays where he went.
    ASSERT_TRUE(WaitUntil([&] { return !Launcher().Busy(); }, 15000));
    PumpFor(300);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("install/Game"))));
    EXPECT_FALSE(form->GameStarted);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("install/started.txt"))));
    EXPECT_EQ(form->CurrentScreen, msOffice);
}

TEST_F(GamesTest, NoResourcePathIsANoticeNotARestart)
{
    StartForm();
    PlayerIn();
    form->actGoLauncher->trigger();
    ASSERT_TRUE(WaitUntil([&] { return form->PageName() == "Message"; }, 3000));
    EXPECT_TRUE(Text("lblMessage").startsWith(QStringLiteral("Не задан сетевой путь для ресурсов")));
    EXPECT_TRUE(Shown("btnMessageMenu"));
    EXPECT_EQ(restarts, 0);
    EXPECT_NE(form->Office(), nullptr);
    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.contains(QStringLiteral("resourcepath")); }));
    EXPECT_EQ(http.Requests().size(), 0);
}

TEST_F(GamesTest, LauncherProgressShowsFilesAndKilobytes)
{
    StartForm(false);
    const struct {
        TLauncherProgress p;
        int maximum, value;
        const char *files, *size;
    } cases[] = {
        {{4, 1, 2048 * 1024, 1024 * 1024, 500000}, 400, 150, "1 из 4 файлов", "1024 из 2048 кБ"},
        {{4, 1, 1000, 45, 45000}, 400, 104, "1 из 4 файлов", "0 из 0 кБ"}, // 4.5 % goes to the even 4
        {{4, 1, 1000, 55, 55000}, 400, 106, "1 из 4 файлов", "0 из 0 кБ"}, // 5.5 % to 6
        {{2, 0, 0, 0, 0}, 200, 0, "0 из 2 файлов", "подключение..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        form->LauncherProgress(c.p);
        EXPECT_EQ(form->pbInstall->maximum(), c.maximum);
        EXPECT_EQ(form->pbInstall->value(), c.value);
        EXPECT_EQ(Text("lblProgress"), QString::fromUtf8(c.files));
        EXPECT_EQ(Text("lblSize"), QString::fromUtf8(c.size));
    }
}
