// The reconnect tick's cadence, the watchdog, the web tick and the two
// inactivity watchers.
#include "MainFormFixture.h"

#include "CircularProgress.h"
#include "EventWait.h"
#include "OfficeAnswers.h"
#include "ReconnectCadence.h"
#include "VariousUtils.h"
#include "WatchDog.h"
#include "WebFrame.h"

#include <QLineEdit>

#include <QLabel>
#include <QTimer>

namespace {

TLinkState Down()
{
    return {};
}
TLinkState LoggedOut()
{
    // Only the first flag is set. The cadence then no longer asks for a connection but for the
    // terminal's login.
    return {true, false, false};
}
TLinkState Up()
{
    return {true, true, true};
}

} // namespace

// The cadence is driven directly, with no timer, form or server. Each Tick call stands for one
// timer tick, and the returned step says what the form should do.
TEST(ReconnectCadence, ConnectsEveryTenthTickWithACountdown)
{
    TReconnectCadence cadence;
    QList<int> connects;
    QStringList headers;
    for (int tick = 1; tick <= 25; ++tick) {
        const TReconnectStep step = cadence.Tick(false, Down(), QString());
        if (step.Connect) {
            connects << tick;
            // A connecting tick also asks to go home, to repaint and to drop the old failure text,
            // so these come together with the attempt.
            EXPECT_TRUE(step.ReturnHome && step.Repaint && step.ClearFailureText);
        }
        headers << step.Header;
    }
    // 25 ticks hold three attempts. headers counts from 0, so headers[1] is tick 2 with "9..." and
    // headers[9] is tick 10 with "1...", directly before the attempt at tick 11.
    EXPECT_EQ(connects, (QList<int>{1, 11, 21}));
    EXPECT_EQ(headers[0], "Отсутсвует связь с сервером. Подключение...");
    EXPECT_EQ(headers[1], "Отсутсвует связь с сервером. 9...");
    EXPECT_EQ(headers[9], "Отсутсвует связь с сервером. 1...");
    EXPECT_EQ(headers[10], "Отсутсвует связь с сервером. Подключение...");
}

TEST(ReconnectCadence, LogsTheTerminalInEveryFifteenthTick)
{
    TReconnectCadence cadence;
    QList<int> logins;
    for (int tick = 1; tick <= 32; ++tick) {
        // The first tick has no failure text and must show the fixed sentence. From tick 2 on the
        // reason is passed in and takes its place.
        const TReconnectStep step = cadence.Tick(false, LoggedOut(), tick > 1 ? QStringLiteral("refused") : QString());
        if (step.AuthorizeTerminal)
            logins << tick;
        EXPECT_FALSE(step.Connect);
        EXPECT_EQ(step.Header, tick > 1 ? "refused" : "Киоск временно не работает") << tick;
    }
    // The first login is asked for at once and the next ones 15 ticks apart; 32 ticks reach just
    // past the third.
    EXPECT_EQ(logins, (QList<int>{1, 16, 31}));

    // Without the failure text (the alternate form) the fixed text always.
    TReconnectCadence::TConfig config;
    // The reason is still handed to Tick here, but with ShowFailureText off it must not reach the
    // header.
    config.ShowFailureText = false;
    TReconnectCadence plain(config);
    EXPECT_EQ(plain.Tick(false, LoggedOut(), QStringLiteral("refused")).Header, "Киоск временно не работает");
}

TEST(ReconnectCadence, ReportsCountFromTheFirstTickAndOnlyWhileLoggedIn)
{
    // An alert interval of 0 turns the alerts off altogether. In the last row the intervals 100
    // and 150 meet at tick 300, where both reports are due on the same tick.
    const struct {
        quint32 status, alerts;
        bool deferred;
        QList<quint32> statusAt, alertsAt;
        int deferredRuns;
    } cases[] = {
        {60, 300, true, {60, 120, 180, 240, 300}, {300}, 60},
        {60, 0, true, {60, 120, 180, 240, 300}, {}, 60},
        {100, 150, false, {100, 200, 300}, {150, 300}, 0},
    };
    for (const auto &c : cases) {
        TReconnectCadence::TConfig config;
        config.ReportStatusInterval = c.status;
        config.AlertInterval = c.alerts;
        config.RunDeferredCommands = c.deferred;
        TReconnectCadence cadence(config);
        QList<quint32> statusAt, alertsAt;
        int deferred = 0;
        // Ten ticks logged out first: they count for the cadence but report nothing.
        for (int tick = 1; tick <= 300; ++tick) {
            // Counting from the first tick and not from the login puts the first status of the 60
            // row at 60; counted from the login at tick 11 it would come about ten ticks later.
            const TReconnectStep step = cadence.Tick(false, tick <= 10 ? LoggedOut() : Up(), QString());
            // TickCount is read after Tick, so it already includes the current tick.
            if (step.SendDeviceStatus)
                statusAt << cadence.TickCount();
            if (step.SendFillAlerts)
                alertsAt << cadence.TickCount();
            deferred += step.RunDeferredCommands;
        }
        EXPECT_EQ(statusAt, c.statusAt) << c.status;
        EXPECT_EQ(alertsAt, c.alertsAt) << c.alerts;
        // 290 of the 300 ticks are logged in and one in five runs the deferred commands, which
        // makes 58. The ten logged-out ticks add none.
        EXPECT_EQ(deferred, c.deferred ? 290 / 5 : 0);
    }
}

// SetHeader is true although Header is empty, which tells the form to clear its header and not
// merely to leave it alone. The two counters part here: Ticks stays at 0, so the countdown stands
// still during a pause, while TickCount goes to 1 and the report intervals keep running.
TEST(ReconnectCadence, APausedScreenEmptiesTheHeaderAndLeavesTheLinkAlone)
{
    TReconnectCadence cadence;
    const TReconnectStep step = cadence.Tick(true, Down(), QString());
    EXPECT_TRUE(step.SetHeader);
    EXPECT_TRUE(step.Header.isEmpty());
    EXPECT_FALSE(step.Connect);
    EXPECT_EQ(cadence.Ticks(), 0);
    EXPECT_EQ(cadence.TickCount(), 1u);
}

// The clock is a parameter of Tick, so hours offline are tried without waiting for them.
TEST(WatchDogCadence, RebootsOnlyAfterTheWholeMinutesOffline)
{
    const QDateTime start(QDate(2026, 5, 1), QTime(12, 0));
    // Five minutes are 300 seconds and the limit itself already reboots, while 299 does not. An
    // interval of 0 or -1 switches rebooting off, even after a whole day (86400 seconds) offline.
    const struct {
        int minutes;
        int offlineSeconds;
        bool reboot;
    } cases[] = {
        {5, 299, false}, {5, 300, true}, {5, 3600, true}, {0, 86400, false}, {-1, 10, false}, {-1, 86400, false},
    };
    for (const auto &c : cases) {
        // The start time counts as the last time online, so a kiosk that has never reached its
        // server also reboots in the end.
        TWatchDogCadence dog(c.minutes, start);
        EXPECT_EQ(dog.Tick(true, false, start.addSecs(c.offlineSeconds)) == TWatchDogCadence::TAction::Reboot, c.reboot)
            << c.minutes << " " << c.offlineSeconds;
    }
    // The link up moves the last time online; without an office the event is always set.
    TWatchDogCadence dog(5, start);
    // Being online at 600 makes that the new starting point: 899 is 299 seconds later and only
    // sets the event, 900 is the full 300 and reboots. The last call passes false for the office
    // and sets the event however late it is.
    EXPECT_EQ(dog.Tick(true, true, start.addSecs(600)), TWatchDogCadence::TAction::SetEvent);
    EXPECT_EQ(dog.Tick(true, false, start.addSecs(899)), TWatchDogCadence::TAction::SetEvent);
    EXPECT_EQ(dog.Tick(true, false, start.addSecs(900)), TWatchDogCadence::TAction::Reboot);
    EXPECT_EQ(dog.Tick(false, false, start.addSecs(9000)), TWatchDogCadence::TAction::SetEvent);
}

class TimersTest : public MainFormTest {
protected:
    /// The reconnect timer stops; the test drives its ticks.
    void TakeOverTheTick()
    {
        // Needs a started form, because the timer belongs to it. Afterwards a tick happens only
        // when a test calls tmrReconnectTimer, so ticks can be counted exactly.
        form->tmrReconnect->stop();
    }
    QString Header() const { return Text(QStringLiteral("lblHeaderMessage")); }
};

TEST_F(TimersTest, LinkLostAndBackWithTheHeaderCountdown)
{
    StartForm();
    TakeOverTheTick();
    // Kept for the end of the test, where a higher number proves that a new connection was made.
    const int connections = server.MainConnections();
    server.SetRefusing(true);
    ASSERT_TRUE(WaitUntil([&] { return !form->Office()->IsConnected(); }, 5000));
    PumpFor(50);
    // Every attempt is followed by a countdown to 1 and the next attempt
    // within ten ticks (a refused attempt reports the loss again, which may
    // take one step off the count).
    QStringList headers;
    // An attempt comes at least once in ten ticks, so 30 ticks hold the two or more attempts that
    // the distance check below needs.
    for (int i = 0; i < 30; ++i) {
        form->tmrReconnectTimer();
        headers << Header();
    }
    const QString prefix = QStringLiteral("Отсутсвует связь с сервером. ");
    QList<int> attempts;
    // One more than the highest number shown, so the first number after an attempt passes the n <
    // last check.
    int last = 10;
    for (int i = 0; i < headers.size(); ++i) {
        ASSERT_TRUE(headers[i].startsWith(prefix)) << headers[i].toStdString();
        const QString rest = headers[i].mid(prefix.size());
        if (rest == QStringLiteral("Подключение...")) {
            // The first attempt found has no complete countdown in front of it, because the ticks
            // may begin in the middle of one.
            if (!attempts.isEmpty()) {
                EXPECT_EQ(last, 1) << "the count reached 1 before tick " << i;
            }
            attempts << i;
            last = 10;
            continue;
        }
        // "9..." without its last three characters is 9. Text that is no number becomes 0 and
        // fails the n >= 1 check.
        const int n = rest.chopped(3).toInt();
        // The numbers must fall but may skip one, so n is compared with the last one and not with
        // last - 1.
        EXPECT_TRUE(rest.endsWith(QStringLiteral("...")) && n >= 1 && n <= 9 && n < last) << rest.toStdString();
        last = n;
    }
    ASSERT_GE(attempts.size(), 2);
    for (int i = 1; i < attempts.size(); ++i)
        EXPECT_LE(attempts[i] - attempts[i - 1], 10);
    Shot(QStringLiteral("HeaderNoLink"));
    // The server is back: the next attempt, within ten ticks, reconnects and
    // logs the terminal in. (Which tick it is depends on when the loss of the
    // last refused attempt lands, which a loaded machine can delay.)
    server.SetRefusing(false);
    int ticks = 0;
    // Ticks until the header announces an attempt. If none comes, the loop stops with ticks at 11,
    // which the check after it reports as a failure.
    do {
        form->tmrReconnectTimer();
        ++ticks;
    } while (Header() != QStringLiteral("Отсутсвует связь с сервером. Подключение...") && ticks <= 10);
    EXPECT_LE(ticks, 10) << Header().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->Status() == ksIdle; }, 8000));
    EXPECT_GT(server.MainConnections(), connections);
    // No tick is driven between the attempt and this check, so the header must be emptied by the
    // successful login and not by a later tick.
    EXPECT_EQ(Header(), "");
}

TEST_F(TimersTest, RefusedTerminalLoginShowsWhyAndTriesAgain)
{
    // The refusal is set up before the form starts, so that its very first login already meets it.
    server.Login.Result = 0;
    server.Login.Text = QStringLiteral("Терминал заблокирован");
    StartForm(false);
    TakeOverTheTick();
    // Waiting for the reason makes sure the first login has been answered before the logins are
    // counted.
    ASSERT_TRUE(WaitUntil([&] { return !form->LoginFailureText.isEmpty(); }, 8000));
    const int logins = server.OfType(1).size();
    // Logins are 15 ticks apart, so any 15 ticks in a row contain exactly one, wherever the count
    // stands by now.
    for (int i = 0; i < 15; ++i)
        form->tmrReconnectTimer();
    EXPECT_TRUE(Header().contains("Терминал заблокирован")) << Header().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return server.OfType(1).size() == logins + 1; }, 3000))
        << "one more login in fifteen ticks";
}

TEST_F(TimersTest, OfflineEntryScreensAreNotThrownHome)
{
    StartForm();
    TakeOverTheTick();
    server.SetRefusing(true);
    ASSERT_TRUE(WaitUntil([&] { return !form->Office()->IsConnected(); }, 5000));
    // The reconnect step asks to return home on each attempt, which would throw out somebody who
    // is typing or servicing the machine. On these screens the form must ignore that request.
    for (const TMainScreen screen : {msAuthorize, msRegister, msRegisterLogin, msRegisterPhone, msRegisterPinCode,
                                     msDispenser, msSystemMenu, msDispIncassation, msSetNominals, msPinPayOutPhone,
                                     msRestorePassword}) {
        form->ShowScreen(screen);
        // Eleven ticks are sure to contain an attempt, and with it a request to go home.
        for (int i = 0; i < 11; ++i)
            form->tmrReconnectTimer();
        EXPECT_EQ(form->CurrentScreen, screen) << MainScreenName(screen).toStdString();
    }
    // The counterpart: the support menu is not one of the kept screens, so the same eleven ticks
    // do bring the form home.
    form->ShowScreen(msSuppMenu);
    for (int i = 0; i < 11; ++i)
        form->tmrReconnectTimer();
    EXPECT_EQ(form->CurrentScreen, msHome);
}

TEST_F(TimersTest, StatusReportsFollowTheirInterval)
{
    extraIni = QStringLiteral("[Reports]\r\nReportStatusInterval=60\r\n[Alerts]\r\nAlertInterval=0\r\n");
    StartForm();
    TakeOverTheTick();
    // Status reports may go out under either of two packet types, so both are added up.
    auto reports = [&] { return server.OfType(138).size() + server.OfType(145).size(); };
    int sent = 0;
    // The form may have ticked before the timer was stopped, so the loop carries on from the
    // cadence's own count. Any 120 successive ticks contain two multiples of 60; from a start of
    // 7, for example, ticks 8 to 127 contain 60 and 120.
    const quint32 start = form->Cadence.TickCount();
    const int reportsBefore = int(reports());
    for (quint32 t = start + 1; t <= start + 120; ++t) {
        form->tmrReconnectTimer();
        sent += t % 60 == 0;
    }
    EXPECT_EQ(sent, 2);
    // The packets arrive later than the ticks, hence the wait. At least the expected number is
    // asked for, since further packets of these types do no harm.
    EXPECT_TRUE(WaitUntil([&] { return int(reports()) >= reportsBefore + sent; }, 3000))
        << "status packets " << reports() - reportsBefore;
    EXPECT_TRUE(OfficeAnswers::Sent(server, 135, 1).isEmpty()) << "alerts off with an interval of 0";
}

TEST_F(TimersTest, WatchdogSignalsEveryTenSecondsAndRebootsWhenLongOffline)
{
    extraIni = QStringLiteral("RebootTimeInterval=5\r\n");
    StartForm();
    EXPECT_EQ(form->tmrWatchDog->interval(), 10000);
    // With the real timer stopped the event is set only by the calls below, so its count can be
    // compared exactly.
    form->tmrWatchDog->stop();
    ASSERT_TRUE(plat.namedEvents.contains("evntWatchDogKiosk"));
    auto event = plat.namedEvents["evntWatchDogKiosk"];
    QDateTime now = QDateTime::currentDateTime();
    // The lambda holds now by reference: moving the variable moves the form's clock, and five
    // minutes pass at once. The variable has to outlive the last tick that reads it.
    form->Now = [&] { return now; };
    const int sets = event->setCount;
    // This tick runs with the link up and so fixes the last time online, from which the 299 and
    // 300 seconds below are measured.
    form->tmrWatchDogTimer();
    EXPECT_EQ(event->setCount, sets + 1);

    TakeOverTheTick();
    server.SetRefusing(true);
    ASSERT_TRUE(WaitUntil([&] { return !form->Office()->IsConnected(); }, 5000));
    now = now.addSecs(299);
    form->tmrWatchDogTimer();
    EXPECT_EQ(event->setCount, sets + 2);
    EXPECT_EQ(plat.rebootRequests, 0);
    // 299 + 1 seconds reach the five minutes. On this tick the reboot takes the place of setting
    // the event.
    now = now.addSecs(1);
    form->tmrWatchDogTimer();
    EXPECT_EQ(plat.rebootRequests, 1);
    EXPECT_EQ(event->setCount, sets + 2) << "not set on the rebooting tick";
}

TEST_F(TimersTest, NegativeRebootIntervalNeverReboots)
{
    extraIni = QStringLiteral("RebootTimeInterval=-1\r\n");
    // A silent server keeps the kiosk from ever logging in, and the clock is put a whole day
    // ahead, far past any limit in minutes.
    server.Silent = true;
    StartForm(false);
    form->tmrWatchDog->stop();
    QDateTime now = QDateTime::currentDateTime().addDays(1);
    form->Now = [&] { return now; };
    form->tmrWatchDogTimer();
    EXPECT_EQ(plat.rebootRequests, 0);
    // The timer may have fired before it was stopped, so only a lower bound is certain.
    EXPECT_GE(plat.namedEvents["evntWatchDogKiosk"]->setCount, 1);
}

TEST_F(TimersTest, WebTickCountsTheMinuteOnTheWebScreenOnly)
{
    StartForm();
    form->Office()->UserLogin(QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitUntil([&] { return form->Office()->UserAuthorized(); }, 5000));
    // The real timer is stopped before the web screen opens, so WebTicks moves only through
    // ShowScreen and the calls made here.
    form->tmrWeb->stop();
    form->ShowScreen(msWeb);
    EXPECT_TRUE(Shown("prgsWeb"));
    EXPECT_EQ(form->WebTicks, 1) << "entering charges the first minute at once";
    for (int i = 0; i < 10; ++i)
        form->tmrWebTimer();
    // The one tick counted on entering plus the ten driven here.
    EXPECT_EQ(form->WebTicks, 11);
    EXPECT_EQ(Find<TCircularProgress>("prgsWeb")->Position(), 3);
    // The tariff stays 0: nothing is charged at the server.
    EXPECT_TRUE(OfficeAnswers::Sent(server, 58, 0).isEmpty());
    form->ShowScreen(msOffice);
    // The counter and the progress ring are looked at only after a tick on another screen, by
    // which time both must be reset.
    form->tmrWebTimer();
    EXPECT_EQ(form->WebTicks, 0);
    EXPECT_FALSE(Shown("prgsWeb"));
}

TEST_F(TimersTest, IdlePlayerIsLoggedOutWithoutAWebPageToOpen)
{
    StartForm();
    form->Office()->UserLogin(QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitPage(QStringLiteral("Office")));
    // The watcher's handler is called directly, so the test need not sit through the inactivity
    // time. The login state is read without a wait, so the logout has to take effect within this
    // call.
    form->IdleTimeout();
    EXPECT_FALSE(form->Office()->UserAuthorized());
    EXPECT_EQ(form->CurrentScreen, msHome);
    EXPECT_TRUE(form->frmWeb->edtAddress->text().isEmpty()) << "no idle web page without an address";
}

TEST_F(TimersTest, IdleOnTheBillScreenBooksThePayment)
{
    StartForm();
    form->Office()->UserLogin(QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitPage(QStringLiteral("Office")));
    form->ShowScreen(msOffice);
    form->actGoBill->trigger();
    // The rest only makes sense with the bill screen open, so the test stops here if it is not.
    ASSERT_EQ(form->PageName(), "BillAcceptor");
    Stack(kNote100);
    // The auto-login-free kiosk logs the player out after booking, which closes nothing twice.
    form->IdleTimeout();
    // Exactly one booking packet is expected: the idle handler both books the money and logs the
    // player out, and the second must not book again.
    ASSERT_TRUE(WaitUntil([&] { return OfficeAnswers::Sent(server, 55, 0).size() == 1; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return bank->State().Balance == 110000; }, 5000));
}

TEST_F(TimersTest, IdleWithoutLogoutKeepsThePlayer)
{
    extraIni = QStringLiteral("LogOutInterval=0\r\n");
    StartForm();
    form->Office()->UserLogin(QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitPage(QStringLiteral("Office")));
    // With an interval of 0 the handler still returns to the home screen but leaves the player
    // logged in, and no logout reminder is shown.
    form->IdleTimeout();
    EXPECT_TRUE(form->Office()->UserAuthorized());
    EXPECT_EQ(form->CurrentScreen, msHome);
    EXPECT_FALSE(Shown("lblLogOutRemind"));
}

TEST_F(TimersTest, IdleWatchersTakeTheConfiguredTimes)
{
    // The settings are in seconds and the watchers work in milliseconds, so 120 becomes 120000 and
    // 45 becomes 45000.
    extraIni = QStringLiteral("LogOutInterval=120\r\nRestartGameTime=45\r\n");
    StartForm(false);
    EXPECT_EQ(form->IdleWatch->TimeoutMs(), 120000);
    EXPECT_EQ(form->GameIdleWatch->TimeoutMs(), 45000);
    form.reset();
    // 20 lies below the smallest logout time of 30 seconds and is raised to it. No RestartGameTime
    // is written here, and the game watcher stands at 30000.
    WriteIni(QStringLiteral("LogOutInterval=20\r\n"));
    StartForm(false);
    EXPECT_EQ(form->IdleWatch->TimeoutMs(), 30000) << "20 becomes 30, which keeps the default";
    EXPECT_EQ(form->GameIdleWatch->TimeoutMs(), 30000);
}
