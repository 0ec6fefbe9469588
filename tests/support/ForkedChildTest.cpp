#include "ForkedChild.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

// A child that runs the message loop takes the wake-ups of messages its parent posted before the
// fork; the parent's loop still runs every message afterwards, its own and new ones, and never
// waits for a wake-up that is gone. (Run one level down, so a loop that hangs only ends a child.)
TEST (ForkedChild, TheParentsMessageLoopRunsOnAfterAChildRanItsOwn)
{
    const auto end = gktest::runInForkedChild ([]
    {
        auto ran = std::make_shared<std::atomic<int>> (0);
        juce::MessageManager::callAsync ([ran] { ++*ran; });

        const auto child = gktest::runInForkedChild ([] { ::_exit (gktest::pumpQueuedMessages() ? 0 : 1); });

        juce::MessageManager::callAsync ([ran] { ++*ran; });
        ::_exit (child.exited && child.exitCode == 0 && gktest::pumpUntil ([ran] { return *ran == 2; }) ? 0 : 1);
    }, 60000);

    EXPECT_FALSE (end.timedOut);
    EXPECT_TRUE (end.exited && end.exitCode == 0);
}
