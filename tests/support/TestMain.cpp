// Shared test entry: a Qt application object exists for every test, so
// queued calls, timers and sockets work as they do in the program.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Widget code runs without a display; tests that need a real one set it themselves.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the kiosk program does: the browser engine shares its contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
