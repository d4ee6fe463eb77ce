// The main form's tests run under the kiosk's own application object, so an
// exception that escapes a Qt handler takes the road it takes in the program.
#include "KioskApplication.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    PrepareTestEnvironment();
    TKioskApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
