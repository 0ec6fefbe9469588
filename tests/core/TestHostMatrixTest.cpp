/*
 * Checks the test host itself, so that other tests can rely on it. The same noise and notes go
 * through one host in many blocks and through another in a single block, and both outputs must
 * match exactly. This runs once for each setup of sample rate and block size. Further tests cover
 * how a signal is split into random blocks, how the play head moves on, and how parameter changes
 * are recorded.
 */
#include "core/InternalPlugin.h"

#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestSetup;

    class TestHostMatrix : public gktest::ParamTestFixture,
                           public ::testing::WithParamInterface<TestSetup>
    {
    };

    // Samples lie from -1 up to but not including 1. One channel is filled after the other from a
    // single sequence, so the right channel depends on the length as well as on the seed.
    juce::AudioBuffer<float> noise (int n, juce::int64 seed)
    {
        juce::AudioBuffer<float> b (2, n);
        juce::Random random (seed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        return b;
    }

    /** A nested processor that scales by "Level" and echoes each note-on one octave up. */
    std::unique_ptr<ProcessorTestHost> makeHost (const TestSetup& setup, int longestBlock)
    {
        ProcessorTestHost::Options nested;
        nested.topLevel = false;
        auto host = std::make_unique<ProcessorTestHost> (std::make_unique<gktest::TestProcessor>(), nested);
        auto& p = host->as<gktest::TestProcessor>();
        p.level->param->setStoredValue (0.5f);

        // The processor is captured by reference. It belongs to the host, as does this function,
        // so the reference holds as long as the host does.
        p.process = [&p] (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi)
        {
            // The gain keeps no state from block to block, which is what allows the outputs to be
            // compared for exact equality however the signal is cut.
            b.applyGain (p.level->param->getValue());
            juce::MidiBuffer echoes;

            for (const auto meta : midi)
                if (meta.getMessage().isNoteOn())
                    echoes.addEvent (juce::MidiMessage::noteOn (1, meta.getMessage().getNoteNumber() + 12, (juce::uint8) 100), meta.samplePosition);

            // Added after the loop, because adding while iterating would change the buffer being
            // read and could echo the echoes. A length of -1 takes all events. Each echo lands
            // behind its note at the same position, so the order is the same for any split.
            midi.addEvents (echoes, 0, -1, 0);
        };

        host->prepare (setup.sampleRate, longestBlock);
        return host;
    }
} // namespace

//==============================================================================
TEST_P (TestHostMatrix, OutputDoesNotDependOnTheBlockSplit)
{
    const auto setup = GetParam();
    const int total = 4000;
    const auto input = noise (total, 11);

    juce::MidiBuffer midiIn;

    // The positions sit at the edges of usual block sizes, such as 63 and 64 or 1023 and 1024, and
    // at the first and last sample. An offset wrongly counted from the block start would show
    // here.
    for (const int t : { 0, 1, 63, 64, 511, 1023, 1024, 3999 })
        midiIn.addEvent (juce::MidiMessage::noteOn (1, 40 + t % 30, (juce::uint8) 90), t);

    const auto sizes = gktest::makeBlockSizes (setup, total, 5);
    // Prepared for the longest block that will come, since a host may not send more samples than
    // it announced. The reference host is prepared for the whole signal instead.
    auto host = makeHost (setup, gktest::getLongestBlock (sizes));
    juce::MidiBuffer midiOut;
    const auto output = host->processInBlocks (input, sizes, midiIn, &midiOut);

    auto reference = makeHost (setup, total);
    juce::MidiBuffer wholeMidi;
    const auto whole = reference->processInBlocks (input, { total }, midiIn, &wholeMidi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            ASSERT_EQ (output.getSample (c, i), whole.getSample (c, i)) << setup.describe() << " channel " << c << " sample " << i;

    std::vector<std::pair<int, int>> split, reference2;

    for (const auto meta : midiOut)
        split.emplace_back (meta.samplePosition, meta.getMessage().getNoteNumber());

    for (const auto meta : wholeMidi)
        reference2.emplace_back (meta.samplePosition, meta.getMessage().getNoteNumber());

    // Eight notes and their eight echoes. Checking the count first keeps two empty lists from
    // passing as equal. The note at 3999, for example, is 49 and its echo 61.
    EXPECT_EQ (split.size(), 16u) << setup.describe();
    EXPECT_EQ (split, reference2) << setup.describe();

    EXPECT_EQ (host->processor().getSampleRate(), setup.sampleRate);
}

INSTANTIATE_TEST_SUITE_P (Setups, TestHostMatrix, ::testing::ValuesIn (gktest::getTestSetups()),
                          [] (const ::testing::TestParamInfo<TestSetup>& setupInfo)
                          {
                              // GoogleTest takes only letters, digits and underscores in these
                              // names, so the rate is cut to a whole number. A rate of 48000 with
                              // block size 0 becomes "48000Hz_random".
                              return juce::String ((int) setupInfo.param.sampleRate).toStdString() + "Hz_"
                                   + (setupInfo.param.blockSize > 0 ? std::to_string (setupInfo.param.blockSize) : std::string ("random"));
                          });

//==============================================================================
TEST (TestHost, RandomSplitsCoverTheSignalAndIncludeEmptyBlocks)
{
    // A block size of 0 asks for random sizes. Processors must cope with empty blocks, so the
    // split has to contain some, and they add nothing to the total.
    const auto sizes = gktest::makeBlockSizes ({ 48000.0, 0 }, 100000, 3);
    int total = 0, empty = 0;

    for (const int n : sizes)
    {
        total += n;
        empty += n == 0 ? 1 : 0;
        EXPECT_LE (n, 1024);
    }

    EXPECT_EQ (total, 100000);
    EXPECT_GT (empty, 0);
}

using TestHostBasics = gktest::ParamTestFixture;

TEST_F (TestHostBasics, PlayHeadMovesOnWhilePlayingAndRecordsWhatTheHostIsTold)
{
    ProcessorTestHost host (std::make_unique<gktest::TestProcessor>());
    host.prepare (48000.0, 512);
    host.waitUntilIdle();

    host.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 1.0, true));
    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    host.process (block);

    const auto moved = host.playHead.getPosition();
    EXPECT_EQ (*moved->getTimeInSamples(), 480);
    // 480 samples at 48000 Hz are 0.01 seconds, and at 120 beats per minute that is 0.02 quarter
    // notes on from 1.0.
    EXPECT_NEAR (*moved->getPpqPosition(), 1.02, 1.0e-9);

    host.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 1.0, false));
    host.process (block);
    // The same block processed while stopped must not move the position, so it can be compared
    // exactly.
    EXPECT_EQ (*host.playHead.getPosition()->getPpqPosition(), 1.0);

    // a registered parameter's gesture and value reach the host
    host.clearRecords();
    auto& p = host.as<gktest::TestProcessor>();
    p.level->startGesture();
    p.level->updateValue (0.25f);
    p.level->endGesture();
    // The events are waited for with the message loop running. Start, value and end make at least
    // three, and this has to hold before front() and back() are used.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.getParameterEvents().size() >= 3u; }));
    ASSERT_TRUE (gktest::settleNotices());

    const auto events = host.getParameterEvents();
    EXPECT_EQ (events.front().kind, ProcessorTestHost::ParameterEvent::gestureBegin);
    EXPECT_EQ (events.back().index, 0);
}
