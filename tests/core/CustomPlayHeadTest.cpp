#include "core/CustomPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST (CustomPlayHead, StartsAtOneTwentyInFourFourAndIsAlwaysPresent)
{
    CustomPlayHead head;
    const auto pos = head.getPosition();

    ASSERT_TRUE (pos.hasValue());
    EXPECT_EQ (*pos->getBpm(), 120.0);
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_EQ (pos->getTimeSignature()->denominator, 4);
    EXPECT_FALSE (pos->getIsPlaying());
}

TEST (CustomPlayHead, ReportsWhatWasWrittenAsACopy)
{
    CustomPlayHead head;
    head.setPosition ({}); // even an empty position is reported as present
    ASSERT_TRUE (head.getPosition().hasValue());
    EXPECT_FALSE (head.getPosition()->getBpm().hasValue());
    EXPECT_FALSE (head.getPosition()->getTimeSignature().hasValue());
    EXPECT_FALSE (head.getBpmAndNumerator().first.hasValue());
    EXPECT_FALSE (head.getBpmAndNumerator().second.hasValue());

    auto written = juce::AudioPlayHead::PositionInfo();
    written.setBpm (93.5);
    written.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    written.setPpqPosition (17.25);
    written.setPpqPositionOfLastBarStart (14.0);
    written.setTimeInSamples (4410);
    written.setTimeInSeconds (0.1);
    written.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (25));
    written.setIsPlaying (true);
    written.setIsRecording (true);
    written.setIsLooping (true);
    head.setPosition (written);

    auto seen = *head.getPosition();
    EXPECT_EQ (*seen.getBpm(), 93.5);
    EXPECT_EQ (seen.getTimeSignature()->numerator, 7);
    EXPECT_EQ (seen.getTimeSignature()->denominator, 8);
    EXPECT_EQ (*seen.getPpqPosition(), 17.25);
    EXPECT_EQ (*seen.getPpqPositionOfLastBarStart(), 14.0);
    EXPECT_EQ (*seen.getTimeInSamples(), 4410);
    EXPECT_EQ (*seen.getTimeInSeconds(), 0.1);
    EXPECT_EQ (seen.getFrameRate()->getBaseRate(), 25);
    EXPECT_TRUE (seen.getIsPlaying());
    EXPECT_TRUE (seen.getIsRecording());
    EXPECT_TRUE (seen.getIsLooping());
    EXPECT_EQ (head.getBpmAndNumerator(), std::make_pair (juce::Optional<double> (93.5), juce::Optional<int> (7)));

    // a reader's copy changes nothing for the next reader
    seen.setBpm (60.0);
    seen.setIsPlaying (false);
    EXPECT_EQ (*head.getPosition()->getBpm(), 93.5);
    EXPECT_TRUE (head.getPosition()->getIsPlaying());

    head.edit ([] (auto& p) { p.setBpm (101.0); });
    EXPECT_EQ (*head.getPosition()->getBpm(), 101.0);
    EXPECT_EQ (*head.getPosition()->getPpqPosition(), 17.25) << "an edit keeps the other fields";

    EXPECT_FALSE (head.canControlTransport());
}

// Readers on other threads always see one whole position: the tempo, numerator and PPQ a writer
// stores together are never mixed with those of another write (and ThreadSanitizer sees no race).
TEST (CustomPlayHead, ReadersSeeWholePositionsWhileAWriterStores)
{
    CustomPlayHead head;
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 }, reads { 0 };

    std::vector<std::thread> readers;

    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&]
        {
            while (! stop.load())
            {
                const auto p = head.getPositionInfo();
                const double bpm = p.getBpm().orFallback (0.0);

                if (bpm >= 1000.0 && (p.getPpqPosition().orFallback (-1.0) != bpm * 2.0
                                       || p.getTimeSignature()->numerator != (int) bpm % 7 + 1))
                    ++torn;

                // The tempo and metre alone come from one write too.
                if (const auto [b, numerator] = head.getBpmAndNumerator(); b.orFallback (0.0) >= 1000.0
                                                                         && numerator.orFallback (0) != (int) *b % 7 + 1)
                    ++torn;

                ++reads;
            }
        });

    // One write per block, as the block frame writes: a reader is never outrun for long.
    for (int i = 0; i < 3000; ++i)
    {
        juce::AudioPlayHead::PositionInfo p;
        const double bpm = 1000.0 + i;
        p.setBpm (bpm);
        p.setPpqPosition (bpm * 2.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) bpm % 7 + 1, 4 });
        const auto readsBefore = reads.load();
        head.setPosition (p);

        // The next write waits for a read of this one's time: a reader is never outrun for long.
        while (reads.load() <= readsBefore + 1)
            std::this_thread::yield();
    }

    stop = true;

    for (auto& t : readers)
        t.join();

    EXPECT_EQ (torn.load(), 0);
}
