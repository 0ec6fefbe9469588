#include "core/MessageThreadNotifier.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace
{
    /** Runs the message loop without delivering notices itself (as the test pumps do), so that
        only the process-wide timer calls the callbacks, until condition() is true or 20 s passed. */
    bool runTimerUntil (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (! condition() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (MessageThreadNotifier::intervalMs);

        return condition();
    }

    /** Returns once the timer has had a tick that found a notifier triggered now: any notifier
        still triggered before this call has had its chance to be called again. */
    bool letTheTimerTick()
    {
        bool ticked = false;
        MessageThreadNotifier marker ([&] { ticked = true; });
        marker.triggerAsyncUpdate();
        return runTimerUntil ([&] { return ticked; });
    }
} // namespace

TEST (MessageThreadNotifier, TriggersFromAnotherThreadCoalesceIntoOneCallOnTheMessageThread)
{
    int calls = 0;
    bool onMessageThread = false;

    MessageThreadNotifier notifier ([&]
    {
        ++calls;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    bool audioThreadCountsAsMessageThread = true;

    std::thread audio ([&]
    {
        for (int i = 0; i < 3; ++i)
            notifier.triggerAsyncUpdate();

        audioThreadCountsAsMessageThread = MessageThreadNotifier::isThisTheMessageThread();
    });

    audio.join();
    EXPECT_FALSE (audioThreadCountsAsMessageThread);

    EXPECT_TRUE (notifier.isUpdatePending());
    EXPECT_EQ (calls, 0); // nothing runs on the triggering thread

    // the process-wide timer delivers it (the test pumps deliver pending notices themselves)
    ASSERT_TRUE (runTimerUntil ([&] { return calls > 0; }));
    ASSERT_EQ (calls, 1);
    ASSERT_TRUE (letTheTimerTick());

    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (MessageThreadNotifier::isThisTheMessageThread());
    EXPECT_FALSE (notifier.isUpdatePending());

    notifier.triggerAsyncUpdate(); // a later trigger gets a call of its own
    MessageThreadNotifier::dispatchPendingUpdates();
    EXPECT_EQ (calls, 2);
}

TEST (MessageThreadNotifier, CancelledOrDestroyedNotifiersAreNotCalled)
{
    int calls = 0;
    MessageThreadNotifier cancelled ([&] { ++calls; });
    cancelled.triggerAsyncUpdate();
    cancelled.cancelPendingUpdate();

    auto destroyed = std::make_unique<MessageThreadNotifier> ([&] { ++calls; });
    destroyed->triggerAsyncUpdate();
    destroyed.reset();

    MessageThreadNotifier::dispatchPendingUpdates();
    ASSERT_TRUE (letTheTimerTick());
    EXPECT_EQ (calls, 0);
}

TEST (MessageThreadNotifier, ACallbackMayDestroyItsOwnAndOtherTriggeredNotifiers)
{
    int calls = 0;
    std::unique_ptr<MessageThreadNotifier> first, second;

    first = std::make_unique<MessageThreadNotifier> ([&] { ++calls; first.reset(); second.reset(); });
    second = std::make_unique<MessageThreadNotifier> ([&] { ++calls; first.reset(); second.reset(); });

    first->triggerAsyncUpdate();
    second->triggerAsyncUpdate();
    MessageThreadNotifier::dispatchPendingUpdates();

    EXPECT_EQ (calls, 1); // whichever ran first took the other with it
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (second, nullptr);
}

// Run under ThreadSanitizer: the audio thread triggers while the message thread dispatches, and a
// worker destroys a notifier whose callback may be running; the destructor has to wait for it.
TEST (MessageThreadNotifier, StressTriggersAndDestructionOffTheMessageThread)
{
    constexpr int rounds = 200;
    std::atomic<int> round { 0 };
    std::atomic<bool> done { false };

    struct Owner
    {
        int seen = 0; // written by the callback, read by the destroying worker afterwards
        std::unique_ptr<MessageThreadNotifier> notifier;
    };

    std::thread worker ([&]
    {
        for (int r = 0; r < rounds; ++r)
        {
            auto owner = std::make_unique<Owner>();
            auto* o = owner.get();
            owner->notifier = std::make_unique<MessageThreadNotifier> ([o] { ++o->seen; });

            for (int i = 0; i < 50; ++i)
                owner->notifier->triggerAsyncUpdate();

            std::this_thread::yield();
            owner->notifier.reset();

            const int seen = owner->seen; // safe only once no callback runs any more
            juce::ignoreUnused (seen);
            owner.reset();
            round = r + 1;
        }

        done = true;
    });

    while (! done.load())
        MessageThreadNotifier::dispatchPendingUpdates();

    worker.join();
    EXPECT_EQ (round.load(), rounds);
}
