#include "ExceptionHook.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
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
    EXPECT_TRUE(heard.isEmpty());
    QElapsedTimer t;
    t.start();
    while (heard.isEmpty() && t.elapsed() < 2000)
        QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0], QStringLiteral("NV200|EHookProbe: порт закрыт"));
    SetExceptionReceiver({});
}
