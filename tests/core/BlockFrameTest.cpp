/*
 * Runs blocks through a TestProcessor and checks what the frame around its process callback does:
 * early returns, the guard against blown samples, MIDI trimming, meters, the transport copy,
 * preset requests, the wait for the load/save worker and the mix. A typical test builds a host
 * with makeHost, sets parameters or a play head, calls host.process and reads back the buffer, the
 * MIDI and the processor's fields. Passing topLevel = false gives a nested processor, which skips
 * much of that work. The shared transport and MIDI history lie outside the processor, so state can
 * pass from one test to the next. Preset requests made inside a block reach the message thread
 * later, so those tests pump or settle before they read pendingPresetName.
 */
#include "core/InternalPlugin.h"
#include "params/ParameterAutomator.h"
#include "ui/CPU_Monitor.h"

#include "support/HeldPresetDownloads.h"
#include "support/MidiLearning.h"
#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class BlockFrame : public gktest::ParamTestFixture
    {
    protected:
        // Top-level blocks overwrite the shared transport, so it goes back to 120 BPM, 4/4 and
        // stopped after each test. NestedProcessorsLeaveTheSharedTransportAlone expects to find
        // those 120 BPM; a 93 or 101 left behind by another test would break it.
        ~BlockFrame() override
        {
            shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, false));
        }

        std::unique_ptr<ProcessorTestHost> makeHost (bool topLevel = true)
        {
            ProcessorTestHost::Options options;
            options.topLevel = topLevel;
            options.loadSettings = false;
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>(), options);
            // Prepared for 1024 samples, so blocks given to the host must not be longer; the
            // longest in these tests has 1000. The 4096 samples in settleStrip go straight to the
            // strip and do not pass through the host.
            host->prepare (44100.0, 1024);
            return host;
        }

        static TestProcessor& processorOf (ProcessorTestHost& host)   { return host.as<TestProcessor>(); }

        static juce::AudioBuffer<float> constant (int n, float left, float right)
        {
            juce::AudioBuffer<float> b (2, n);
            juce::FloatVectorOperations::fill (b.getWritePointer (0), left, n);
            juce::FloatVectorOperations::fill (b.getWritePointer (1), right, n);
            return b;
        }

        /** Settles the channel strip's ramps so that a block shows the mix law times the strip's
            steady centre gain. */
        static void settleStrip (InternalPlugin& p)
        {
            // The target volume is worked out first, then a long silent buffer carries the ramps
            // to it. Since this bypasses processBlock, the processor's own first block is still to
            // come, which the mix test needs for its fade-in check. Parameters that a test changes
            // for the settled state are set before this call.
            p.audioNode.calculateCurrentVolume();
            auto scratch = constant (4096, 0.0f, 0.0f);
            p.audioNode.applyCurrentVolumeTo (scratch);
        }

        // This is 10^(-3/20), not the 0.70710678 of an equal-power centre. The two differ by about
        // 0.0008, far more than the tolerances of the mix test, so they cannot be swapped.
        static constexpr float centreGain = 0.70794576f; // 3 dB down on each side

        /** Starts a tempo-synced automation of "Level" and returns the values it takes in the
            next eight blocks. */
        static juce::Array<float> automateLevel (ProcessorTestHost& host, TestProcessor& p)
        {
            auto& automator = p.level->getOrCreateAutomator();
            automator.depth->setStoredValue (100.0f);
            automator.rate->setStoredValue (0.25f);
            automator.setAutomating (true);
            automator.baseValue = 0.5f;

            auto block = constant (512, 0.0f, 0.0f);
            juce::Array<float> seen;

            for (int i = 0; i < 8; ++i)
            {
                host.process (block);
                // Only distinct values are kept, so the size of the result measures movement: a
                // parameter that stands still gives 1, one that moves with each block gives 8. The
                // callers ask for more than 4. Eight blocks of 512 samples cover about 93 ms at
                // 44.1 kHz.
                seen.addIfNotAlreadyThere (p.level->param->getValue());
            }

            return seen;
        }

        /** Starts a modulation of "Session", ends it with a glide and runs blocks (20 at most)
            while it still needs a step. */
        static void glideOutSession (ProcessorTestHost& host, TestProcessor& p)
        {
            p.session->setModDepth (1.0f);
            p.session->setMod (0.5f);
            EXPECT_TRUE (p.session->needsModulationStep());
            p.session->endMod (true);

            auto block = constant (512, 0.0f, 0.0f);

            // The limit of 20 blocks, about 232 ms, keeps a glide that does not end from hanging
            // the test. In that case needsModulationStep() is still true on return, and the
            // callers check it.
            for (int i = 0; i < 20 && p.session->needsModulationStep(); ++i)
                host.process (block);
        }
    };

    juce::MidiBuffer midiOf (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
    {
        juce::MidiBuffer midi;

        for (const auto& e : events)
            midi.addEvent (e.first, e.second);

        return midi;
    }
} // namespace

//==============================================================================
TEST_F (BlockFrame, BlocksBeforePreparationAndEmptyBlocksAreLeftAlone)
{
    // Built without makeHost, which would already have prepared it. The play head is set so that
    // the missing prepareToPlay is what stops the block: without a play head the audio would come
    // back silent, as the next test shows, and not untouched.
    TestProcessor p;
    p.setPlayHead (&shared->playHead);

    auto block = constant (64, 0.5f, 0.5f);
    auto midi = midiOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3 } });
    p.processBlock (block, midi);
    EXPECT_EQ (block.getSample (0, 10), 0.5f);
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (p.processCalls.load(), 0);

    p.prepareToPlay (44100.0, 512);
    // The event at sample 3 lies outside a block of 0 samples, yet it has to survive: an empty
    // block returns before MIDI is trimmed to the block's length.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (p.processCalls.load(), 0);
}

TEST_F (BlockFrame, WithoutAPlayHeadNoiseBecomesSilenceAndMidiPassesUnchanged)
{
    TestProcessor p;
    p.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> block (2, 128);
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            block.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    // The note-off at 200 lies past the end of the 128-sample block. Both events have to come
    // back, so this path leaves before the trimming that MidiOutputKeepsOnlyEventsInsideTheBlock
    // checks.
    auto midi = midiOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3 },
                          { juce::MidiMessage::noteOff (1, 60), 200 } });

    p.setPlayHead (nullptr);
    p.processBlock (block, midi);

    EXPECT_EQ (block.getMagnitude (0, 128), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 2);
    EXPECT_EQ (p.processCalls.load(), 0);
}

TEST_F (BlockFrame, SafetyGuardSilencesBlownChannelsOnlyAtTopLevel)
{
    for (const bool topLevel : { true, false })
    {
        // The guard's limit is a magnitude of 20, so one value lies above it and one below its
        // negative. NaN needs its own case because it compares false with any limit.
        for (const float bad : { 25.0f, -21.0f, std::numeric_limits<float>::quiet_NaN() })
        {
            auto host = makeHost (topLevel);
            auto& p = processorOf (*host);
            // Level halves the signal, so 25 would leave the process callback as 12.5 and -21 as
            // -10.5, both within the limit. The silence expected at top level therefore shows that
            // the guard looks at the input, before the gain.
            p.level->param->setStoredValue (0.5f);
            settleStrip (p);

            auto block = constant (256, 0.25f, 0.25f);
            block.setSample (0, 100, bad);
            host->process (block);

            if (topLevel)
            {
                // One blown sample silences its channel for the whole block, from sample 0 on and
                // not just from sample 100. The other channel keeps sounding.
                EXPECT_EQ (block.getMagnitude (0, 0, 256), 0.0f) << bad;
                EXPECT_GT (block.getSample (1, 200), 0.0f);
            }
            else
            {
                // A nested block passes the bad sample on: 0.25 becomes 0.125 through Level alone,
                // without the strip's centre gain, and 25 becomes 12.5. NaN is tested with isnan
                // because it is not equal to itself.
                EXPECT_FLOAT_EQ (block.getSample (0, 10), 0.125f);
                EXPECT_TRUE (std::isnan (block.getSample (0, 100)) || block.getSample (0, 100) == bad * 0.5f);
            }
        }
    }
}

// Every kind of blown sample, wherever it lies (in the lanes or the tail), and nothing else.
TEST_F (BlockFrame, BlownSampleScanFindsEveryKindAtEveryPosition)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The limit itself still counts as good: 20 and -20 are not blown, and only a magnitude beyond
    // them is. Both infinities and NaN are.
    const struct { float value; bool blown; } samples[] = {
        { 25.0f, true }, { -21.0f, true }, { std::numeric_limits<float>::quiet_NaN(), true }, { inf, true },
        { -inf, true }, { 20.0f, false }, { -20.0f, false }, { 0.0f, false }
    };

    // The lengths lie below, at and just past multiples of 8. With 67 samples the last position,
    // 66, is among the 3 left over after 64; with 1 sample all three positions are index 0.
    for (const int n : { 1, 7, 8, 9, 64, 67 })
    {
        for (const int at : { 0, n / 2, n - 1 })
        {
            for (const auto& s : samples)
            {
                std::vector<float> data ((size_t) n, 0.5f);
                data[(size_t) at] = s.value;
                EXPECT_EQ (InternalPlugin::hasSampleBeyond (data.data(), n, 20.0f), s.blown) << n << " " << at << " " << s.value;
            }
        }
    }

    // With a length of 0 the pointer must not be read, so null is allowed and the answer is false.
    EXPECT_FALSE (InternalPlugin::hasSampleBeyond (nullptr, 0, 20.0f));
}

TEST_F (BlockFrame, MidiOutputKeepsOnlyEventsInsideTheBlock)
{
    auto host = makeHost();
    auto& p = processorOf (*host);
    const int n = 64;

    // The callback puts events on both sides of each edge. Of -1, 0, 63 and 64, the frame keeps 0
    // and 63: the valid range runs from 0 up to, but not including, the block's length. The
    // trimming comes after the callback, so it also covers events that the processor itself adds.
    p.process = [] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        for (const int t : { -1, 0, n - 1, n })
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 10 + t), t);
    };

    auto block = constant (n, 0.0f, 0.0f);
    juce::MidiBuffer midi;
    host->process (block, midi);

    std::vector<int> positions;

    for (const auto meta : midi)
        positions.push_back (meta.samplePosition);

    EXPECT_EQ (positions, (std::vector<int> { 0, n - 1 }));
}

TEST_F (BlockFrame, MidiOutputMeterRisesAtOnceAndDecaysToZero)
{
    auto host = makeHost();
    auto& p = processorOf (*host);
    bool emit = true;

    p.process = [&emit] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        if (emit)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    };

    auto block = constant (64, 0.0f, 0.0f);
    host->process (block);
    EXPECT_FLOAT_EQ (p.midiOutLevel.load(), 1.0f);

    emit = false;
    float expected = 1.0f;

    for (int i = 0; i < 30; ++i)
    {
        host->process (block);
        // Each block without MIDI multiplies the level by 0.9, and a result under 0.1 snaps to 0.
        // From 1.0 the 21st such block gives about 0.109 and the 22nd, at about 0.098, reads 0;
        // the remaining 8 of the 30 show that it stays there.
        expected *= 0.9f;
        EXPECT_NEAR (p.midiOutLevel.load(), expected < 0.1f ? 0.0f : expected, 1.0e-5f) << i;

        if (expected < 0.1f)
            expected = 0.0f;
    }

    // the pitch wheel at its top never reads above full scale
    emit = false;
    p.process = [] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0); };
    host->process (block);
    EXPECT_LE (p.midiOutLevel.load(), 1.0f);
}

TEST_F (BlockFrame, InputMetersJumpUpThenDecayByTwentyParts)
{
    auto host = makeHost();
    auto& p = processorOf (*host);

    // Constant channels make the figures easy to foresee: the RMS of a constant 0.5 is 0.5, and
    // the peak of -0.8 is 0.8, since the meter takes the magnitude.
    auto loud = constant (128, 0.5f, -0.8f);
    host->process (loud);
    EXPECT_NEAR (p.audioNode.inputRMS[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (p.audioNode.inputPeak[1], 0.8f, 1.0e-6f);

    juce::AudioBuffer<float> silent (2, 128);
    silent.clear();
    host->process (silent);
    // A quieter block does not replace the level but takes a twentieth off it: the RMS goes from
    // 0.5 to 0.475 and the peak from 0.8 to 0.76.
    EXPECT_NEAR (p.audioNode.inputRMS[0], 0.5f * 0.95f, 1.0e-6f);
    EXPECT_NEAR (p.audioNode.inputPeak[1], 0.8f * 0.95f, 1.0e-6f);
}

// An embedded stage whose owner clears metersBlocks leaves its strip's levels alone.
TEST_F (BlockFrame, UnmeteredStagesLeaveTheirStripAlone)
{
    auto host = makeHost (false);
    auto& p = processorOf (*host);
    p.metersBlocks = false;

    auto loud = constant (128, 0.5f, -0.8f);
    host->process (loud);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The levels start at 0 and this loud block would raise them, as the test above shows, so
        // reading exactly 0 means that the block did not write them.
        EXPECT_EQ (p.audioNode.inputRMS[ch], 0.0f);
        EXPECT_EQ (p.audioNode.outputPeak[ch], 0.0f);
        EXPECT_EQ (p.audioNode.getShownLevel (true, ch)->load(), 0.0f);
    }
}

TEST_F (BlockFrame, LoadIsMeasuredForBlocksLongerThanSixtyFourSamples)
{
    auto host = makeHost();
    auto& p = processorOf (*host);
    // A measured load is 0 or more, so -1 marks a value that no block has written. The 64-sample
    // block has to leave it in place and the 65-sample block has to replace it, which puts the
    // threshold between the two.
    p.cpuLoad = -1.0f;

    auto block64 = constant (64, 0.1f, 0.1f);
    host->process (block64);
    EXPECT_EQ (p.cpuLoad.load(), -1.0f);

    auto block65 = constant (65, 0.1f, 0.1f);
    host->process (block65);
    EXPECT_GE (p.cpuLoad.load(), 0.0f);
}

// A product runs many nested processors, whose clock reads would add up: one measures its load
// only while a load meter shows it.
TEST_F (BlockFrame, ANestedBlockMeasuresItsLoadOnlyWhileAMeterShowsIt)
{
    auto host = makeHost (false);
    auto& p = processorOf (*host);
    // Each call puts the -1 marker back, so an earlier measurement cannot count for a later one.
    // The 128 samples are above the length below which even a top-level block is not measured,
    // which leaves the meter as the deciding condition.
    const auto measured = [&]
    {
        p.cpuLoad = -1.0f;
        auto block = constant (128, 0.1f, 0.1f);
        host->process (block);
        return p.cpuLoad.load() >= 0.0f;
    };

    EXPECT_FALSE (measured());

    {
        // The meter's lifetime is what switches the measurement: it is on while this object
        // exists, and the check after the scope shows that destroying the meter switches it off
        // again.
        CPU_Monitor meter (&p);
        EXPECT_TRUE (measured());
    }

    EXPECT_FALSE (measured());
}

TEST_F (BlockFrame, TopLevelCopiesTheHostTransportFieldByField)
{
    auto host = makeHost();
    // Reads the shared transport afresh at each call, so each expectation sees what the latest
    // block stored and not a copy taken earlier.
    const auto sharedPosition = [this] { return shared->playHead.getPositionInfo(); };
    auto block = constant (64, 0.0f, 0.0f);

    auto full = gktest::TestPlayHead::makePosition (93.0, 7, 8, 12.5, true);
    full.setPpqPositionOfLastBarStart (10.0);
    host->playHead.setPosition (full);
    host->process (block);

    EXPECT_EQ (*sharedPosition().getBpm(), 93.0);
    EXPECT_EQ (sharedPosition().getTimeSignature()->numerator, 7);
    EXPECT_TRUE (sharedPosition().getIsPlaying());
    EXPECT_EQ (*sharedPosition().getPpqPositionOfLastBarStart(), 10.0);

    // a host without tempo, PPQ and bar start: the shared tempo and PPQ stay, the bar start is 0
    juce::AudioPlayHead::PositionInfo sparse;
    sparse.setIsPlaying (false);
    host->playHead.setPosition (sparse);
    const double ppqBefore = *sharedPosition().getPpqPosition();
    host->process (block);

    EXPECT_EQ (*sharedPosition().getBpm(), 93.0);
    EXPECT_EQ (*sharedPosition().getPpqPosition(), ppqBefore);
    EXPECT_EQ (*sharedPosition().getPpqPositionOfLastBarStart(), 0.0);
    // The time signature is kept like the tempo when the host gives none. The playing state is a
    // plain flag that a position carries either way, so it follows the host.
    EXPECT_EQ (sharedPosition().getTimeSignature()->numerator, 7);
    EXPECT_FALSE (sharedPosition().getIsPlaying());
    EXPECT_FALSE (sharedPosition().getTimeInSamples().hasValue());

    // no position at all: nothing changes
    shared->playHead.edit ([] (auto& p) { p.setBpm (140.0); });
    // The tempo was edited to 140 just before, away from the 93 that the earlier blocks stored. A
    // block that wrote its last known values again would put 93 back and be caught.
    host->playHead.setPosition ({});
    host->process (block);
    EXPECT_EQ (*sharedPosition().getBpm(), 140.0);
}

// The metronome sets the tempo while a block frame may be between its read of the transport and
// its store: that block stores the older tempo, and the next one brings the asked one back.
TEST_F (BlockFrame, ATempoAskedForWhileABlockCopiesTheTransportIsKept)
{
    auto host = makeHost();
    auto block = constant (64, 0.0f, 0.0f);
    juce::AudioPlayHead::PositionInfo noTempo;
    noTempo.setIsPlaying (true);
    host->playHead.setPosition (noTempo);
    host->process (block);

    // The race is replayed on one thread. This copy holds 120 BPM, the request puts 133 in force,
    // and storing the copy brings 120 back, as a block caught in between would. The next block
    // gets no tempo from the host, finds the request still standing and stores 133.
    const auto readByTheBlock = shared->playHead.getPositionInfo();
    shared->playHead.requestTempo (133.0);
    EXPECT_EQ (*shared->playHead.getPositionInfo().getBpm(), 133.0) << "in force at once";
    shared->playHead.setPosition (readByTheBlock); // the block's store of what it read
    host->process (block);
    EXPECT_EQ (*shared->playHead.getPositionInfo().getBpm(), 133.0);

    // A host that gives a tempo has the last word, and an old request never comes back later.
    shared->playHead.requestTempo (90.0);
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (101.0, 4, 4, 0.0, true));
    host->process (block);
    // The block with the host's 101 BPM has to drop the request for 90. With the host silent about
    // tempo again, a request that had merely been put off would now surface as 90.
    host->playHead.setPosition (noTempo);
    host->process (block);
    EXPECT_EQ (*shared->playHead.getPositionInfo().getBpm(), 101.0);
}

TEST_F (BlockFrame, NestedProcessorsLeaveTheSharedTransportAlone)
{
    auto host = makeHost (false);
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (77.0, 3, 4, 1.0, true));

    auto block = constant (64, 0.0f, 0.0f);
    host->process (block);
    EXPECT_EQ (*shared->playHead.getPositionInfo().getBpm(), 120.0);
}

TEST_F (BlockFrame, DefaultPresetIsAskedForOnceOnTheFirstTopLevelBlock)
{
    gktest::HeldPresetDownloads downloads; // a missing preset's load waits for its request
    struct Case { const char* what; bool topLevel, restoredFirst; const char* expected; };

    const Case cases[] = {
        { "top level",          true,  false, "Default" },
        { "nested",             false, false, "" },
        { "restored before",    true,  true,  "" },
    };

    for (const auto& c : cases)
    {
        auto host = makeHost (c.topLevel);
        auto& p = processorOf (*host);
        p.loadsDefaultPreset = true;

        // Restoring a state before the first block takes away the need for a default preset, even
        // when that state was saved from the same untouched processor. Without this the default
        // would be loaded over what the host had just restored.
        if (c.restoredFirst)
            host->restoreState (host->saveState());

        auto block = constant (64, 0.0f, 0.0f);
        host->process (block);

        // The request reaches the message thread later: a wanted one is waited for.
        if (juce::String (c.expected).isNotEmpty())
            EXPECT_TRUE (gktest::pumpUntil ([&] { return p.pendingPresetName == c.expected; })) << c.what;
        else
            EXPECT_TRUE (gktest::settleNotices()) << c.what; // a request would have come by now

        EXPECT_EQ (p.pendingPresetName, c.expected) << c.what;

        // The name is cleared so that a second request would show. No case may ask on its second
        // block: the wanted request has been used up, and the other two must not catch up on it.
        p.pendingPresetName.clear();
        host->process (block);
        EXPECT_TRUE (gktest::settleNotices()) << c.what;
        EXPECT_EQ (p.pendingPresetName, "") << c.what;
    }
}

TEST_F (BlockFrame, ANamedPresetDefersTheDefaultPresetUntilTheNameIsGone)
{
    gktest::HeldPresetDownloads downloads; // a missing preset's load waits for its request
    auto host = makeHost();
    auto& p = processorOf (*host);
    p.loadsDefaultPreset = true;
    p.getMetaTree().setProperty ("name", "Mine", nullptr);

    auto block = constant (64, 0.0f, 0.0f);
    host->process (block);
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (p.pendingPresetName, "");
    EXPECT_FALSE (p.wasDefaultPresetRequested()); // the chance is kept, not used up

    // Once the name is gone, the next block makes the request that the first one put off. If the
    // first block had marked the default as requested, this one would not ask and the wait would
    // run out.
    p.clearMetaAndState();
    host->process (block);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return p.pendingPresetName == "Default"; })) << p.pendingPresetName;
}

TEST_F (BlockFrame, SilentWithoutMidiWhileTheWorkerApplies)
{
    auto host = makeHost();
    auto& p = processorOf (*host);
    p.process = [] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0); };

    const auto state = host->saveState();
    // The hold has to be set before the state is handed over; otherwise the worker could finish
    // applying before the test looks. Waiting for applyHeld then makes sure that the worker is
    // stopped in the middle of its work when the block runs.
    p.holdApply = true;
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (gktest::pumpUntil ([&] { p.loadRequest.dispatchPendingMessages(); return p.applyHeld.load(); }));

    const int callsBefore = p.processCalls.load();
    auto block = constant (128, 0.5f, 0.5f);
    auto midi = midiOf ({ { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), 5 } });
    host->process (block, midi);

    // Unlike a block without a play head, which passes its MIDI through, this one clears audio and
    // MIDI and does not call the process callback. The MIDI buffer is therefore empty afterwards,
    // and the single event counted after the release is the callback's own note.
    EXPECT_EQ (block.getMagnitude (0, 128), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (p.processCalls.load(), callsBefore);

    p.holdApply = false;
    ASSERT_TRUE (host->waitUntilIdle());

    host->process (block, midi);
    EXPECT_EQ (p.processCalls.load(), callsBefore + 1);
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST_F (BlockFrame, OfflineABlockWaitsForTheWorkerToApplyAndThenProcesses)
{
    // A host that exports right after it restored the session (or renders faster than the
    // settings load) heard silence for as long as the load took.
    auto host = makeHost();
    auto& p = processorOf (*host);
    p.process = [] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0); };
    // This flag separates the test from the one above: in real time a block goes silent while a
    // state is applied, offline it waits.
    p.setNonRealtime (true);

    const auto state = host->saveState();
    p.holdApply = true;
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (gktest::pumpUntil ([&] { p.loadRequest.dispatchPendingMessages(); return p.applyHeld.load(); }));

    auto block = constant (128, 0.5f, 0.5f);
    juce::MidiBuffer midi;
    std::atomic<bool> returned { false };
    // The block needs its own thread because it does not return until the worker is let go, and
    // letting it go is this thread's job. Called here directly, it would wait for a release that
    // cannot come.
    std::thread exporter ([&] { host->process (block, midi); returned = true; });

    // The block is still waiting while the worker is held; once it is let go, the block runs.
    const bool returnedWhileHeld = gktest::pumpUntil ([&] { return returned.load(); }, 200);
    p.holdApply = false;
    const bool ended = gktest::pumpUntil ([&] { return returned.load(); }, 30000);
    // The results are gathered first and the thread is joined before the first ASSERT. A failed
    // ASSERT leaves the function, and destroying a std::thread that is still joinable ends the
    // whole program.
    exporter.join();

    ASSERT_TRUE (ended);
    EXPECT_FALSE (returnedWhileHeld);
    EXPECT_GT (block.getMagnitude (0, 128), 0.1f);
    EXPECT_EQ (midi.getNumEvents(), 1);
}

//==============================================================================
TEST_F (BlockFrame, MixCrossfadesLinearlyBetweenProcessedAndDry)
{
    // processed = 1.0, dry = 0.25; after the first block every case starts from Mix 100 %, on
    struct Case
    {
        const char* what;
        float mix;
        bool enabled;
        float firstSample, middleSample, lastSample; // before the strip's centre gain
    };

    const int n = 1000;
    // The weight w of the processed signal moves from g0 to g in n equal steps and would reach g
    // one sample after the block. From 100 % to 0 %, sample 500 has w = 0.5 and gives 0.5 + 0.5 *
    // 0.25 = 0.625, while sample 999 has w = 0.001 and gives 0.25075.
    auto expected = [n] (float g0, float g, int i) { const float w = g0 + (float) i * (g - g0) / (float) n; return w * 1.0f + (1.0f - w) * 0.25f; };

    const Case cases[] = {
        { "unchanged 100 %",  100.0f, true,  1.0f,                 1.0f,                  1.0f },
        { "to 0 %",             0.0f, true,  expected (1, 0, 0),   expected (1, 0, 500),  expected (1, 0, n - 1) },
        { "to 50 %",           50.0f, true,  1.0f,                 expected (1, 0.5f, 500), expected (1, 0.5f, n - 1) },
        { "switched off",     100.0f, false, expected (1, 0, 0),   expected (1, 0, 500),  expected (1, 0, n - 1) },
    };

    for (const auto& c : cases)
    {
        auto host = makeHost();
        auto& p = processorOf (*host);
        // The callback ignores its input and writes 1.0, so the processed and dry signals have
        // fixed, different levels and each output sample reveals the mix weight.
        p.process = [] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { for (int ch = 0; ch < 2; ++ch) juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, b.getNumSamples()); };
        settleStrip (p);

        auto first = constant (n, 0.25f, 0.25f);
        host->process (first);

        // the very first block fades the processed path in from 0
        EXPECT_NEAR (first.getSample (0, 0), 0.25f * centreGain, 1.0e-5f) << c.what;

        // Changed between blocks, so the next block has to ramp from the weight the first one
        // ended on. Switching the processor off acts like a mix of 0 %: it takes the same ramp
        // down to the dry signal and does not jump.
        p.mixParam.param->setStoredValue (c.mix);
        p.enabledParam.param->setStoredValue (c.enabled ? 1.0f : 0.0f);

        auto block = constant (n, 0.25f, 0.25f);
        host->process (block);

        // the ramps accumulate in single precision: a few parts in 10^5 over 1000 samples
        EXPECT_NEAR (block.getSample (0, 0), c.firstSample * centreGain, 5.0e-5f) << c.what;
        EXPECT_NEAR (block.getSample (1, 500), c.middleSample * centreGain, 5.0e-5f) << c.what;
        EXPECT_NEAR (block.getSample (0, n - 1), c.lastSample * centreGain, 5.0e-5f) << c.what;

        // from then on the new mix holds
        auto steady = constant (n, 0.25f, 0.25f);
        host->process (steady);
        const float g = c.enabled ? c.mix / 100.0f : 0.0f;
        EXPECT_NEAR (steady.getSample (0, 700), (g + (1.0f - g) * 0.25f) * centreGain, 1.0e-5f) << c.what;
    }
}

TEST_F (BlockFrame, NestedProcessorsIgnoreTheirOwnMixAndEnabled)
{
    auto host = makeHost (false);
    auto& p = processorOf (*host);
    p.mixParam.param->setStoredValue (0.0f);
    p.enabledParam.param->setStoredValue (0.0f);
    p.level->param->setStoredValue (0.5f);

    auto block = constant (256, 0.4f, 0.4f);
    host->process (block);
    // 0.4 times a Level of 0.5 gives 0.2. A mix of 0 % or a switched-off processor would give the
    // dry 0.4, and the strip's centre gain would give about 0.14, so none of the three acts on a
    // nested block.
    EXPECT_FLOAT_EQ (block.getSample (0, 128), 0.2f);
}

//==============================================================================
TEST_F (BlockFrame, ProgramChangesStepPresetsAtTopLevelOnly)
{
    gktest::HeldPresetDownloads downloads; // a missing preset's load waits for its request
    for (const bool topLevel : { true, false })
    {
        auto host = makeHost (topLevel);
        auto& p = processorOf (*host);
        p.presetNames = { "P1", "P2", "P3", "P4" };
        p.getMetaTree().setProperty ("name", "P2", nullptr);

        const int historyIndex = shared->midiHistory.getWriteIndex();
        std::vector<juce::String> loads;

        // each step asks for the next or previous name; the preset files do not exist, so each
        // request is left pending (and the current name stays "P2")
        auto runProgram = [&] (int program)
        {
            auto block = constant (32, 0.0f, 0.0f);
            auto midi = midiOf ({ { juce::MidiMessage::programChange (1, program), 0 } });
            p.pendingPresetName.clear();
            host->process (block, midi);
            EXPECT_TRUE (gktest::settleNotices());
            loads.push_back (p.pendingPresetName);
        };

        // From P2, program 5 only arms the stepping, 6 is one higher and asks for P3, the jump
        // from 6 to 20 asks for nothing, and 12 comes after 20 and steps back to P1. The 20 is
        // remembered although it asked for nothing, since against 6 the 12 would be higher.
        for (const int program : { 5, 6, 20, 12 })
            runProgram (program);

        if (topLevel)
        {
            EXPECT_EQ (loads, (std::vector<juce::String> { "", "P3", "", "P1" }));
            EXPECT_EQ (shared->midiHistory.getWriteIndex(), (historyIndex + 4) % 20);
            EXPECT_EQ (p.lastProgramChange, 12);
        }
        else
        {
            // A nested processor does not even arm the stepping: lastProgramChange keeps its
            // starting value of -1, and the shared MIDI history gets no entry.
            EXPECT_EQ (loads, (std::vector<juce::String> { "", "", "", "" }));
            EXPECT_EQ (shared->midiHistory.getWriteIndex(), historyIndex);
            EXPECT_EQ (p.lastProgramChange, -1);
        }
    }
}

TEST_F (BlockFrame, MidiHistoryIsARingOfTwenty)
{
    auto host = makeHost();
    // Starts on the last slot to reach the wrap with one event: the message goes into slot 19,
    // then the index moves on to 0. The index names the next slot to write, not the newest
    // message.
    shared->midiHistory.setWriteIndex (19);

    auto block = constant (32, 0.0f, 0.0f);
    auto midi = midiOf ({ { juce::MidiMessage::controllerEvent (2, 11, 33), 0 } });
    host->process (block, midi);

    EXPECT_EQ (shared->midiHistory.getWriteIndex(), 0);
    EXPECT_TRUE (shared->midiHistory[19].isController());
    EXPECT_EQ (shared->midiHistory[19].getControllerValue(), 33);
}

TEST_F (BlockFrame, PresetSteppingWrapsAndComparesWithoutCase)
{
    gktest::HeldPresetDownloads downloads; // a missing preset's load waits for its request
    struct Case { const char* current; bool next; const char* expected; };

    // A name that is not in the list acts like index -1. Next leads to 0, which is P1; previous
    // leads to -2, which wraps over the 3 names to 1, so it gives P2 and not the last name.
    const Case cases[] = {
        { "p3",   true,  "P1" },
        { "none", true,  "P1" },
        { "none", false, "P2" },
        { "P1",   false, "P3" },
        { "P2",   false, "P1" },
    };

    auto host = makeHost();
    auto& p = processorOf (*host);

    for (const auto& c : cases)
    {
        p.presetNames = { "P1", "P2", "P3" };
        p.getMetaTree().setProperty ("name", c.current, nullptr);
        p.pendingPresetName.clear();

        if (c.next)
            p.nextPreset();
        else
            p.prevPreset();

        // Called directly on this thread, the step makes its request at once, so the name can be
        // read without settling first, unlike a step asked for by a program change inside a block.
        EXPECT_EQ (p.pendingPresetName, c.expected) << c.current << (c.next ? " next" : " prev");
    }

    // With an empty list there is no name to go to and no count to wrap by, so both directions
    // have to return without a request.
    p.presetNames.clear();
    p.pendingPresetName.clear();
    p.nextPreset();
    p.prevPreset();
    EXPECT_TRUE (p.pendingPresetName.isEmpty());
}

TEST_F (BlockFrame, MidiInputMeterAndLearnedMappingsRunInThePass)
{
    auto host = makeHost();
    auto& p = processorOf (*host);

    gktest::learnController (*p.level, 21);

    auto block = constant (32, 0.0f, 0.0f);
    auto midi = midiOf ({ { juce::MidiMessage::controllerEvent (1, 21, 127), 0 } });
    // Set to 0 after learning, so the 1.0 expected below has to come from the controller: its
    // value of 127 maps to the top of the range.
    p.level->param->setStoredValue (0.0f);
    host->process (block, midi);

    EXPECT_FLOAT_EQ (p.level->param->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.midiInLevel.load(), 1.0f);
    EXPECT_EQ (midi.getNumEvents(), 1); // the learner's output does not reach the block
}

TEST_F (BlockFrame, AutomationAndModulationStepWithEveryBlock)
{
    auto host = makeHost();
    auto& p = processorOf (*host);

    // a tempo-synced automation moves "Level" as the blocks go by
    EXPECT_GT (automateLevel (*host, p).size(), 4);
    p.level->getOrCreateAutomator().setAutomating (false);

    // an ending modulation glides out block by block and then lets go of the value
    glideOutSession (*host, p);

    EXPECT_FALSE (p.session->needsModulationStep());
    // A base of -1 means that no modulation holds the parameter. A base left over after the glide
    // would keep the parameter tied to a modulation that has ended.
    EXPECT_EQ (p.session->getModulationBase(), -1.0f);
}

// A parameter that starts to move after blocks in which none moved is stepped from then on.
TEST_F (BlockFrame, AutomationOrModulationStartedAfterStillBlocksSteps)
{
    for (const bool automation : { true, false })
    {
        auto host = makeHost();
        auto& p = processorOf (*host);
        auto block = constant (512, 0.0f, 0.0f);

        // These blocks run while nothing moves, which a frame may use to skip its stepping. What
        // starts afterwards has to be noticed, or the parameter would stand still.
        for (int i = 0; i < 4; ++i)
            host->process (block);

        if (automation)
        {
            EXPECT_GT (automateLevel (*host, p).size(), 4);
        }
        else
        {
            glideOutSession (*host, p);
            EXPECT_FALSE (p.session->needsModulationStep());
        }
    }
}

// An owner runs its stages through processNestedBlock inside its own frame: whatever the frame
// would do for the block (MIDI in and out, a moving parameter, the stage's meters), the stage
// ends up as processBlock leaves it.
TEST_F (BlockFrame, ANestedBlockEndsAsTheWholeFrameLeavesIt)
{
    struct Case
    {
        const char* name;
        std::function<void (TestProcessor&)> setUp;
        bool withMidi;
    };

    const Case cases[] = {
        { "nothing for the frame", [] (TestProcessor&) {}, false },
        { "MIDI in", [] (TestProcessor&) {}, true },
        { "learned controller", [] (TestProcessor& p) { gktest::learnController (*p.level, 21); }, true },
        { "automation", [] (TestProcessor& p)
          {
              auto& automator = p.level->getOrCreateAutomator();
              automator.depth->setStoredValue (100.0f);
              automator.rate->setStoredValue (0.25f);
              automator.setAutomating (true);
              automator.baseValue = 0.5f;
          }, false },
        { "ending modulation", [] (TestProcessor& p) { p.level->setMod (0.5f); p.level->setMod (0.5f); p.level->endMod (true); }, false },
        { "metered", [] (TestProcessor& p) { p.metersBlocks = true; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Two equal processors get the same setup and input; one runs the whole frame and the
        // other the nested path. Neither is top level, so neither writes the shared transport
        // between the two calls.
        auto framed = makeHost (false), nested = makeHost (false);
        auto& a = processorOf (*framed);
        auto& b = processorOf (*nested);

        for (auto* p : { &a, &b })
        {
            p->metersBlocks = false;
            // The callback makes differences visible: the gain carries a moving Level into the
            // audio, and the added note turns one incoming event into two going out, which also
            // drives the output meter.
            p->process = [p] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
            {
                buffer.applyGain (p->level->param->getValue());

                if (! midi.isEmpty())
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 3);
            };
            // Runs after the common settings because the last case switches metersBlocks back on;
            // in the other order that would be overwritten.
            c.setUp (*p);
        }

        for (int block = 0; block < 8; ++block)
        {
            auto inA = constant (256, 0.5f, -0.25f), inB = inA;
            // MIDI comes in the first two blocks only. The six that follow compare how the meters
            // fall and whether a path with nothing to do still keeps up with the whole frame.
            const auto midiIn = c.withMidi && block < 2 ? midiOf ({ { juce::MidiMessage::controllerEvent (1, 21, 64), 5 } })
                                                        : juce::MidiBuffer();
            auto midiA = midiIn, midiB = midiIn;
            a.processBlock (inA, midiA);
            b.processNestedBlock (inB, midiB);

            for (int ch = 0; ch < 2; ++ch)
            {
                // Compared exactly, without a tolerance, because both paths should do the same
                // arithmetic. The last sample is used since any ramp within the block has had its
                // full effect there, and ASSERT stops at the first difference because later blocks
                // would only carry it on.
                ASSERT_EQ (inA.getSample (ch, 255), inB.getSample (ch, 255)) << block;
                EXPECT_EQ (a.audioNode.getShownLevel (false, ch)->load(), b.audioNode.getShownLevel (false, ch)->load());
            }

            EXPECT_EQ (midiA.getNumEvents(), midiB.getNumEvents()) << block;
            EXPECT_EQ (a.level->param->getValue(), b.level->param->getValue()) << block;
            EXPECT_EQ (a.midiInLevel.load(), b.midiInLevel.load()) << block;
            EXPECT_EQ (a.midiOutLevel.load(), b.midiOutLevel.load()) << block;
        }
    }
}
