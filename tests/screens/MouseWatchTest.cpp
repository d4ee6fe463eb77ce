/*
 * Checks the watcher that reports moves of the pointer and periods without any. Mouse and touch
 * events sent to a widget give it the latest position; a later sample compares that with the one
 * before and calls either OnMove or, once the timeout has passed, OnIdle. Watched replaces the
 * clock with a number and takes samples through Poll(), so long periods are tested at once and to
 * the millisecond. Only the last test uses the real clock and timer.
 */
#include "VariousUtils.h"

#include "EventWait.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A watcher on a clock the test moves, sampled by hand.
struct Watched {
    // Declared before the watcher because the watcher's clock reads it, and members are
    // initialised in the order of declaration.
    qint64 now = 1'000'000;
    TMouseWatch watch;
    int idles = 0;
    QList<QPair<QPoint, QPoint>> moves;
    QWidget target;

    explicit Watched(int seconds) : watch(seconds, true, [this] { return now; })
    {
        // Qt passes touch events only to widgets that have this attribute, and one of the tests
        // sends a touch here.
        target.setAttribute(Qt::WA_AcceptTouchEvents);
        watch.Stop(); // samples come from the test
        watch.OnIdle = [this](TMouseWatch *) { ++idles; };
        watch.OnMove = [this](TMouseWatch *, QPoint a, QPoint b) { moves.append({a, b}); };
    }

    void MoveTo(QPoint global)
    {
        // Just the global position varies. The local one stays at (1, 1), so a watcher that used
        // it would see no move.
        QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), QPointF(global), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &e);
    }

    // Moves the clock, takes one sample and returns the idle reports from that sample alone.
    int IdlesAt(qint64 ms)
    {
        now = ms;
        const int before = idles;
        watch.Poll();
        return idles - before;
    }
};

} // namespace

TEST(MouseWatch, IdleRepeatsOncePerTimeoutWithTheCursorAtRest)
{
    Watched w(30);
    w.MoveTo({100, 100});
    // This starts the real timer again, but the test never runs the event loop, so no samples come
    // besides its own.
    w.watch.Start();
    const qint64 t0 = w.now;
    w.watch.Poll(); // only records where the cursor is
    // The report comes exactly at the timeout, not a millisecond earlier, and begins the next
    // period: after 30'000 the next one is due at 60'000.
    const struct { qint64 at; int idles; } samples[] = {
        {t0 + 200, 0}, {t0 + 29'999, 0}, {t0 + 30'000, 1}, {t0 + 30'200, 0}, {t0 + 59'999, 0}, {t0 + 60'000, 1},
    };
    for (const auto &s : samples)
        EXPECT_EQ(w.IdlesAt(s.at), s.idles) << s.at - t0;
    EXPECT_TRUE(w.moves.isEmpty());
}

TEST(MouseWatch, MoveAndResetIdleBeginAFreshPeriod)
{
    Watched w(10);
    w.MoveTo({100, 100});
    w.watch.Start();
    const qint64 t0 = w.now;
    w.watch.Poll();
    w.MoveTo({120, 130});
    // The cursor moved at t0, but the new period counts from the sample that notices it. With a
    // timeout of 10 seconds that is 9'000 + 10'000 = 19'000.
    EXPECT_EQ(w.IdlesAt(t0 + 9'000), 0);
    ASSERT_EQ(w.moves.size(), 1);
    EXPECT_EQ(w.moves[0].first, QPoint(100, 100));
    EXPECT_EQ(w.moves[0].second, QPoint(120, 130));
    EXPECT_EQ(w.IdlesAt(t0 + 18'999), 0);
    EXPECT_EQ(w.IdlesAt(t0 + 19'000), 1);

    w.now = t0 + 25'000;
    // A reset counts from the clock's present time, 25'000 + 10'000 = 35'000, and is not reported
    // as a move.
    w.watch.ResetIdle(); // a banknote, no move
    EXPECT_EQ(w.IdlesAt(t0 + 34'999), 0);
    EXPECT_EQ(w.IdlesAt(t0 + 35'000), 1);
    EXPECT_EQ(w.moves.size(), 1);
}

TEST(MouseWatch, PointerEventsCountAndKeysDoNot)
{
    Watched w(5);
    w.MoveTo({10, 10});
    w.watch.Start();
    const qint64 t0 = w.now;
    w.watch.Poll();

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(40, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w.target, &press);
    EXPECT_EQ(w.IdlesAt(t0 + 4'000), 0);
    ASSERT_EQ(w.moves.size(), 1);
    EXPECT_EQ(w.moves.last().second, QPoint(40, 50));

    QEventPoint touchPoint(1, QEventPoint::Pressed, QPointF(1, 1), QPointF(300, 200));
    QTouchEvent touch(QEvent::TouchBegin, nullptr, Qt::NoModifier, {touchPoint});
    QCoreApplication::sendEvent(&w.target, &touch);
    EXPECT_EQ(w.IdlesAt(t0 + 8'000), 0);
    ASSERT_EQ(w.moves.size(), 2);
    EXPECT_EQ(w.moves.last().second, QPoint(300, 200));

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&w.target, &key);
    // The touch was noticed at 8'000, so 5 seconds of rest end at 13'000. Had the key counted,
    // this sample would have begun a new period.
    EXPECT_EQ(w.IdlesAt(t0 + 13'000), 1);
    EXPECT_EQ(w.moves.size(), 2);
}

TEST(MouseWatch, CursorAtNegativeCoordinateIsNeverIdle)
{
    // A timeout of 0 would otherwise idle on every sample after the first, so silence here comes
    // from the coordinate alone. One negative coordinate of the two is enough.
    Watched w(0);
    for (const QPoint p : {QPoint(-5, 100), QPoint(100, -1)}) {
        w.MoveTo(p);
        w.watch.Start();
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(w.IdlesAt(w.now + i * 200), 0) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(w.moves.isEmpty());
}

TEST(MouseWatch, SetTimeoutForgetsThePositionAndZeroIdlesOnEverySample)
{
    Watched w(30);
    w.MoveTo({100, 100});
    w.watch.SetTimeout(0);
    EXPECT_EQ(w.watch.TimeoutMs(), 0);
    EXPECT_EQ(w.IdlesAt(w.now), 0); // first sample after it only records the cursor
    EXPECT_EQ(w.IdlesAt(w.now), 1);
    EXPECT_EQ(w.IdlesAt(w.now + 200), 1);
    w.MoveTo({101, 100});
    w.watch.SetTimeout(0);
    // The cursor did move by a pixel, but SetTimeout() dropped the old position, so there is
    // nothing to compare and no move to report.
    EXPECT_EQ(w.IdlesAt(w.now + 200), 0);
    EXPECT_TRUE(w.moves.isEmpty());
}

TEST(MouseWatch, LongTimeoutFromTheSettingsDoesNotWrap)
{
    Watched w(3'000'000); // seconds x 1000 is past 32 bits
    EXPECT_EQ(w.watch.TimeoutMs(), 3'000'000'000LL);
    w.MoveTo({100, 100});
    w.watch.Start();
    const qint64 t0 = w.now;
    w.watch.Poll();
    // One hour is far below the timeout. A product cut to a signed 32-bit number would be negative
    // and idle already here.
    EXPECT_EQ(w.IdlesAt(t0 + 3'600'000), 0);
    EXPECT_EQ(w.IdlesAt(t0 + 3'000'000'000LL), 1);
}

TEST(MouseWatch, TimerSamplesUntilStopped)
{
    QWidget target;
    TMouseWatch watch(1, false);
    EXPECT_FALSE(watch.Running());
    int idles = 0;
    watch.OnIdle = [&](TMouseWatch *w) {
        EXPECT_EQ(w, &watch);
        ++idles;
    };
    QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), QPointF(200, 200), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    // Gives the watcher a cursor position on the screen first, since a negative one never idles.
    QCoreApplication::sendEvent(&target, &e);
    QElapsedTimer clock;
    clock.start();
    watch.Start();
    ASSERT_TRUE(WaitUntil([&] { return idles > 0; }, 3000));
    EXPECT_GE(clock.elapsed(), 1000);
    watch.Stop();
    EXPECT_FALSE(watch.Running());
    // Setting a timeout also starts a stopped watcher.
    watch.SetTimeout(0);
    EXPECT_TRUE(watch.Running());
    const int before = idles;
    ASSERT_TRUE(WaitUntil([&] { return idles > before; }, 2000));
    watch.Stop();
    const int stopped = idles;
    PumpFor(600);
    EXPECT_EQ(idles, stopped);
}
