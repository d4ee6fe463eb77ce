/*
 * Drives the real update form with a short tick and reads its widgets: the error box for missing
 * settings, the progress text and bar, and the countdown after a failed cycle. Waiting runs the
 * event loop, and the form's own timers and requests move on only there.
 */
#include "EventWait.h"
#include "TestHttpServer.h"
#include "UpdateFrm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class UpdateFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With 40 ms a tick, a countdown of 14 steps takes little more than half a second.
        qputenv("TERVANE_UPDATER_TICK_MS", "40");
        ASSERT_TRUE(dir.isValid());
    }
    QString WriteSettings(const QByteArray &text)
    {
        const QString path = dir.filePath("updater.ini");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(UpdateFormTest, MissingSettingsShowTheErrorAndEnd)
{
    TUpdateForm form(dir.filePath("updater.ini"), dir.path());
    form.QuitOnEnd = false;
    QString shown;
    // A modal box holds up the code that opened it, so a timer looks for it every 10 ms and
    // presses Cancel.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->button(QMessageBox::Cancel)->click();
        }
    });
    answer.start(10);
    ASSERT_TRUE(WaitUntil([&] { return form.Ended(); }, 5000));
    EXPECT_EQ(shown, "Не задан путь для обновления");
    EXPECT_FALSE(form.isVisible());
}

TEST_F(UpdateFormTest, ProgressInMegabytes)
{
    TUpdateForm form(dir.filePath("updater.ini"), dir.path()); // its cycle needs the event loop, which never runs here
    auto *label = form.findChild<QLabel *>("lblProgress");
    auto *bar = form.findChild<QProgressBar *>("pbDownload");
    ASSERT_TRUE(label && bar);
    struct Case {
        int position, max;
        const char *text;
        int percent;
    } cases[] = {
        {0, 0, "0.00 / 0.00 MB", 0},
        {1048576, 4194304, "1.00 / 4.00 MB", 25},
        {100, 100, "1.00 / 4.00 MB", 100},    // end of a phase: the text stays
        {100, 3000000, "1.00 / 4.00 MB", 0},  // exactly 100 bytes looks the same
        {2999999, 3000000, "2.86 / 2.86 MB", 100},
    };
    // The cases share one form and their order matters: the two with position 100 expect the text
    // left by the case before them. 2999999 of 3000000 bytes is 2.86 MB and must round up to 100
    // percent.
    for (const Case &c : cases) {
        form.DownloadProgress(c.position, c.max);
        EXPECT_EQ(label->text(), c.text) << c.position << "/" << c.max;
        EXPECT_EQ(bar->value(), c.percent) << c.position << "/" << c.max;
    }
}

// A failed cycle counts 14 down to 1 and runs again; the close button during
// the countdown ends the updater without another cycle.
TEST_F(UpdateFormTest, RetryCountdownAndClose)
{
    TTestHttpServer server;
    // The failing list request is what makes each cycle end with errors.
    server.SetStatus("autoupdate/gamelauncher.ini", 500);
    TUpdateForm form(WriteSettings(QStringLiteral("[Settings]\nResourceURL=%1\nFileName=kiosk\nAutoRun=\nKillApp=\n")
                                       .arg(server.BaseUrl())
                                       .toUtf8()),
                     dir.path());
    form.QuitOnEnd = false;
    auto *countdown = form.findChild<QLabel *>("lbAutoRun");
    ASSERT_TRUE(countdown);
    QStringList seen;
    // Notes a text only when it differs from the last one, so each countdown step is listed once
    // however often it is polled.
    const auto watch = [&] {
        const QString t = countdown->isVisible() ? countdown->text() : QString();
        if (!t.isEmpty() && (seen.isEmpty() || seen.last() != t))
            seen << t;
    };
    // The second list request marks the end of the first countdown, so the texts seen until then
    // are exactly one run from 14 to 1.
    ASSERT_TRUE(WaitUntil([&] {
        watch();
        return server.CountRequests("autoupdate/gamelauncher.ini") >= 2;
    }, 10000));
    QStringList expected;
    for (int n = 14; n >= 1; --n)
        expected << QStringLiteral("Обновление с ошибками, повтор через %1 сек. ...").arg(n);
    EXPECT_EQ(seen, expected);

    // The second cycle fails as well; the button has to be pressed while its countdown is showing.
    ASSERT_TRUE(WaitUntil([&] { return countdown->isVisible(); }, 5000));
    form.findChild<QAbstractButton *>("AdvGlowButton2")->click();
    EXPECT_TRUE(form.Ended());
    // Longer than a whole countdown at this tick, so a retry that was still pending would show up
    // as a third request.
    PumpFor(1500);
    EXPECT_EQ(server.CountRequests("autoupdate/gamelauncher.ini"), 2);
}

} // namespace
