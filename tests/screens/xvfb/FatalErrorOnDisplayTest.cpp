#include "FatalErrorFrm.h"

#include "Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr char ChildSwitch[] = "TERVANE_FATAL_COUNTDOWN_CHILD";
constexpr int Seconds = 8;
constexpr int SecondMs = 500;

// What the X server shows where the notice stands (centred on the screen), read
// through a connection of our own: the countdown's process handles no events.
QImage NoticeOnScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area(screen->geometry().center() - QPoint(275, 129), QSize(550, 258));
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

double RedShare(const QImage &image)
{
    if (image.isNull())
        return 0;
    int red = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++all) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return double(red) / all;
}

// Asked of the process itself: this thread runs no event loop to learn of its end.
bool StillRunning(QProcess &process)
{
    return !process.waitForFinished(0) && process.state() == QProcess::Running;
}

} // namespace

// Run by the test below in a process of its own: the whole countdown, as after
// an unhandled exception.
TEST(FatalErrorOnDisplay, CountdownChild)
{
    if (!qEnvironmentVariableIsSet(ChildSwitch))
        GTEST_SKIP() << "run by PaintsBeforeItStopsHandlingEvents";
    TFatalErrorForm form(nullptr, [] { std::fprintf(stderr, "restart after the countdown\n"); }, SecondMs);
    form.RunCountdown(Seconds, "Access violation at address 00000000");
}

TEST(FatalErrorOnDisplay, PaintsBeforeItStopsHandlingEvents)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_LT(RedShare(NoticeOnScreen()), 0.1) << "the screen is red before the notice";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildSwitch, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FatalErrorOnDisplay.CountdownChild"});
    ASSERT_TRUE(child.waitForStarted(10000));

    // The notice must reach the screen while the countdown runs, never mind
    // that its process no longer handles any event.
    QImage first;
    QElapsedTimer clock;
    clock.start();
    // A slow start of the child is no fault: only its end stops the looking.
    while (clock.elapsed() < 20000 && StillRunning(child)) {
        const QImage shown = NoticeOnScreen();
        if (RedShare(shown) > 0.8) {
            first = shown;
            break;
        }
        QThread::msleep(50);
    }
    ASSERT_FALSE(first.isNull()) << "the notice never reached the screen during the countdown";
    ASSERT_TRUE(StillRunning(child));
    QDir(ScreenshotDir()).mkpath(".");
    first.save(QDir(ScreenshotDir()).filePath("fatal-error-on-display.png"), "PNG");

    // A second and a half later the seconds shown have changed: every count reaches the screen too.
    QThread::msleep(3 * SecondMs);
    const QImage later = NoticeOnScreen();
    ASSERT_TRUE(StillRunning(child));
    EXPECT_GT(RedShare(later), 0.8);
    EXPECT_NE(later, first) << "the countdown's repaint did not reach the screen";

    ASSERT_TRUE(child.waitForFinished(Seconds * SecondMs + 20000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(child.readAllStandardError().contains("restart after the countdown"));
}
