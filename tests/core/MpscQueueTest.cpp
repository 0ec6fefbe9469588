#include "core/MpscQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
    struct Item
    {
        int producer = 0;
        int sequence = 0;
    };
} // namespace

TEST (MpscQueue, KeepsOrderRefusesWhenFullAndFreesCellsAsItIsEmptied)
{
    MpscQueue<int, 4> q;
    int v = 0;
    EXPECT_TRUE (q.isEmpty());
    EXPECT_FALSE (q.pop (v));

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (q.push (i));

    EXPECT_FALSE (q.push (99)) << "full";
    EXPECT_EQ (q.size(), 4u);

    ASSERT_TRUE (q.pop (v));
    EXPECT_EQ (v, 0);
    EXPECT_TRUE (q.push (4)) << "a popped cell is free again";

    // Many times round the ring: the sequence numbers keep turns apart.
    for (int expected = 1; expected < 1000; ++expected)
    {
        ASSERT_TRUE (q.pop (v));
        EXPECT_EQ (v, expected);
        ASSERT_TRUE (q.push (expected + 4));
    }

    EXPECT_EQ (q.size(), 4u);
}

// Several producers at once against one consumer: every item arrives once, each producer's in
// the order it pushed them, and nothing is lost but what a full queue refused (which the producer
// then pushes again). Run under ThreadSanitizer, this also shows the hand-over of the items.
TEST (MpscQueue, SeveralProducersHandEveryItemOverOnceAndInOrder)
{
    constexpr int producers = 4, perProducer = 50000;
    MpscQueue<Item, 64> q;
    std::atomic<int> started { 0 };
    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&, p]
        {
            ++started;

            while (started.load() < producers) {}

            for (int s = 0; s < perProducer; ++s)
                while (! q.push ({ p, s }))
                    std::this_thread::yield();
        });

    std::array<int, producers> next {};
    int received = 0, outOfOrder = 0;
    Item item;

    while (received < producers * perProducer)
    {
        if (! q.pop (item))
            continue;

        if (item.sequence != next[(size_t) item.producer])
            ++outOfOrder;

        next[(size_t) item.producer] = item.sequence + 1;
        ++received;
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (outOfOrder, 0);
    EXPECT_TRUE (q.isEmpty());

    for (int p = 0; p < producers; ++p)
        EXPECT_EQ (next[(size_t) p], perProducer);
}
