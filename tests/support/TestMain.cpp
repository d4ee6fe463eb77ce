// Shared test entry: a Qt application object exists for every test, so
// queued calls, timers and sockets work as they do in the program.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Widget code runs without a display; tests that need a real one set it themselves.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixtures come from the source tree, pictures go to the build's screenshots/,
    // also for a test program started by hand.
    if (!qEnvironmentVariableIsSet("TERVANE_TEST_SOURCE_DIR"))
        qputenv("TERVANE_TEST_SOURCE_DIR", TERVANE_SOURCE_DIR);
    if (!qEnvironmentVariableIsSet("TERVANE_SCREENSHOT_DIR"))
        qputenv("TERVANE_SCREENSHOT_DIR", TERVANE_SCREENSHOT_DEFAULT_DIR);
    // As the kiosk program does: the browser engine shares its contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
