/*
 * Steps the fatal error window's countdown in two ways: by hand through Update(), and through
 * RunCountdown() with a second shortened to 20 ms. The stepped run checks the texts in both
 * languages and the stop at zero, the timed run that the restart callback comes once, after the
 * last text is up. The interface language is shared by the whole program, so the first test sets
 * it back to Russian; the second expects Russian text without choosing a language.
 */
#include "FatalErrorFrm.h"

#include "Localize.h"

#include <QElapsedTimer>
#include <QLabel>
#include <gtest/gtest.h>

TEST(FatalErrorForm, CountdownTextsInBothLanguages)
{
    const struct { int language; const char *caption; const char *at15; const char *at0; } cases[] = {
        {TLocalizer::Russian, "Критическая ошибка в программе", "Перезапуск через 15 сек.", "Перезапуск через 0 сек."},
        {TLocalizer::English, "Fatal error in the program", "Restarting after 15 seconds",
         "Restarting after 0 seconds"},
    };
    for (const auto &c : cases) {
        Localizer().SetLanguageIndex(c.language);
        TFatalErrorForm form(nullptr, [] { ADD_FAILURE() << "restart"; });
        form.ShowError(15, "Access violation at address 0");
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.windowTitle(), "Fatal Error");
        EXPECT_EQ(form.size(), QSize(550, 258));
        EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(form.lblCaption->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(form.lblErrorCaption->text(), "Access violation at address 0");
        EXPECT_EQ(form.lblRestartTime->text(), QString::fromUtf8(c.at15));
        form.Update();
        EXPECT_EQ(form.Countdown(), 14);
        for (int i = 0; i < 14; ++i)
            form.Update();
        EXPECT_EQ(form.lblRestartTime->text(), QString::fromUtf8(c.at0));
        // One update took 15 to 14 and fourteen more reached 0. This extra one must leave both the
        // number and the text at 0.
        form.Update();
        EXPECT_EQ(form.Countdown(), 0);
        EXPECT_EQ(form.lblRestartTime->text(), QString::fromUtf8(c.at0));
    }
    Localizer().SetLanguageIndex(TLocalizer::Russian);
}

TEST(FatalErrorForm, RunCountsEverySecondDownThenRestartsOnce)
{
    const int secondMs = 20;
    // The callback has to read the form that is being constructed with it, so it goes through a
    // pointer filled in before the countdown starts.
    TFatalErrorForm *formPtr = nullptr;
    int restarts = 0;
    QString lastText;
    TFatalErrorForm form(nullptr, [&] {
        ++restarts;
        lastText = formPtr->lblRestartTime->text();
    }, secondMs);
    formPtr = &form;
    QElapsedTimer clock;
    clock.start();
    form.RunCountdown(15, "Packet timeout");
    // RunCountdown() returns after the whole countdown, here no sooner than 15 * 20 = 300 ms.
    EXPECT_GE(clock.elapsed(), 15 * secondMs);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(lastText, QString::fromUtf8("Перезапуск через 0 сек."));
    EXPECT_EQ(form.lblErrorCaption->text(), "Packet timeout");
    EXPECT_TRUE(form.isVisible());
}
