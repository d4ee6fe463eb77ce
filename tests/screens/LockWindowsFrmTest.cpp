/*
 * Checks the notice that asks for the operating system to be locked, which runs on two timers. The
 * blink timer works while the form is shown, toggling the label and beeping; the final timer
 * starts when the user postpones and calls OnFinalLock as it runs out. Showing the form again
 * cancels a postponement, while ShowFinal() takes away the means to postpone for good. Constructor
 * arguments shorten the blink and postponement intervals, in that order, so that the tests can
 * wait for real timers.
 */
#include "LockWindowsFrm.h"

#include "EventWait.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(LockWindowsForm, NoticeTextsAndLayout)
{
    TLockWindowsForm form;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Уведомление"));
    EXPECT_EQ(form.size(), QSize(753, 460));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.lblNeedWindowsLock->text(), QString::fromUtf8("Работа невозможна, заблокируйте операционную систему"));
    EXPECT_EQ(form.btnClose->text(), QString::fromUtf8("Отложить на 10 минут"));
    EXPECT_EQ(form.lblHint->text(), QString::fromUtf8("Через 10 минут работа терминала будет заблокирована"));
    EXPECT_EQ(form.tmrLockOSLabelBlink->interval(), 500);
    EXPECT_FALSE(form.tmrLockOSLabelBlink->isActive());
    EXPECT_FALSE(form.tmrFinalLock->isActive());
    form.btnClose->click();
    // Ten minutes in milliseconds, the same delay the button and the hint promise.
    EXPECT_EQ(form.tmrFinalLock->interval(), 600000);
    EXPECT_TRUE(form.tmrFinalLock->isActive());
}

TEST(LockWindowsForm, BlinkBeepsOnEverySecondTickWhileShown)
{
    TLockWindowsForm form;
    int beeps = 0;
    form.SetBeep([&] { ++beeps; });
    form.show();
    EXPECT_TRUE(form.tmrLockOSLabelBlink->isActive());
    // Each tick flips the label, and the beep comes with the tick that brings it back: hidden,
    // shown, hidden, shown makes two beeps in four ticks.
    const struct { bool labelShown; int beeps; } ticks[] = {{false, 0}, {true, 1}, {false, 1}, {true, 2}};
    for (const auto &t : ticks) {
        form.tmrLockOSLabelBlinkTimer();
        EXPECT_EQ(!form.lblNeedWindowsLock->isHidden(), t.labelShown);
        EXPECT_EQ(beeps, t.beeps);
    }
    form.close();
    EXPECT_FALSE(form.tmrLockOSLabelBlink->isActive());
    // Ticks called by hand after the close stand for a late timer event and must stay silent.
    for (int i = 0; i < 3; ++i)
        form.tmrLockOSLabelBlinkTimer();
    EXPECT_EQ(beeps, 2);
}

TEST(LockWindowsForm, BlinkTimerRunsWhileShown)
{
    TLockWindowsForm form(nullptr, 20);
    int beeps = 0;
    form.SetBeep([&] { ++beeps; });
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return beeps >= 2; }, 2000));
    form.close();
    const int closed = beeps;
    // 150 ms is room for seven ticks of 20 ms, so a blink timer left running would be heard.
    PumpFor(150);
    EXPECT_EQ(beeps, closed);
}

TEST(LockWindowsForm, PostponementEndsInTheFinalNotice)
{
    TLockWindowsForm form(nullptr, 500, 50);
    form.SetBeep([] {});
    int finalLocks = 0;
    form.OnFinalLock = [&](QObject *sender) {
        EXPECT_EQ(sender, &form);
        ++finalLocks;
    };
    form.show();
    // The button hides the form and starts the 50 ms postponement set in the constructor.
    form.btnClose->click();
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(WaitUntil([&] { return finalLocks > 0; }, 2000));
    // Not shown by the owner meanwhile: the postponement keeps running out.
    ASSERT_TRUE(WaitUntil([&] { return finalLocks > 1; }, 2000));

    // The final notice ends the repeating postponement and leaves no button to start another.
    form.ShowFinal();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.btnClose->isHidden());
    EXPECT_TRUE(form.lblHint->isHidden());
    EXPECT_FALSE(form.tmrFinalLock->isActive());
    EXPECT_TRUE(form.tmrLockOSLabelBlink->isActive());

    form.close();
    // The final state outlives a close: an ordinary show() must not bring the postponing button
    // back.
    form.show(); // a later report of the requirement
    EXPECT_TRUE(form.btnClose->isHidden());
    EXPECT_TRUE(form.lblHint->isHidden());
}

TEST(LockWindowsForm, ShowingAgainCancelsThePostponement)
{
    TLockWindowsForm form(nullptr, 500, 50);
    form.SetBeep([] {});
    int finalLocks = 0;
    form.OnFinalLock = [&](QObject *) { ++finalLocks; };
    form.show();
    form.btnClose->click();
    EXPECT_TRUE(form.tmrFinalLock->isActive());
    form.show();
    EXPECT_FALSE(form.tmrFinalLock->isActive());
    EXPECT_FALSE(form.btnClose->isHidden());
    EXPECT_FALSE(form.lblHint->isHidden());
    // Four times the 50 ms postponement, long enough for a timer that was not cancelled to report.
    PumpFor(200);
    EXPECT_EQ(finalLocks, 0);
}
