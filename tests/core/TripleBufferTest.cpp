#include "core/TripleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// A read takes the newest write once; values written in between are skipped, never mixed.
TEST (TripleBuffer, AReadTakesTheNewestWriteOnce)
{
    TripleBuffer<int> handOver;
    int out = -1;
    EXPECT_FALSE (handOver.read (out));
    EXPECT_EQ (out, -1);

    handOver.write (1);
    handOver.write (2);
    handOver.write (3);
    EXPECT_TRUE (handOver.read (out));
    EXPECT_EQ (out, 3);
    EXPECT_FALSE (handOver.read (out));

    handOver.write (4);
    EXPECT_TRUE (handOver.read (out));
    EXPECT_EQ (out, 4);
}

// A writer and a reader on two threads: every value read is whole and the values only grow.
TEST (TripleBuffer, AReaderOnAnotherThreadSeesWholeGrowingValues)
{
    struct Pair { int a = 0, b = 0; };
    TripleBuffer<Pair> handOver;
    std::atomic<bool> done { false };
    bool whole = true, growing = true;

    std::thread reader ([&]
    {
        Pair p, last;

        while (! done.load())
            if (handOver.read (p))
            {
                whole = whole && p.a == -p.b;
                growing = growing && p.a >= last.a;
                last = p;
            }
    });

    for (int i = 1; i <= 100000; ++i)
        handOver.write ({ i, -i });

    done = true;
    reader.join();

    EXPECT_TRUE (whole);
    EXPECT_TRUE (growing);

    Pair newest;
    const bool unread = handOver.read (newest);
    EXPECT_TRUE (! unread || newest.a == 100000);
}
