/*
 * Checks that posted bill events are delivered in order from the event loop, never during Post,
 * and that destroying the queue discards the rest.
 */
#include "BillEventQueue.h"
#include "EventWait.h"

#include <gtest/gtest.h>

TEST(BillEventQueue, DeliversInOrderFromTheLoopOnly)
{
    auto queue = std::make_unique<TBillEventQueue>();
    std::vector<int> seen;
    queue->OnMessage = [&](TBillEventQueue *sender, const TBillEventMessage &m) {
        EXPECT_EQ(sender, queue.get());
        seen.push_back(m.Param1);
    };
    for (int i = 1; i <= 3; ++i)
        queue->Post({bevStacked, i, 0, 0});
    EXPECT_TRUE(seen.empty()); // never inside the poster
    EXPECT_TRUE(WaitUntil([&] { return seen.size() == 3; }, 2000));
    EXPECT_EQ(seen, std::vector<int>({1, 2, 3}));

    // The loop does not run between this post and the destruction, so message 9 is never seen and
    // the count stays at 3.
    queue->Post({bevError, 9, 0, 0});
    queue.reset(); // what is still held goes with the queue
    PumpFor(50);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(BillEventQueue, KindNames)
{
    EXPECT_EQ(BillEventName(bevError), QStringLiteral("BillEvent_Error"));
    EXPECT_EQ(BillEventName(bevStacked), QStringLiteral("BillEvent_Stacked"));
    // The spelling is the one that appears in the log, and log searches depend on it.
    EXPECT_EQ(BillEventName(bevReturned), QStringLiteral("BillEvent_Retutned"));
    EXPECT_EQ(BillEventName(9), QStringLiteral("Unknown bill event (#9)"));
}
