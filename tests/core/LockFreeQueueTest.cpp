/*
 * Drives a float queue through its bulk calls and checks both the counts they return and the
 * values that come out. Calls move as much as fits or is there and return that number, so callers
 * must look at the count instead of assuming a full transfer. A queue of size N holds N - 1
 * values. The inputs are mostly rising ramps, so a value read back tells which input sample it
 * was.
 */
#include "core/LockFreeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
    std::vector<float> ramp (int n, float start = 0.0f)
    {
        std::vector<float> v ((size_t) n);
        std::iota (v.begin(), v.end(), start);
        return v;
    }
} // namespace

TEST (LockFreeQueue, EmptyQueueCopiesNothing)
{
    LockFreeQueue q;
    // The sevens are markers: one still in place shows that an empty read leaves the caller's
    // buffer alone.
    float out[4] = { 7, 7, 7, 7 };
    EXPECT_EQ (q.readFrom (out, 4), 0);
    EXPECT_EQ (out[0], 7.0f);

    juce::Array<float> display;
    display.insertMultiple (0, 9.0f, 8);
    EXPECT_EQ (q.writeToArray (&display, 0), 0);
    EXPECT_EQ (display[0], 9.0f);
}

TEST (LockFreeQueue, HoldsOneLessThanItsCapacity)
{
    LockFreeQueue q;
    EXPECT_EQ (q.getTotalSize(), 512);

    const auto in = ramp (600);
    // Of the 600 offered values the first 511 are taken and the last 89 refused, so a full queue
    // keeps the oldest data.
    EXPECT_EQ (q.write (in.data(), 600), 511);
    EXPECT_EQ (q.getNumReady(), 511);
    EXPECT_EQ (q.write (in.data(), 1), 0);

    std::vector<float> out (600, -1.0f);
    EXPECT_EQ (q.readFrom (out.data(), 600), 511);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[510], 510.0f); // the first 511 were kept
    EXPECT_EQ (out[511], -1.0f);
}

TEST (LockFreeQueue, ReadsAcrossTheWrapInOrder)
{
    LockFreeQueue q;
    q.setTotalSize (8);

    std::vector<float> out (8);
    const auto first = ramp (5);
    q.write (first.data(), 5);
    q.readFrom (out.data(), 5);

    // The queue is empty again but both ends stand at place 5 of 8, so these six values take
    // places 5 to 7 and then 0 to 2.
    const auto second = ramp (6, 100.0f); // wraps at the end of the store
    EXPECT_EQ (q.write (second.data(), 6), 6);
    EXPECT_EQ (q.readFrom (out.data(), 8), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (out[(size_t) i], 100.0f + (float) i);
}

TEST (LockFreeQueue, WriteToArrayKeepsTheNewestAndWraps)
{
    LockFreeQueue q;
    q.setTotalSize (1024);

    const auto in = ramp (300);
    q.write (in.data(), 300);

    juce::Array<float> display;
    display.insertMultiple (0, -1.0f, 100);

    // Of 300 queued values the oldest 200 are dropped because the array holds 100. Then 60 go to
    // 40..99 and 40 to 0..39. The dropped ones count as read too, which leaves the queue empty.
    EXPECT_EQ (q.writeToArray (&display, 40), 100);
    EXPECT_EQ (q.getNumReady(), 0);

    // the newest hundred (200..299) start at position 40 and wrap to 0
    EXPECT_EQ (display[40], 200.0f);
    EXPECT_EQ (display[99], 259.0f);
    EXPECT_EQ (display[0], 260.0f);
    EXPECT_EQ (display[39], 299.0f);
}

TEST (LockFreeQueue, WriteToArrayEdgePositions)
{
    LockFreeQueue q;
    juce::Array<float> display;
    display.insertMultiple (0, -1.0f, 10);

    const float two[] = { 1.0f, 2.0f };
    q.write (two, 2);

    EXPECT_EQ (q.writeToArray (&display, -1), 0);
    EXPECT_EQ (q.getNumReady(), 2); // nothing read

    // Position 9 is the last of ten, so the second value wraps to 0 and element 1 keeps its
    // marker.
    EXPECT_EQ (q.writeToArray (&display, 9), 2);
    EXPECT_EQ (display[9], 1.0f);
    EXPECT_EQ (display[0], 2.0f);
    EXPECT_EQ (display[1], -1.0f);
}

TEST (LockFreeQueue, SetTotalSizeEmptiesAndNeverShrinksTheStore)
{
    LockFreeQueue q;
    const auto in = ramp (100, 1.0f);
    q.write (in.data(), 100);

    q.setTotalSize (2048);
    EXPECT_EQ (q.getTotalSize(), 2048);
    EXPECT_EQ (q.getNumReady(), 0);
    EXPECT_EQ (q.write (in.data(), 100), 100);

    q.setTotalSize (16);
    EXPECT_EQ (q.getNumReady(), 0);
    // Free space follows the new size, not the earlier 2048: 16 - 1 = 15.
    EXPECT_EQ (q.getFreeSpace(), 15);
}

TEST (LockFreeQueue, ProducerAndConsumerThreadsLoseNothingInOrder)
{
    LockFreeQueue q;
    // At most 63 values fit, so the 200000 must go round the store many times, and chunks of 17
    // against reads of 23 move the split point about. Floats hold whole numbers of this size
    // exactly, so comparing with == is sound.
    q.setTotalSize (64);

    constexpr int total = 200000;
    std::atomic<bool> failed { false };

    std::thread producer ([&]
    {
        float next = 0.0f;
        float chunk[17];

        while (next < (float) total)
        {
            const int n = juce::jmin (17, total - (int) next);

            for (int i = 0; i < n; ++i)
                chunk[i] = next + (float) i;

            int done = 0;

            while (done < n)
            {
                // A write may take only part of the chunk. If 5 of 17 fit, the next try starts at
                // chunk + 5 with 12 left.
                done += q.write (chunk + done, n - done);
                if (done < n)
                    std::this_thread::yield();
            }

            next += (float) n;
        }
    });

    int received = 0;
    float buffer[23];

    while (received < total)
    {
        const int n = q.readFrom (buffer, 23);

        for (int i = 0; i < n; ++i)
            if (buffer[i] != (float) (received + i))
                failed = true;

        received += n;

        if (n == 0)
            std::this_thread::yield();
    }

    producer.join();
    EXPECT_FALSE (failed.load());
    EXPECT_EQ (received, total);
}

// A scope's decimation: every step-th sample from the phase on, even when fewer than a step remain,
// and the next block's phase where the last left off.
TEST (LockFreeQueue, WritesEveryStepThValueAndCarriesThePhase)
{
    // The first three fields are the input, the others the expected result. In the first row
    // indices 0, 10 .. 510 give 52 values, and the next index, 520, lies 8 into the following
    // block. That 8 is the phase of the second row. In the fourth row phase 8 is beyond 3 samples,
    // so nothing is written and 8 - 3 = 5 is carried on.
    const struct { int n, step, phase, count, next, first; } rows[] = {
        { 512, 10, 0, 52, 8, 0 },
        { 512, 10, 8, 51, 6, 8 },
        { 5, 10, 0, 1, 5, 0 },
        { 3, 10, 8, 0, 5, -1 },
        { 512, 16, 0, 32, 0, 0 },
    };

    std::vector<float> ramp (512);

    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    for (const auto& row : rows)
    {
        LockFreeQueue q;
        q.setTotalSize (1000);
        EXPECT_EQ (q.writeEvery (ramp.data(), row.n, row.step, row.phase), row.next) << row.n << " " << row.phase;
        EXPECT_EQ (q.getNumReady(), row.count) << row.n << " " << row.phase;

        float first = -1.0f;

        if (q.readFrom (&first, 1) == 1)
        {
            EXPECT_EQ (first, (float) row.first);
        }
    }
}
