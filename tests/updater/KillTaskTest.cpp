/*
 * Runs KillTask on a fake process list and checks which processes it ends, and that its result is
 * 1 for one or several ended and 0 for none.
 */
#include "FakePlatform.h"
#include "UpdateFrm.h"

#include <gtest/gtest.h>

TEST(KillTask, EndsEveryProcessOfTheFileNameItsOwnIncluded)
{
    struct Case {
        const char *name;
        QList<qint64> ended;
        int result;
    } cases[] = {
        {"tervane", {1, 2, 1000}, 1},
        {"TERVANE.exe", {1, 2, 1000}, 1},
        {"/other/TERVANE", {2}, 1},
        {"tervane-old", {3}, 1},
        {"absent", {}, 0},
    };
    for (const Case &c : cases) {
        platform::ScopedFakePlatform scoped;
        scoped.fake.currentPid = 1000;
        // Process 5 has no path and must never match.
        scoped.fake.processes = {{1, "/opt/k/Tervane"}, {2, "/other/tervane"}, {3, "/opt/k/tervane-old"},
                                 {1000, "/opt/k/tervane"}, {5, ""}};
        EXPECT_EQ(KillTask(c.name), c.result) << c.name;
        EXPECT_EQ(scoped.fake.terminated, c.ended) << c.name;
    }
}
