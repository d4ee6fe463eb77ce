/*
 * Checks how exceptions passed to HandleUnhandledException reach the registered receivers. The
 * call only queues the report, and the receiver runs when the event loop next processes events, so
 * the tests pump events with a two second limit. The receivers capture locals of the test and are
 * therefore cleared at its end.
 */
#include "ExceptionHook.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
// A class of the test's own, so its name can reach a receiver only from the exception object
// itself.
TERVANE_EXCEPTION(EHookProbe, Exception)
}

// The receiver hears of the exception only once the handler that caught it has
// returned, and hears its class and text.
TEST(ExceptionHook, ReceiverRunsFromTheEventLoopWithClassAndText)
{
    QStringList heard;
    SetExceptionReceiver([&](const QString &where, const QString &what) { heard << where + "|" + what; });
    try {
        throw EHookProbe(QStringLiteral("порт закрыт"));
    } catch (const std::exception &e) {
        HandleUnhandledException(QStringLiteral("NV200"), e);
    }
    // Still inside the same thread with no events processed, so a receiver called directly would
    // already have filled the list.
    EXPECT_TRUE(heard.isEmpty());
    QElapsedTimer t;
    t.start();
    while (heard.isEmpty() && t.elapsed() < 2000)
        QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0], QStringLiteral("NV200|EHookProbe: порт закрыт"));
    SetExceptionReceiver({});
}

// A receiver of the details hears the class name and the message apart.
TEST(ExceptionHook, DetailReceiverHearsClassAndMessageApart)
{
    // Each report adds four texts, so two exceptions give eight, in the order they were handled.
    QStringList heard;
    SetExceptionDetailReceiver([&](const QString &where, const QString &className, const QString &message,
                                   const QString &what) { heard << where << className << message << what; });
    try {
        throw EHookProbe(QStringLiteral("порт закрыт"));
    } catch (const std::exception &e) {
        HandleUnhandledException(QStringLiteral("NV200"), e);
    }
    try {
        throw std::runtime_error("boom");
    } catch (const std::exception &e) {
        HandleUnhandledException(QStringLiteral("Timer"), e);
    }
    QElapsedTimer t;
    t.start();
    while (heard.size() < 8 && t.elapsed() < 2000)
        QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 8);
    EXPECT_EQ(heard.mid(0, 4), QStringList({"NV200", "EHookProbe", "порт закрыт", "EHookProbe: порт закрыт"}));
    // For a standard exception the full text is just "boom", without the class, so the class name
    // has to come separately.
    EXPECT_EQ(heard.mid(4, 4), QStringList({"Timer", "std::runtime_error", "boom", "boom"}));
    SetExceptionReceiver({});
}
