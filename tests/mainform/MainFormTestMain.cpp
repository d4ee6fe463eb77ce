// The main form's tests run under the kiosk's own application object, so an
// exception that escapes a Qt handler takes the road it takes in the program.
#include "KioskApplication.h"

#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TERVANE_TEST_SOURCE_DIR"))
        qputenv("TERVANE_TEST_SOURCE_DIR", TERVANE_SOURCE_DIR);
    if (!qEnvironmentVariableIsSet("TERVANE_SCREENSHOT_DIR"))
        qputenv("TERVANE_SCREENSHOT_DIR", TERVANE_SCREENSHOT_DEFAULT_DIR);
    // As the kiosk program does: the browser engine shares its contexts, and
    // as root its sandbox cannot run.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    TKioskApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
