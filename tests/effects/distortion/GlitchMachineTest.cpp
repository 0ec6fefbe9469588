/*
 * Plays known signals through a glitch effect block by block and checks where its slices start,
 * how fast and how loud they play, and what is saved, metered and drawn. The fixture gives the
 * host its transport position before preparing the effect, because the recording is sized from the
 * bar. Tests then set step chances, mostly to 0 or 1 so that luck plays no part, set parameters,
 * and run blocks until a glitch starts. Block lengths belong to the tests: a step is decided in
 * the block whose end reaches it, so another length moves the slices and the expected numbers.
 */
#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/GlitchMachineUI.h"

#include "core/MessageThreadNotifier.h"
#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/FindChild.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using P = GlitchProcessor;

    /** A Glitch Machine from the factory, the transport playing at 120 BPM in 4/4 (a bar of
        96000 samples at 48 kHz, a step 6000), or without a time signature (44100, 2756). */
    class GlitchFixture : public gktest::DynamicsFixture
    {
    protected:
        // A numerator of 0 stands for a transport without a time signature. Step chances are left
        // as the effect starts with them, at 0, so no glitch starts until a test raises one.
        std::unique_ptr<gktest::ProcessorTestHost> makeGlitch (int numerator = 4, double rate = 48000.0, int blockSize = 512)
        {
            auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (glitchMachineType)));
            EXPECT_TRUE (host->waitUntilIdle());
            const auto start = gktest::TestPlayHead::makePosition (120.0, numerator, 4, 0.0, true);
            host->playHead.setPosition (start);
            shared->playHead.setPosition (start);     // what the recording is sized for at prepare
            host->prepare (rate, blockSize);
            // A fixed seed keeps chances between 0 and 1 repeatable from run to run.
            host->as<P>().sequencer.setRandomSeed (7);
            return host;
        }

        // Sets a value in the parameter's own units and delivers the pending notifications at
        // once, so that whatever the effect defers to the message thread has run before the next
        // block.
        static void set (P& p, int index, float real)
        {
            p.params[index]->setParamValue (real);
            MessageThreadNotifier::dispatchPendingUpdates();
        }

        /** Runs blocks of n samples of a steady input until the effect starts a glitch (or
            samples have run out); returns the samples run. */
        static int runUntilGlitch (gktest::ProcessorTestHost& host, int n, int most = 20000)
        {
            auto& p = host.as<P>();
            auto block = steady (n, 0.25f);
            int done = 0;

            // The limit is checked before a block, so the count can pass it by up to n - 1
            // samples. The block that starts the glitch is counted too and has already played its
            // part of the slice. If a glitch is running on entry, nothing is processed and 0 comes
            // back.
            while (! p.isGlitching() && done < most)
            {
                host.process (block);
                done += n;
            }

            return done;
        }

        static juce::AudioBuffer<float> steady (int numSamples, float v)
        {
            juce::AudioBuffer<float> b (2, numSamples);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), v, numSamples);

            return b;
        }

        /** The level a top-level frame plays the effect's output at (its strip's centre pan law). */
        static float unity()        { return AudioNode::getLeftPanGain (0.5f); }
    };

    using GlitchProcessorTest = GlitchFixture;
    using GlitchMachineUITest = GlitchFixture;
} // namespace

//==============================================================================
TEST (GlitchProcessor, RepeatGainsFallByDecayPerRepeat)
{
    struct Case { int count; float decay; float dB; };

    // The fall in dB is count times decay: 15 repeats at 3 dB give -45 dB, and 8 at 0.2 dB give
    // -1.6 dB. Repeat 0 plays at full level, and a decay of 0 keeps later ones there.
    for (const auto& c : { Case { 0, 3.0f, 0.0f }, { 1, 3.0f, -3.0f }, { 15, 3.0f, -45.0f }, { 8, 0.2f, -1.6f },
                           { 5, 0.0f, 0.0f } })
        EXPECT_NEAR (20.0f * std::log10 (P::repeatGainFor (c.count, c.decay)), c.dB, 1.0e-4f) << c.count;

    // 34 times 3 is 102 dB down, past the floor, so the gain is exactly 0 and not merely tiny;
    // hence the exact comparison.
    EXPECT_EQ (P::repeatGainFor (34, 3.0f), 0.0f) << "at -100 dB or below, silence";
}

TEST_F (GlitchProcessorTest, ParametersAsTheEffectDefinesThem)
{
    auto host = makeGlitch();
    auto& p = host->as<P>();
    ASSERT_EQ (p.params.size(), P::numParameters);
    EXPECT_EQ (p.getName(), "Glitch Machine");

    // "value" is the current setting in the parameter's own units, while "hostDefault" is the
    // default on the host's 0 to 1 scale. A value of -1 marks a row whose current setting is not
    // checked.
    struct Row { int index; const char* id; const char* shown; float value; float hostDefault; };

    for (const auto& r : { Row { P::dryIndex, "Dry", "Thru", 0.0f, 1.0f }, { P::wetIndex, "Wet", "Wet", 0.0f, 1.0f },
                           { P::lengthIndex, "Length", "Length", 0.5f, 0.5f }, { P::repeatsIndex, "Repeats", "Repeats", 8.0f, 0.5f },
                           { P::decayIndex, "Decay", "Decay", 0.2f, 0.5f }, { P::panIndex, "WetPan", "Pan", 0.0f, 0.5f },
                           { P::reverseChanceIndex, "Reverse_Chance", "Reverse Chance", 0.0f, 0.5f },
                           { P::pitchShiftIndex, "Pitch_Shift", "Pitch Shift", 0.0f, 0.5f },
                           { P::pitchRampIndex, "Pitch_Ramp", "Pitch Ramp", 50.0f, 0.0f },
                           { P::attackIndex, "ADSR_Attack", "Attack", -1.0f, 0.0f }, { P::envelopeDecayIndex, "ADSR_Decay", "Decay", -1.0f, 0.5f },
                           { P::sustainIndex, "ADSR_Sustain", "Sustain", -1.0f, 1.0f }, { P::releaseIndex, "ADSR_Release", "Release", -1.0f, 1.0f } })
    {
        auto* param = p.params[r.index];
        // Spaces and underscores are dropped on both sides, so an id may differ from the table in
        // those characters alone.
        EXPECT_EQ (param->getId().toString().removeCharacters ("_ "), juce::String (r.id).removeCharacters ("_ ")) << r.index;
        EXPECT_EQ (param->getName (0), r.shown) << r.index;
        EXPECT_NEAR (param->getDefaultValue(), r.hostDefault, 1.0e-6f) << r.index;

        if (r.value >= 0.0f)
        {
            EXPECT_NEAR (AudioNode::realValueOf (*param), r.value, 1.0e-5f) << r.index;
        }
    }

    EXPECT_EQ (p.params[P::filterFreqIndex]->getName (0), "Filter Freq");
    EXPECT_EQ (p.params[P::filterLfoFreqIndex]->getName (0), "Filter LFO F");
    EXPECT_EQ (p.params[P::filterLfoAmpIndex]->getName (0), "Filter LFO %");
    // Two parameters share the shown name "Decay", so uniqueness has to come from the ids; any
    // clash is listed in the failure text.
    EXPECT_TRUE (p.getDuplicateParamIds().isEmpty()) << p.getDuplicateParamIds().joinIntoString (", ");
    EXPECT_EQ (p.filter.getFilterType(), 4);
    EXPECT_FLOAT_EQ (p.mixParam.getValue(), 1.0f);

    // 0.2 measure sits in the middle of "Length"; "Repeats" keeps whole numbers
    EXPECT_NEAR (p.params[P::lengthIndex]->getNormalisableRange().convertFrom0to1 (0.5f), 0.2f, 1.0e-3f);
    // The fraction is cut off, not rounded: 5.7 becomes 5, where rounding would give 6.
    set (p, P::repeatsIndex, 5.7f);
    EXPECT_EQ (AudioNode::realValueOf (*p.params[P::repeatsIndex]), 5.0f);

    // opening the editor renames nothing the host sees
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    // The editor labels its wet slider "Glitches", and that label must not leak back into the
    // parameter's name.
    EXPECT_EQ (p.params[P::dryIndex]->getName (0), "Thru");
    EXPECT_EQ (p.params[P::wetIndex]->getName (0), "Wet");
    // Passes when the host was told nothing, or when its latest update carries no change of
    // parameter info.
    EXPECT_TRUE (host->getDisplayUpdates().empty() || ! host->getDisplayUpdates().back().parameterInfo);
}

TEST_F (GlitchProcessorTest, WithEveryChanceAtZeroTheOutputIsTheDryInput)
{
    auto host = makeGlitch();
    const auto input = noise (2, 48000, 5, 0.5f);
    const auto out = run (*host, input, 512);

    EXPECT_EQ (out.getSample (0, 0), 0.0f) << "the first block fades in from silence";

    // Comparison starts at sample 512, after the block that fades in. From there the output is the
    // input times the strip's pan gain, on both channels.
    for (int c = 0; c < 2; ++c)
        for (int i = 512; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), input.getSample (c, i) * unity(), 1.0e-6f) << c << " " << i;

    EXPECT_FALSE (host->as<P>().isGlitching());
}

TEST_F (GlitchProcessorTest, StepsFollowTheRecordingAndStartTheirSliceInTheBar)
{
    // Step lengths without a time signature (a bar of 44100) and in 4/4 at 120 BPM; every step
    // fires, each at the block whose end reaches it; step 0 of the first bar is never decided.
    struct Case { int numerator; int block; int bar; int step; };

    // Both block lengths divide their step exactly (53 x 52 = 2756 and 15 x 400 = 6000), so a
    // block ends right on a step and the write positions can be compared exactly.
    for (const auto& c : { Case { 0, 52, 44100, 2756 }, { 4, 400, 96000, 6000 } })
    {
        auto host = makeGlitch (c.numerator, 48000.0, 512);
        auto& p = host->as<P>();
        ASSERT_EQ (p.getSamplesPerBar(), c.bar);

        for (int k = 0; k < ProbabilitySequencer::numSteps; ++k)
            p.sequencer.setProbability (k, 1.0f);

        // In 4/4 a slice is 96000 / 64 = 1500 samples, and the starting 8 repeats would last
        // 12000, twice a step. So each new step has to take over from a glitch that is still
        // running.
        set (p, P::lengthIndex, 1.0f / 64.0f);
        auto block = steady (c.block, 0.25f);
        std::vector<std::pair<int, int>> starts;    // (write position, slice start)

        // Runs one block past the fourth step. The fifth is a whole step further on, so exactly
        // four starts are expected.
        for (int done = 0; done < 4 * c.step + c.block; done += c.block)
        {
            const int before = p.getSliceStart();
            host->process (block);

            // A start is recognised by its slice start changing, which works because neighbouring
            // steps begin at different places in the bar.
            if (p.getSliceStart() != before)
                starts.push_back ({ p.getWritePosition(), p.getSliceStart() });
        }

        ASSERT_EQ (starts.size(), 4u) << c.bar;

        for (int k = 1; k <= 4; ++k)
        {
            EXPECT_EQ (starts[(size_t) k - 1].first, k * c.step) << c.bar;
            // The slice start is cut from the exact sixteenth, while the step counter uses whole
            // samples, so they can drift apart: for a bar of 44100, step 4 is reached at 4 x 2756
            // = 11024 but its slice starts at 11025.
            EXPECT_EQ (starts[(size_t) k - 1].second, (int) (k * c.bar * 0.0625)) << c.bar;
        }
    }
}

TEST_F (GlitchProcessorTest, ASliceOverThePlaceBeingRecordedPlaysTheBarBefore)
{
    // Step 1 starts at 6000; a block ending at 6000 leaves the slice where it is, one ending
    // past it (inside the slice) moves it a bar on, into the recording of the bar before.
    struct Case { int block; int start; };

    // Fifteen blocks of 400 end at 6000 exactly. Thirteen blocks of 480 end at 6240, inside the
    // slice, so the start becomes 6000 + 96000 = 102000.
    for (const auto& c : { Case { 400, 6000 }, { 480, 102000 } })
    {
        auto host = makeGlitch (4, 48000.0, 512);
        auto& p = host->as<P>();
        p.sequencer.setProbability (1, 1.0f);
        runUntilGlitch (*host, c.block);

        EXPECT_EQ (p.getSliceStart(), c.start) << c.block;
        // The recording is a ring of two bars, 192000 samples. Adding that length before the
        // modulo keeps the distance positive when a slice's end has wrapped below its start. The
        // starting length of half a bar gives 48000.
        EXPECT_EQ ((p.getSliceEnd() - p.getSliceStart() + 192000) % 192000, 48000) << c.block;
    }
}

TEST_F (GlitchProcessorTest, DirectionAndSpeedOfAGlitch)
{
    const int n = 400, slice = 48000;     // "Length" 1/2 measure of 96000

    struct Case { float reverse, pitch, shift, ramp; float speed; int sliceLength; int moved; const char* what; };

    // A shift of 12 semitones doubles the speed, so the slice covers twice the recording in the
    // same time; -12 halves both. With a full ramp the speed falls by 0.02 over a block, of which
    // 399 of 400 parts are done at the last sample: 2 - 0.01995 = 1.98005. The last row has both
    // chances at 100, and pitch wins over reverse.
    for (const auto& c : { Case { 100.0f, 0.0f, 0.0f, 50.0f, -1.0f, slice, -n, "backwards from the slice's end" },
                           { 0.0f, 100.0f, 12.0f, 0.0f, 2.0f, 2 * slice, 2 * n, "+12 semitones: exactly twice as fast" },
                           { 0.0f, 100.0f, 12.0f, 100.0f, 2.0f - 0.02f * (n - 1) / n, 2 * slice, -1, "ramping back by 2 % a block" },
                           { 100.0f, 100.0f, -12.0f, 0.0f, 0.5f, slice / 2, n / 2, "a pitched glitch plays forwards" } })
    {
        auto host = makeGlitch (4, 48000.0, 512);
        auto& p = host->as<P>();
        p.sequencer.setProbability (1, 1.0f);
        set (p, P::reverseChanceIndex, c.reverse);
        set (p, P::pitchChanceIndex, c.pitch);
        set (p, P::pitchShiftIndex, c.shift);
        set (p, P::pitchRampIndex, c.ramp);

        runUntilGlitch (*host, n);
        ASSERT_TRUE (p.isGlitching()) << c.what;
        EXPECT_EQ ((p.getSliceEnd() - p.getSliceStart() + 192000) % 192000, c.sliceLength) << c.what;
        EXPECT_NEAR (p.getSpeed(), c.speed, 1.0e-6f) << c.what;

        // -1 marks the row whose position is not checked. The others have already played one whole
        // block: backwards that is 400 samples below the slice's end, at double speed 800 above
        // its start.
        if (c.moved != -1)
        {
            const int from = c.speed < 0.0f ? p.getSliceEnd() : p.getSliceStart();
            EXPECT_EQ (p.getPlayPosition(), (float) ((from + c.moved + 192000) % 192000)) << c.what;
        }

        // Picks the one row with a constant speed of 2; the ramped row is already below it after
        // its first block.
        if (c.speed == 2.0f)
        {
            auto block = steady (n, 0.25f);
            host->process (block);
            EXPECT_EQ (p.getSpeed(), 2.0f) << "the speed stays exactly 2 with no ramp";
        }
    }
}

TEST_F (GlitchProcessorTest, RepeatsDecayUntilTheGlitchEnds)
{
    auto host = makeGlitch (4, 48000.0, 512);
    auto& p = host->as<P>();
    p.sequencer.setProbability (1, 1.0f);
    set (p, P::lengthIndex, 1.0f / 64.0f);        // 1500 samples a repeat
    set (p, P::repeatsIndex, 16.0f);
    set (p, P::decayIndex, 3.0f);
    runUntilGlitch (*host, 100);
    ASSERT_TRUE (p.isGlitching());

    // Holds the last gain seen for each repeat count. Sixteen repeats of 1500 samples take 240
    // blocks of 100, so the limit of 300 leaves room, and step 1 does not come round again in that
    // time.
    std::map<int, float> gains;
    auto block = steady (100, 0.25f);

    for (int k = 0; k < 300 && p.isGlitching(); ++k)
    {
        host->process (block);
        gains[p.getRepeatCount()] = p.getRepeatGain();
    }

    EXPECT_FALSE (p.isGlitching()) << "over after its 16 repeats";
    EXPECT_EQ (p.getRepeatCount(), 16);
    // Checked first because reading a missing key from the map would insert a gain of 0, whose
    // logarithm is minus infinity.
    ASSERT_TRUE (gains.count (15) > 0);
    EXPECT_NEAR (20.0f * std::log10 (gains[15]), -45.0f, 1.0e-3f) << "the 16th repeat";
    EXPECT_NEAR (20.0f * std::log10 (gains[1]), -3.0f, 1.0e-3f);

    // the tail the host hears of: the slice for all its repeats
    EXPECT_NEAR (p.getTailLengthSeconds(), 1500.0 * 16.0 / 48000.0, 1.0e-9);
}

TEST_F (GlitchProcessorTest, ARepeatEndingAtTheRecordingsEndIsNotMissed)
{
    // Step 15, moved a bar on (the block ends inside it), +12 semitones ramping fully back: the
    // first repeat ends with a repeat speed of 1, so the next slice runs from 186000 to the
    // recording's end (0), read at a speed off the sample grid.
    auto host = makeGlitch (4, 48000.0, 512);
    auto& p = host->as<P>();
    p.sequencer.setProbability (15, 1.0f);
    set (p, P::lengthIndex, 1.0f / 16.0f);
    set (p, P::pitchChanceIndex, 100.0f);
    set (p, P::pitchShiftIndex, 12.0f);
    set (p, P::pitchRampIndex, 100.0f);
    // Step 15 lies at 90000, beyond the helper's usual limit of 20000. The block that reaches it
    // ends at 90240, so the slice start moves from 90000 to 186000.
    runUntilGlitch (*host, 480, 100000);
    ASSERT_TRUE (p.isGlitching());
    ASSERT_EQ (p.getSliceStart(), 186000);

    auto block = steady (480, 0.25f);
    int done = 0;

    for (; p.getRepeatCount() < 1 && done < 20000; done += 480)
        host->process (block);

    ASSERT_EQ (p.getRepeatCount(), 1);
    // 186000 plus 6000 at speed 1 is 192000, the ring's length, which is stored as 0.
    EXPECT_EQ (p.getSliceEnd(), 0);
    // A position between samples can step over the end and wrap to the ring's beginning without
    // ever being equal to it, so the repeat has to be ended by the crossing.
    EXPECT_NE (p.getPlayPosition(), std::floor (p.getPlayPosition())) << "the fault needs a position off the grid";

    // The second repeat needs about 6000 samples; twice that is allowed before the loop gives up.
    for (done = 0; p.getRepeatCount() < 2 && done < 12000; done += 480)
        host->process (block);

    EXPECT_EQ (p.getRepeatCount(), 2) << "the second repeat ends where its slice does";
}

TEST_F (GlitchProcessorTest, TailIsNothingBeforeAPrepare)
{
    std::unique_ptr<InternalPlugin> fresh (InternalPlugin::CreatePluginInstance (glitchMachineType));
    // Without a prepare there is no sample rate to divide by. The exact comparison also fails on
    // NaN or infinity.
    EXPECT_EQ (fresh->getTailLengthSeconds(), 0.0);

    auto host = makeGlitch();
    EXPECT_EQ (host->processor().getTailLengthSeconds(), 0.0) << "no slice yet";
}

TEST_F (GlitchProcessorTest, DryMeterFallsOverAQuarterSecondAndNeverBelowZero)
{
    // Blocks of half a second: the fall is clamped to the new level, never past it.
    for (const int n : { 512, 24000 })
    {
        gktest::ProcessorTestHost::Options nested;
        nested.topLevel = false;
        gktest::ProcessorTestHost host (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (glitchMachineType)), nested);
        host.prepare (48000.0, n);
        auto& p = host.as<P>();

        // A fresh buffer is made for each round, so both blocks go in at the full 0.5.
        for (int k = 0; k < 2; ++k)     // the first block fades the dry signal in
        {
            auto loud = steady (n, 0.5f);
            host.process (loud);
        }

        const float before = p.getDryLevel (0)->load();
        EXPECT_NEAR (before, 0.5f, 1.0e-4f) << n;

        auto quiet = steady (n, 0.0f);
        host.process (quiet);
        // Channel 1 is compared with the earlier reading of channel 0, which is fair because both
        // carry the same signal.
        const float after = p.getDryLevel (1)->load();
        // 12000 samples are a quarter of a second at 48 kHz. A block of 512 takes off about 4.3 %,
        // from 0.5 to 0.479; a block of 24000 would take off twice the level, so the share is held
        // at 1 and the meter ends at 0.
        const float share = juce::jmin (1.0f, (float) n / 12000.0f);
        EXPECT_GE (after, 0.0f) << n;
        EXPECT_NEAR (after, before * (1.0f - share), 1.0e-4f) << n;
    }
}

TEST_F (GlitchProcessorTest, SceneRoundTripsAndADamagedOneLeavesDefaults)
{
    auto a = makeGlitch();
    auto& p = a->as<P>();
    p.sequencer.setProbability (3, 0.75f);
    p.sequencer.setProbability (12, 0.25f);
    // Type 2 differs from the type 4 a new effect starts with, so the later check can tell a
    // restored filter from an untouched one.
    p.filter.createFilter (2, 0);
    set (p, P::filterFreqIndex, 1200.0f);

    const auto state = a->saveState();
    auto b = makeGlitch();
    ASSERT_TRUE (b->restoreState (state));
    auto& q = b->as<P>();

    // the filter applies its part on its own worker
    EXPECT_TRUE (gktest::pumpUntil ([&] { return q.filter.getFilterType() == 2; }));

    EXPECT_FLOAT_EQ (q.sequencer.getProbability (3), 0.75f);
    EXPECT_FLOAT_EQ (q.sequencer.getProbability (12), 0.25f);
    EXPECT_FLOAT_EQ (q.sequencer.getProbability (4), 0.0f);
    EXPECT_EQ (q.filter.getFilterType(), 2);
    EXPECT_NEAR (AudioNode::realValueOf (*q.params[P::filterFreqIndex]), 1200.0f, 1.0f);

    // the fixed definitions hold after the load
    EXPECT_EQ (q.params[P::lengthIndex]->param->quantType, ParameterValueObject::beat);
    EXPECT_EQ (q.params[P::pitchShiftIndex]->param->quantType, ParameterValueObject::pitch);
    EXPECT_TRUE (q.params[P::repeatsIndex]->param->integerOnly);

    // a damaged scene: chances brought into range, no filter child, nothing breaks
    juce::ValueTree damaged ("scene");
    damaged.setProperty ("prob2", 7.0, nullptr);
    damaged.setProperty ("prob5", "junk", nullptr);
    damaged.appendChild (juce::ValueTree ("AutoFilter").setProperty ("filterType", "x", nullptr), nullptr);
    q.loadScene (damaged);
    // 7.0 is held at the top of the range, and text that is no number reads as 0.
    EXPECT_FLOAT_EQ (q.sequencer.getProbability (2), 1.0f);
    EXPECT_FLOAT_EQ (q.sequencer.getProbability (5), 0.0f);
    // Step 3 was 0.75 before and is absent from this scene: a load resets missing chances to 0 and
    // does not keep the old ones.
    EXPECT_FLOAT_EQ (q.sequencer.getProbability (3), 0.0f);
}

TEST_F (GlitchProcessorTest, ALongerBarGrowsTheRecordingOffTheAudioThread)
{
    auto host = makeGlitch();
    auto& p = host->as<P>();
    // Enough for two bars of 192000 samples each, which is 4/4 at 60 BPM; slower tempos need a
    // larger buffer.
    ASSERT_EQ (p.getRecordingCapacity(), 384000);

    // 40 BPM: two bars of 288000, more than the buffer holds, until the message thread has
    // built the larger one
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (40.0, 4, 4, 0.0, true));
    auto block = steady (512, 0.5f);
    // Processing inside the condition alternates audio blocks with message handling: the blocks
    // let the effect see the new tempo, and the pumping lets the larger buffer be built and taken
    // over.
    EXPECT_TRUE (gktest::pumpUntil ([&] { host->process (block); return p.getSamplesPerBar() == 288000; }));

    EXPECT_EQ (p.getSamplesPerBar(), 288000);
    EXPECT_GE (p.getRecordingCapacity(), 576000);
}

//==============================================================================
TEST (StutterViewer, SliceMarksFoldOntoOneBar)
{
    struct Case { int start, end; float xs, xe; };

    // A position is taken modulo the bar and scaled to the width: 102000 folds to 6000, and 6000 /
    // 96000 x 400 = 25. The last slice starts at 375 and ends in the next bar at 25, so drawing
    // code has to accept an end left of its start.
    for (const auto& c : { Case { 6000, 54000, 25.0f, 225.0f }, { 102000, 150000, 25.0f, 225.0f },
                           { 90000, 6000, 375.0f, 25.0f } })     // across the bar line: xe < xs
    {
        const auto [xs, xe] = StutterViewer::sliceMarksFor (c.start, c.end, 96000, 400);
        EXPECT_FLOAT_EQ (xs, c.xs) << c.start;
        EXPECT_FLOAT_EQ (xe, c.xe) << c.start;
    }

    // A bar length of 0, as before a prepare, gives both marks at 0 instead of dividing by it.
    EXPECT_EQ (StutterViewer::sliceMarksFor (1, 2, 0, 400), std::make_pair (0.0f, 0.0f));
}

TEST_F (GlitchMachineUITest, LaysOutThePanelInTheEditorWindowAndShowsAGlitch)
{
    auto host = makeGlitch();
    auto& p = host->as<P>();
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* ui = gktest::findChildOfType<GlitchMachineUI> (*editor);
    ASSERT_NE (ui, nullptr);
    ASSERT_EQ (ui->getBounds().getWidth(), 720);
    ASSERT_EQ (ui->getBounds().getHeight(), 300);
    EXPECT_EQ (ui->getTooltip(), "Glitch Machine\nA simple glitch effect, used to stutter short portions of the audio");

    using R = juce::Rectangle<int>;
    EXPECT_EQ (ui->getDryMeter().getBounds(), R (0, 0, 40, 201));
    EXPECT_EQ (ui->getWetMeter().getBounds(), R (680, 0, 40, 201));
    EXPECT_EQ (ui->getRecordingView().getBounds(), R (44, 0, 421, 62));
    EXPECT_EQ (ui->getSequenceView().getBounds(), R (44, 66, 421, 150));
    EXPECT_EQ (ui->getGraph().getBounds(), R (479, 0, 197, 52));
    EXPECT_EQ (ui->getChart().getBounds(), R (481, 66, 197, 140));
    EXPECT_EQ (ui->getEnvelopePanel().getBounds(), R (471, 220, 207, 80));

    const auto& s = ui->getSliders();
    ASSERT_EQ (s.size(), P::numParameters);
    // Paired by position with knobX below: two groups of four knobs, with a gap of 4 pixels after
    // the first group (200 + 52 = 252, then 256).
    const int knobs[] = { P::lengthIndex, P::repeatsIndex, P::decayIndex, P::panIndex,
                          P::pitchChanceIndex, P::pitchShiftIndex, P::pitchRampIndex, P::reverseChanceIndex };
    const int knobX[] = { 44, 96, 148, 200, 256, 308, 361, 413 };

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (s[knobs[k]]->getBounds(), R (knobX[k], 232, 52, 68)) << k;
        EXPECT_TRUE (s[knobs[k]]->keepKnob) << k;
    }

    EXPECT_EQ (s[P::pitchChanceIndex]->getName(), "Chance");
    EXPECT_EQ (s[P::reverseChanceIndex]->getName(), "Reverse");
    // The meters carry their own volume sliders for the dry and wet levels, which is why the
    // panel's plain dry slider is hidden.
    EXPECT_EQ (ui->getDryMeter().getVolumeSlider()->getName(), "Thru");
    EXPECT_EQ (ui->getWetMeter().getVolumeSlider()->getName(), "Glitches");

    for (const int hidden : { (int) P::enabledIndex, (int) P::dryIndex, (int) P::attackIndex, (int) P::releaseIndex })
        EXPECT_FALSE (s[hidden]->isVisible()) << hidden;

    // chances drawn by the mouse, the transport playing a sine, a glitch showing
    gktest::EditorOnDesktop shown (*editor);
    auto& steps = ui->getSequenceView();

    // In a view 421 wide with 16 steps, a column is about 26 pixels, so these presses fall in
    // steps 1, 5, 9 and 13. A height of 20 out of 150 is about 87 % up, hence the chance above
    // 0.8.
    for (const float x : { 40.0f, 140.0f, 245.0f, 350.0f })
        steps.mouseDown (gktest::mouseAt (steps, { x, 20.0f }));

    EXPECT_GT (p.sequencer.getProbability (1), 0.8f);

    // One bar and 30000 samples more. A glitch of 8 repeats of half a bar lasts 384000 samples, so
    // one that starts during the run is still there for the snapshot.
    const auto input = sine (2, 96000 + 30000, 220.0, 48000.0, 0.6f);
    run (*host, input, 512);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "GlitchMachineUI.png").existsAsFile());

    // a view under 50 px shows only its background
    ui->getRecordingView().setSize (40, 40);
    const auto tiny = ui->getRecordingView().createComponentSnapshot ({ 0, 0, 40, 40 });
    // A centre pixel equal to one near the corner means that no trace or mark was drawn over the
    // background.
    EXPECT_EQ (tiny.getPixelAt (20, 20), tiny.getPixelAt (1, 1));
}
