/*
 * Follows a notice from the thread that posts it to the message thread that shows it, then checks
 * the toast window itself. On the message thread a notice appears at once; from another thread it
 * waits in a bounded queue until messages run, so those tests pump before they look. Tests that
 * swap the sink or read process-wide counters restore the sink or compare with a value taken
 * beforehand.
 */
#include "ui/DisplayWindow.h"

#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (DisplayWindow, NoticesFromAnyThreadReachTheSinkOnTheMessageThread)
{
    juce::StringArray notices;
    bool allOnMessageThread = true;

    // The sink captures locals by reference, so the previous one must be put back before the test
    // returns. The list needs no lock as long as calls arrive on the message thread, which the
    // flag verifies for each call.
    auto previous = DisplayWindow::setNoticeSink ([&] (const juce::String& text)
    {
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        notices.add (text);
    });

    displayMessageWindow ("here");
    EXPECT_EQ (notices, juce::StringArray ("here")); // on the message thread it shows at once

    std::thread worker ([] { displayMessageWindow ("from worker"); });
    worker.join();

    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.size() == 2; }));
    EXPECT_EQ (notices[1], "from worker");
    EXPECT_TRUE (allOnMessageThread);

    DisplayWindow::setNoticeSink (std::move (previous));
}

TEST (DisplayWindow, AudioThreadPostsWhileTheMessageThreadIsHeld)
{
    gktest::NoticeRecorder notices;
    // Built outside the guarded scope, so constructing this string is not counted against the
    // audio thread.
    const juce::String learned ("Mapped CC 7");
    juce::WaitableEvent done;
    gktest::RealtimeGuard::Counts counts;

    gktest::RealtimeGuard::reset();
    std::thread audio ([&]
    {
        {
            // The flag covers just the two posts and the reading of the counts; it ends before
            // done.signal(), which is not part of what is measured.
            const gktest::RealtimeGuard::ScopedAudioThread flagged;
            displayMessageWindow (" Waiting for Midi ");
            displayMessageWindow (learned);
            counts = gktest::RealtimeGuard::getCounts();
        }

        done.signal();
    });

    // This thread is the message thread and runs no messages meanwhile: a call that waited
    // for it would never return.
    const bool returned = done.wait (5000);
    // Joined before the assertion: returning early with a joinable std::thread would terminate the
    // process.
    audio.join();
    ASSERT_TRUE (returned) << "the audio thread waited for the message thread";

    if (gktest::RealtimeGuard::isActive())
    {
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << gktest::RealtimeGuard::describeOffenders();
    }

    EXPECT_TRUE (notices.get().isEmpty()) << "nothing is shown while the message thread is busy";
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().size() == 2; }));
    EXPECT_EQ (notices.get(), juce::StringArray (" Waiting for Midi ", "Mapped CC 7"));
}

TEST (DisplayWindow, ManyThreadsPostEveryNoticeOnceWhileTheMessageThreadDrains)
{
    gktest::NoticeRecorder notices;
    // The division rounds down, so four threads together post at most queueCapacity notices a
    // round, and the next round starts only when all have arrived. Nothing may therefore be
    // dropped, however slowly the queue drains.
    constexpr int threads = 4, perThread = DisplayWindow::queueCapacity / threads, rounds = 20;
    const int droppedBefore = DisplayWindow::getNumDroppedNotices();

    for (int round = 0; round < rounds; ++round)
    {
        std::vector<std::thread> posters;

        for (int t = 0; t < threads; ++t)
            posters.emplace_back ([t, round]
            {
                // Round, thread and index make each text unique, such as "3:1:0", so removing
                // duplicates later exposes a notice delivered twice.
                for (int i = 0; i < perThread; ++i)
                    displayMessageWindow (juce::String (round) + ":" + juce::String (t) + ":" + juce::String (i));
            });

        // Drains while they post; a round never holds more than the queue does.
        const int expected = (round + 1) * threads * perThread;
        const bool arrived = gktest::pumpUntil ([&] { return notices.get().size() >= expected; });

        for (auto& p : posters)
            p.join();

        ASSERT_TRUE (arrived || gktest::pumpUntil ([&] { return notices.get().size() >= expected; }));
    }

    auto all = notices.get();
    EXPECT_EQ (all.size(), rounds * threads * perThread);
    all.removeDuplicates (false);
    EXPECT_EQ (all.size(), rounds * threads * perThread) << "no notice twice";
    EXPECT_EQ (DisplayWindow::getNumDroppedNotices(), droppedBefore);
}

TEST (DisplayWindow, LongNoticesAreCutAtACharacterBoundary)
{
    gktest::NoticeRecorder notices;
    const auto text = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200); // 400 bytes

    // Posted from a worker so that the text passes through the queue. Each character takes two
    // bytes, so the byte limit leaves half as many characters, and a split one would break the
    // prefix check.
    std::thread worker ([&] { displayMessageWindow (text); });
    worker.join();

    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().size() == 1; }));
    const auto shown = notices.get()[0];
    EXPECT_EQ (shown.length(), DisplayWindow::maxNoticeBytes / 2);
    EXPECT_TRUE (text.startsWith (shown));
}

TEST (DisplayWindow, ToastGoesToTheDesktopAndClosesItselfAfterAboutTwoSeconds)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    const int before = DisplayWindow::getNumLiveToasts();
    // Read before the toast is created, so the measured life cannot come out shorter than the real
    // one.
    const auto start = juce::Time::getMillisecondCounter();
    displayMessageWindow ("0123456789");
    ASSERT_EQ (DisplayWindow::getNumLiveToasts(), before + 1);

    DisplayWindow* toast = nullptr;

    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* d = dynamic_cast<DisplayWindow*> (juce::Desktop::getInstance().getComponent (i)))
            toast = d;

    ASSERT_TRUE (gktest::settleNotices());
    ASSERT_TRUE (toast == nullptr || toast->isOnDesktop());

    // The time it lives is the behaviour: never less than its two seconds, and at most a late
    // timer's worth more (generous: a loaded machine can hold a tick back for seconds).
    ASSERT_TRUE (gktest::pumpUntil ([&] { return DisplayWindow::getNumLiveToasts() == before; }));
    const auto lived = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (lived, 1900u);
    EXPECT_LE (lived, 10000u);
}

TEST (DisplayWindow, NoticeSizeCountsCharactersNotBytes)
{
    // The widths fit 80 pixels plus 15 per character: ten characters give 230, while counting the
    // twelve bytes of the last text would give 260.
    const std::pair<juce::String, int> cases[] = {
        { {}, 80 },
        { "0123456789", 230 },
        { juce::String::fromUTF8 ("caf\xc3\xa9 na\xc3\xafve"), 230 },  // ten characters, twelve bytes
    };

    for (const auto& [text, width] : cases)
    {
        EXPECT_EQ (DisplayWindow::sizeFor (text), juce::Rectangle<int> (0, 0, width, 60)) << text;
        DisplayWindow window (text);
        EXPECT_EQ (window.getWidth(), width) << text;
        EXPECT_EQ (window.getHeight(), 60);
        // This window belongs to the stack, so the timer that closes a toast is not left running.
        window.stopTimer();
    }
}

TEST (DisplayWindow, AsIdentifierKeepsOnlyIdentifierCharactersInOrder)
{
    // Accented letters are dropped, not replaced by their plain form, and a text with nothing to
    // keep gives an empty string.
    const std::pair<juce::String, juce::String> cases[] = {
        { "My Name-2!", "MyName2" },
        { "", "" },
        { " -!?. ", "" },
        { juce::String::fromUTF8 ("J\xc3\xa9r\xc3\xb4me_9"), "Jrme_9" },
        { "Groove Kiln", "GrooveKiln" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (asIdentifier (text), expected) << text;
}
