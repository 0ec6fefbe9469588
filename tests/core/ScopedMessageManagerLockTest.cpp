#include "support/MessagePump.h"

#include "core/ScopedMessageManagerLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Many short locks from several threads while the message thread runs its loop: each is gained,
// and the message thread never touches a lock object its thread has already destroyed (with
// JUCE's own lock, ThreadSanitizer sees that here, and the message thread can hang on a lock
// left on a finished thread's stack).
TEST (ScopedMessageManagerLock, ShortLocksFromManyThreadsAreAllGainedAndReleased)
{
    constexpr int numThreads = 4, rounds = 300;
    std::atomic<int> gained { 0 }, finished { 0 };
    int shared = 0; // changed only under the lock

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                const ScopedMessageManagerLock mml (nullptr);

                if (mml.lockWasGained())
                {
                    ++shared;
                    ++gained;
                }
            }

            ++finished;
        });
    }

    ASSERT_TRUE (gktest::pumpUntil ([&] { ++shared; return finished == numThreads; }, 60000));

    for (auto& t : threads)
        t.join();

    ASSERT_TRUE (gktest::pumpQueuedMessages()); // the handed-over lock objects go now
    EXPECT_EQ (gained.load(), numThreads * rounds);
}

// Workers that keep taking the lock are asked to stop at random moments while the message thread
// runs its loop: a stop that arrives while the message thread hands the lock over is where JUCE's
// own lock lets the message thread signal an event inside a lock object already gone.
TEST (ScopedMessageManagerLock, StopRequestsDuringHandOversLeaveNothingBehind)
{
    struct Taker : public juce::Thread
    {
        Taker() : juce::Thread ("lock taker") {}

        void run() override
        {
            while (! threadShouldExit())
            {
                const ScopedMessageManagerLock mml;

                if (mml.lockWasGained())
                    ++gained;
            }
        }

        std::atomic<int> gained { 0 };
    };

    std::atomic<bool> finished { false };
    std::atomic<int> total { 0 };

    std::thread conductor ([&]
    {
        juce::Random random (5);
        std::vector<std::unique_ptr<Taker>> takers;

        for (int t = 0; t < 4; ++t)
            takers.push_back (std::make_unique<Taker>());

        for (int round = 0; round < 150; ++round)
        {
            for (auto& t : takers)
                t->startThread();

            juce::Thread::sleep (random.nextInt (3)); // only moves the moment of the stop

            for (auto& t : takers)
                t->signalThreadShouldExit();

            for (auto& t : takers)
                t->waitForThreadToExit (-1);
        }

        for (auto& t : takers)
            total += t->gained.load();

        finished = true;
    });

    ASSERT_TRUE (gktest::pumpUntil ([&] { return finished.load(); }, 120000));
    conductor.join();
    ASSERT_TRUE (gktest::pumpQueuedMessages());
    EXPECT_GT (total.load(), 0);
}

// A juce::Thread waiting for the lock while the message thread is busy gives up when asked to stop.
TEST (ScopedMessageManagerLock, AStopRequestEndsTheWait)
{
    std::atomic<int> result { -1 };

    struct Waiter : public juce::Thread
    {
        explicit Waiter (std::atomic<int>& r) : juce::Thread ("lock waiter"), out (r) {}

        void run() override
        {
            asking.signal();
            const ScopedMessageManagerLock mml;
            out = mml.lockWasGained() ? 1 : 0;
        }

        std::atomic<int>& out;
        juce::WaitableEvent asking;
    } waiter (result);

    // The message loop does not run, so the waiter cannot get the lock: the stop comes as it
    // asks for it (a stop just before its wait must end it the same way).
    waiter.startThread();
    ASSERT_TRUE (waiter.asking.wait (20000));
    waiter.signalThreadShouldExit();

    EXPECT_TRUE (waiter.waitForThreadToExit (20000));
    EXPECT_EQ (result.load(), 0);
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    // On the message thread itself the lock is there at once.
    const ScopedMessageManagerLock here;
    EXPECT_TRUE (here.lockWasGained());
}
