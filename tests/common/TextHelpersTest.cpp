/*
 * Checks the small text helpers: splitting at a separator, keeping ASCII digits and counting
 * underscores.
 */
#include "MiscFunc.h"

#include <gtest/gtest.h>

TEST(TextHelpers, SplitStringKeepsEveryItem)
{
    struct Case { QString text; QString separator; QStringList items; } cases[] = {
        {"", ",", {""}},
        {"10", ",", {"10"}},
        {"10, 50", ",", {"10", " 50"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {",", ",", {"", ""}},
        {" , ,", ",", {" ", " ", ""}},
        {"a;b", ",", {"a;b"}},
        {"a,b", "", {"a,b"}},
    };
    for (const auto &c : cases) {
        // The stale entry must vanish, since the list is replaced and not added to. An empty
        // separator leaves the text whole.
        QStringList list{"stale"};
        EXPECT_EQ(SplitString(c.text, c.separator, &list), 0) << c.text.toStdString();
        EXPECT_EQ(list, c.items) << c.text.toStdString();
    }
    // Without a list there is nowhere to put the items, so the result is -1 instead of 0.
    EXPECT_EQ(SplitString("a,b", ",", nullptr), -1);
}

TEST(TextHelpers, PhoneDigitsAndPlaceholders)
{
    EXPECT_EQ(DigitsOnly("+7 (900) 123-45-67"), "79001234567");
    EXPECT_EQ(DigitsOnly("no digits"), "");
    EXPECT_EQ(DigitsOnly(QString::fromUtf8("٣5")), "5"); // only ASCII digits count
    EXPECT_EQ(CountUnderscores("+7 (9__) ___-__-_1"), 8);
    EXPECT_EQ(CountUnderscores(""), 0);
}
