#include "core/AudioThreadSignal.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

// Signals given before a wait are kept, and one wait takes them all; a wait with nothing given
// runs out; a signal from a thread flagged as the audio thread neither locks, sleeps nor allocates.
TEST (AudioThreadSignal, KeepsSignalsUntilAWaitTakesThemAll)
{
    AudioThreadSignal signal;
    EXPECT_FALSE (signal.wait (0));
    EXPECT_FALSE (signal.wait (20));

    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread audio;

        for (int i = 0; i < 3; ++i)
            signal.signal();
    }

    if (gktest::RealtimeGuard::isActive())
    {
        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    }

    EXPECT_TRUE (signal.wait (0));
    EXPECT_FALSE (signal.wait (0)) << "one wait takes every signal given before it";
}

// Only the first signal after a wait posts the semaphore (a system call when the waiter sleeps):
// the later ones find that post not yet taken. After the wait the next signal posts again.
TEST (AudioThreadSignal, PostsOncePerWait)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the sanitizer build does not count";

    AudioThreadSignal signal;
    const auto postsOf = [&] (int signals)
    {
        gktest::RealtimeGuard::reset();
        const gktest::RealtimeGuard::ScopedAudioThread audio;

        for (int i = 0; i < signals; ++i)
            signal.signal();

        return gktest::RealtimeGuard::getCounts().posts;
    };

    EXPECT_EQ (postsOf (5), 1);
    EXPECT_EQ (postsOf (3), 0) << "the first post is not taken yet";
    EXPECT_TRUE (signal.wait (0));
    EXPECT_EQ (postsOf (2), 1);
    EXPECT_TRUE (signal.wait (0));
    EXPECT_FALSE (signal.wait (0));
}

// Two threads hand a plain value back and forth, each signalling the other and then waiting: no
// signal is lost (a lost one would leave both waiting), and what one wrote before it signalled
// is what the other reads after its wait (the thread sanitizer checks the ordering).
TEST (AudioThreadSignal, HandsOverBetweenTwoThreadsWithoutLosingASignal)
{
    AudioThreadSignal toWorker, toAudio;
    constexpr int rounds = 20000;
    std::uint32_t value = 0; // wraps: unsigned, so the sum stays defined
    std::atomic<int> missed { 0 };

    std::thread worker ([&]
    {
        for (int round = 0; round < rounds; ++round)
        {
            if (! toWorker.wait (30000))
                ++missed;

            value = value * 3 + 1;
            toAudio.signal();
        }
    });

    std::uint32_t expected = 0;
    int wrong = 0;

    for (int round = 0; round < rounds; ++round)
    {
        value += 2;
        expected = (expected + 2) * 3 + 1;
        toWorker.signal();

        if (! toAudio.wait (30000))
            ++missed;

        wrong += value != expected ? 1 : 0;
    }

    worker.join();
    EXPECT_EQ (missed.load(), 0);
    EXPECT_EQ (wrong, 0);
}
