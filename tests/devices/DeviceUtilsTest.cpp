#include "DeviceUtils.h"
#include "ExceptionHook.h"

#include "EventWait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because messages are created on producer threads and freed on the receiving one.
std::atomic<int> g_alive{0};

/// Counts its instances, so a test sees every message freed.
class TCountedMessage : public TCustomExchangeMessage {
public:
    TCountedMessage(quint8 kind, qint32 producer, qint32 seq) : TCustomExchangeMessage(kind, producer, seq) { ++g_alive; }
    ~TCountedMessage() override { --g_alive; }
};

constexpr int kProducers = 4;
constexpr int kPerProducer = 2000;

/// Every producer's messages exactly once and in its own order.
void ExpectAllInOrder(const std::vector<std::pair<int, int>> &seen)
{
    // The exact total, 4 * 2000 = 8000, catches a loss at the very end of a sequence, which the
    // loop below cannot notice.
    ASSERT_EQ(seen.size(), size_t(kProducers * kPerProducer));
    // Holds the sequence number expected next from each producer. The pairs (0,0), (1,0), (0,1)
    // pass, since producers may interleave; a second (0,1) fails because next[0] is already 2.
    std::vector<int> next(kProducers, 0);
    for (const auto &[producer, seq] : seen) {
        // The range is checked first because producer is used as an index below.
        ASSERT_GE(producer, 0);
        ASSERT_LT(producer, kProducers);
        ASSERT_EQ(seq, next[producer]) << "producer " << producer;
        ++next[producer];
    }
}

// Starts kProducers threads that each send kPerProducer messages. The threads keep a reference to
// the queue, so the caller has to join them before the queue goes away.
template <typename Queue>
std::vector<std::thread> StartProducers(Queue &queue, bool post)
{
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, p, post] {
            for (int i = 0; i < kPerProducer; ++i) {
                auto msg = std::make_unique<TCountedMessage>(7, p, i);
                // Compiles the posting branch only for a queue type that has Post; the expression
                // inside requires is not evaluated, so msg is not moved by it.
                if constexpr (requires { queue.Post(std::move(msg)); }) {
                    if (post) {
                        queue.Post(std::move(msg));
                        // The message has been given away, so falling through would push an empty
                        // pointer.
                        continue;
                    }
                }
                queue.Push(std::move(msg));
            }
        });
    return producers;
}

} // namespace

TEST(SimpleMessageQueue, ConcurrentProducersAndConsumerLoseNothing)
{
    {
        TSimpleMessageQueue queue;
        EXPECT_EQ(queue.Pop(), nullptr);
        EXPECT_EQ(queue.LastKind(), 0);

        std::vector<std::pair<int, int>> seen;
        std::atomic<bool> producing{true};
        std::thread consumer([&] {
            for (;;) {
                // The flag is read before draining. Once it is false the producers have been
                // joined, so the drain that follows takes whatever is left; reading it afterwards
                // could miss a message pushed in between.
                const bool last = !producing;
                while (TExchangeMessagePtr msg = queue.Pop())
                    seen.emplace_back(msg->Param1, msg->Param2);
                if (last)
                    return;
                std::this_thread::yield();
            }
        });
        auto producers = StartProducers(queue, false);
        for (auto &t : producers)
            t.join();
        // Cleared only after the joins, because the consumer takes it as a promise that nothing
        // more will come.
        producing = false;
        consumer.join();
        ExpectAllInOrder(seen);
        EXPECT_EQ(g_alive, 0);

        // The last kind pushed is neither the largest nor the first, so LastKind must really
        // follow the push order. The three messages stay in the queue for the destruction check
        // below.
        for (quint8 kind : {3, 9, 5})
            queue.Push(std::make_unique<TCountedMessage>(kind, 0, 0));
        EXPECT_EQ(queue.LastKind(), 5);
        EXPECT_EQ(queue.Count(), 3);
    }
    EXPECT_EQ(g_alive, 0) << "destruction frees the messages held";
}

class ExchangeQueueDelivery : public ::testing::TestWithParam<bool> {};

// Producers on other threads post; every message arrives on the creating
// thread, once, in each producer's order, and is freed after its call.
TEST_P(ExchangeQueueDelivery, ReachesTheCreatingThreadInOrder)
{
    TExchangeMessageQueue queue;
    queue.SetOneByOne(GetParam());
    std::vector<std::pair<int, int>> seen;
    bool otherThread = false;
    queue.OnMessage = [&](TExchangeMessageQueue *sender, TCustomExchangeMessage *msg) {
        // Accumulates with |= so that one delivery on a wrong thread is not hidden by later
        // correct ones.
        otherThread |= QThread::currentThread() != QCoreApplication::instance()->thread() || sender != &queue;
        seen.emplace_back(msg->Param1, msg->Param2);
    };
    // The joins do not run this thread's events, so the messages pile up and are delivered in the
    // wait below.
    auto producers = StartProducers(queue, true);
    for (auto &t : producers)
        t.join();
    ASSERT_TRUE(WaitUntil([&] { return seen.size() >= size_t(kProducers * kPerProducer); }, 10000));
    // Gives a surplus delivery time to show up before the exact count is checked.
    PumpFor(20);
    ExpectAllInOrder(seen);
    EXPECT_FALSE(otherThread);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(g_alive, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExchangeQueueDelivery, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "OneByOne" : "Draining"; });

// The owner may be a worker thread with its own event loop.
TEST(ExchangeMessageQueue, DeliversOnAWorkerThreadThatCreatedIt)
{
    QThread owner;
    owner.start();
    std::unique_ptr<TExchangeMessageQueue> queue;
    // Atomic because the owner thread writes it while the test thread polls it.
    std::atomic<int> delivered{0};
    std::atomic<bool> wrongThread{false};
    QObject context;
    context.moveToThread(&owner);
    // Runs on the owner thread because context lives there, and blocks until done, so the queue
    // exists before the first Post.
    QMetaObject::invokeMethod(&context, [&] {
        queue = std::make_unique<TExchangeMessageQueue>();
        queue->OnMessage = [&](TExchangeMessageQueue *, TCustomExchangeMessage *) {
            wrongThread = wrongThread || QThread::currentThread() != &owner;
            ++delivered;
        };
    }, Qt::BlockingQueuedConnection);
    for (int i = 0; i < 3; ++i)
        queue->Post(std::make_unique<TCountedMessage>(1, 0, i));
    EXPECT_TRUE(WaitUntil([&] { return delivered == 3; }, 5000));
    EXPECT_FALSE(wrongThread);
    // The queue is destroyed on its own thread, and before quit: with the loop stopped, nobody
    // would run the call and it would block forever.
    QMetaObject::invokeMethod(&context, [&] { queue.reset(); }, Qt::BlockingQueuedConnection);
    owner.quit();
    // A QThread must have finished before its object is destroyed.
    owner.wait();
}

// One notice delivers one message in one-by-one mode and drains the list
// otherwise; pushed messages wait for a notice.
TEST(ExchangeMessageQueue, ANoticeDeliversOneOrAll)
{
    for (const bool oneByOne : {false, true}) {
        TExchangeMessageQueue queue;
        queue.SetOneByOne(oneByOne);
        std::vector<int> events;
        queue.OnMessage = [&](TExchangeMessageQueue *, TCustomExchangeMessage *msg) { events.push_back(msg->Param2); };
        queue.Push(std::make_unique<TCountedMessage>(2, 0, 0));
        queue.Push(std::make_unique<TCountedMessage>(3, 0, 1));
        // Runs the event loop to show that Push alone triggers no delivery.
        PumpFor(20);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(queue.LastKind(), 3);
        queue.Post(std::make_unique<TCountedMessage>(4, 0, 2));
        PumpFor(50);
        // The single notice comes from the message numbered 2, yet one-by-one mode hands out the
        // oldest message, 0, and leaves two behind.
        EXPECT_EQ(events, (oneByOne ? std::vector<int>{0} : std::vector<int>{0, 1, 2})) << "oneByOne " << oneByOne;
        EXPECT_EQ(queue.Count(), oneByOne ? 2 : 0);
    }
    EXPECT_EQ(g_alive, 0);
}

// A callback that pumps events while draining gets the next message only
// after it returns; a callback that raises costs only its own message.
TEST(ExchangeMessageQueue, DrainingKeepsOrderThroughPumpingAndFailingCallbacks)
{
    TExchangeMessageQueue queue;
    std::vector<int> events;
    int depth = 0;
    bool nested = false;
    queue.OnMessage = [&](TExchangeMessageQueue *q, TCustomExchangeMessage *msg) {
        nested |= depth > 0;
        ++depth;
        events.push_back(msg->Param2);
        if (msg->Param2 == 0) {
            q->Post(std::make_unique<TCountedMessage>(1, 0, 2));
            PumpFor(50);
        }
        --depth;
        if (msg->Param2 == 1)
            throw std::runtime_error("receiver failed");
    };
    QStringList heard;
    SetExceptionReceiver([&](const QString &where, const QString &what) { heard << where + "|" + what; });
    queue.Post(std::make_unique<TCountedMessage>(1, 0, 0));
    queue.Post(std::make_unique<TCountedMessage>(1, 0, 1));
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 3; }, 3000));
    // What the receiver could not deal with takes the application's one road.
    ASSERT_TRUE(WaitUntil([&] { return !heard.isEmpty(); }, 3000));
    EXPECT_EQ(heard, QStringList{QStringLiteral("Device queue|receiver failed")});
    SetExceptionReceiver({});
    EXPECT_EQ(events, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(nested);
    queue.Post(std::make_unique<TCountedMessage>(1, 0, 3));
    EXPECT_TRUE(WaitUntil([&] { return events.size() == 4; }, 3000)) << "delivery goes on after a failing callback";
    PumpFor(20);
    EXPECT_EQ(events.size(), size_t(4));
    EXPECT_EQ(g_alive, 0);
}

TEST(ExchangeMessageQueue, ClearAndDestructionFreeHeldMessages)
{
    {
        TExchangeMessageQueue queue;
        queue.OnMessage = [](TExchangeMessageQueue *, TCustomExchangeMessage *) { FAIL() << "not delivered"; };
        queue.Push(std::make_unique<TCountedMessage>(1, 0, 0));
        queue.Push(std::make_unique<TCountedMessage>(1, 0, 1));
        queue.Clear();
        EXPECT_EQ(g_alive, 0);
        EXPECT_EQ(queue.LastKind(), 0);
        // No events run between this Post and the end of the block, so the message is still held
        // when the queue is destroyed.
        queue.Post(std::make_unique<TCountedMessage>(1, 0, 2));
        EXPECT_EQ(g_alive, 1);
    }
    EXPECT_EQ(g_alive, 0);
    PumpFor(20); // the dropped notice finds no queue
    // A kind without a text of its own is described by its number.
    EXPECT_EQ(TCustomExchangeMessage(9).GetDescription(), QStringLiteral("Unknown bill event (#9)"));
}
