// The kiosk program started as a kiosk starts it, on its own X display:
// the main form the INI file names comes up, the terminal logs in at the test
// server and the form's first screen shows.
#include "CCNetSimulator.h"
#include "EventWait.h"
#include "KioskProcess.h"
#include "Screenshot.h"
#include "TestOfficeServer.h"
#include "TestPlayerBank.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

/// Runs the program with Terminal until the screen mark, keeps the whole screen as Shot.
void RunsUntilItsFirstScreen(const QString &terminal, const QString &screenMark, const QString &shot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TTestOfficeServer server;
    ASSERT_TRUE(server.Listen());
    TTestPlayerBank bank(server);
    bank.SetTerminalId(QStringLiteral("00-11-22-33-44-55"));
    TCCNetSimulator validator;
    ASSERT_TRUE(validator.IsOpen());

    TKioskProcess kiosk(QStringLiteral(TERVANE_BIN_DIR "/tervane"), dir.path());
    ASSERT_TRUE(kiosk.WriteIni(TKioskProcess::MainFormIni(server.Port(), validator.PortName(), terminal)));
    ASSERT_TRUE(kiosk.Start());
    ASSERT_TRUE(kiosk.WaitMark(QStringLiteral("first-frame"), 15000)) << kiosk.ErrorOutput().toStdString();
    ASSERT_TRUE(kiosk.WaitMark(QStringLiteral("terminal-logged-in"), 20000)) << kiosk.ErrorOutput().toStdString();
    ASSERT_TRUE(kiosk.WaitMark(screenMark, 5000));
    EXPECT_FALSE(server.OfType(1).isEmpty()) << "the terminal login reached the server";
    // The validator is polled: the device is in use.
    ASSERT_TRUE(WaitUntil([&] { return !validator.Received.isEmpty(); }, 5000));

    // The whole screen as the player sees it.
    PumpFor(1000);
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QPixmap pixmap = screen->grabWindow(0);
    ASSERT_FALSE(pixmap.isNull());
    pixmap.save(QDir(ScreenshotDir()).filePath(shot + QStringLiteral(".png")), "PNG");
    // The header's picture is on the screen, not an empty display.
    const QImage image = pixmap.toImage();
    EXPECT_NE(image.pixel(10, 10), image.pixel(10, 300));

    PumpFor(2000);
    EXPECT_TRUE(kiosk.Running()) << "the kiosk keeps running";
    const QString log = QString::fromLocal8Bit(kiosk.ErrorOutput().toLocal8Bit());
    EXPECT_FALSE(log.contains("Wrong ini param"));
    kiosk.Stop();
}

} // namespace

TEST(KioskRun, ReachesItsHomeScreenAndKeepsRunning)
{
    RunsUntilItsFirstScreen(QStringLiteral("MAIN"), QStringLiteral("screen msHome"), QStringLiteral("KioskHome"));
}

TEST(KioskRun, ReducedFormReachesItsMainMenuAndKeepsRunning)
{
    RunsUntilItsFirstScreen(QStringLiteral("alt"), QStringLiteral("screen asMainMenu"), QStringLiteral("KioskAltMainMenu"));
}
