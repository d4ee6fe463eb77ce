// The main form's tests run under the kiosk's own application object, so an
// exception that escapes a Qt handler takes the road it takes in the program.
#include "KioskApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TERVANE_TEST_SOURCE_DIR"))
        qputenv("TERVANE_TEST_SOURCE_DIR", TERVANE_SOURCE_DIR);
    if (!qEnvironmentVariableIsSet("TERVANE_SCREENSHOT_DIR"))
        qputenv("TERVANE_SCREENSHOT_DIR", TERVANE_SCREENSHOT_DEFAULT_DIR);
    TKioskApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
