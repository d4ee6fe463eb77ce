#include "TestEnvironment.h"

#include <QCoreApplication>

#include <unistd.h>

void PrepareTestEnvironment()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Also for a test program started by hand.
    if (!qEnvironmentVariableIsSet("TERVANE_TEST_SOURCE_DIR"))
        qputenv("TERVANE_TEST_SOURCE_DIR", TERVANE_SOURCE_DIR);
    if (!qEnvironmentVariableIsSet("TERVANE_SCREENSHOT_DIR"))
        qputenv("TERVANE_SCREENSHOT_DIR", TERVANE_SCREENSHOT_DEFAULT_DIR);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}
