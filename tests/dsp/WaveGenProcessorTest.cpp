#include "dsp/WaveGenProcessor.h"

#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/RealtimeGuard.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    using Position = juce::AudioPlayHead::PositionInfo;

    /** The difference of two angles, wrapped into -pi..pi. */
    double angleDistance (double a, double b)
    {
        return std::remainder (a - b, twoPi);
    }

    /** Rising zero crossings of one channel. */
    int risingCrossings (const juce::AudioBuffer<float>& buffer, int channel)
    {
        int count = 0;
        const float* x = buffer.getReadPointer (channel);

        for (int i = 1; i < buffer.getNumSamples(); ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                ++count;

        return count;
    }

    //==============================================================================
    /** An LFO processor in the test host, prepared at 48 kHz with 512-sample blocks. */
    class LfoFixture : public ::testing::Test
    {
    protected:
        void SetUp() override                           { start (true); }

        void start (bool topLevel)
        {
            gktest::ProcessorTestHost::Options options;
            options.topLevel = topLevel;
            options.loadSettings = false;
            host = std::make_unique<gktest::ProcessorTestHost> (std::make_unique<WaveGenProcessor>(), options);
            prepare (rate, block);
            setTransport (120.0, 4, 0.0, false);
        }

        void prepare (double sampleRate, int maxBlock)
        {
            host->prepare (sampleRate, maxBlock);

            // The rate every processor computes with is the one its top-level parent prepared with.
            if (! lfo().isTopLevel)
                lfo().sharedData->deviceSetup.sampleRate = sampleRate;
        }

        WaveGenProcessor& lfo() const                   { return host->as<WaveGenProcessor>(); }

        void setTransport (double bpm, int numerator, double ppq, bool playing)
        {
            host->playHead.setPosition (gktest::TestPlayHead::makePosition (bpm, numerator, 4, ppq, playing));

            // A nested processor sees only the shared transport, which its parent keeps.
            if (! lfo().isTopLevel)
                lfo().sharedData->playHead.setPosition (gktest::TestPlayHead::makePosition (bpm, numerator, 4, ppq, playing));
        }

        /** numSamples of silence through the processor, in blocks of the given length. */
        juce::AudioBuffer<float> run (int numSamples, int blockLength = block)
        {
            juce::AudioBuffer<float> input (2, numSamples);
            input.clear();
            std::vector<int> sizes ((size_t) (numSamples / blockLength), blockLength);

            if (numSamples % blockLength != 0)
                sizes.push_back (numSamples % blockLength);

            return host->processInBlocks (input, sizes);
        }

        /** "Freq" in measures (straight grid) at the given length. */
        void setFreqInMeasures (float measures)
        {
            lfo().freqParam->param->setBeatQuant (BeatQuantizations::Straight);
            lfo().freqParam->setParamValue (measures);
        }

        /** Stores a parameter's real value (exactly, unlike the normalised path) and waits until
            the processor has reacted to it. */
        void setAndSettle (MidiParam& p, float real, std::function<bool()> reacted)
        {
            p.param->setStoredValue (real);
            ASSERT_TRUE (gktest::pumpUntil (std::move (reacted), 2000)) << p.getName();
        }

        double expectedDelta (double hz) const          { return hz * twoPi / rate; }

        TempUserRoot root;
        std::unique_ptr<gktest::ProcessorTestHost> host;
    };

    /** The same, but nested: no channel strip or wet/dry stage after the LFO's own output. */
    class NestedLfoFixture : public LfoFixture
    {
    protected:
        void SetUp() override                           { start (false); }
    };
} // namespace

//==============================================================================
TEST_F (LfoFixture, IsTheBuiltInLfoWithItsSevenParameters)
{
    auto& p = lfo();
    EXPECT_EQ (p.pluginType, 9);
    EXPECT_EQ (p.getName(), "LFO");
    EXPECT_FALSE (p.loadsDefaultPreset);
    EXPECT_EQ (p.enabledParam.param->getValue(), 1.0f);
    EXPECT_EQ (p.waveGen.getWaveType(), WaveGenerator::sine);
    EXPECT_EQ (p.waveGen.blepMode, 0);
    EXPECT_EQ (p.getPluginDescription().uniqueId, 9);

    // Prepared at 48 kHz: a quarter second of display values, ramps at that rate.
    EXPECT_EQ (p.waveGen.sampleRate, 48000.0f);
    EXPECT_EQ (p.waveGen.displayQueue.getTotalSize(), 12000);
    EXPECT_EQ (p.lfoBuffer.getNumSamples(), block);

    struct Expected
    {
        const char* id;
        const char* shown;
        float lo, hi, skew;
        juce::String units;
        bool whole;
        float initial, normalisedDefault;
    };

    const juce::String degrees (juce::CharPointer_UTF8 ("\xc2\xb0"));
    const Expected table[] = {
        { "Freq", "Freq", 0.1f, 10.0f, 0.5f, "Hz", false, 1.0f, 0.5f },
        { "Amp", "Amp", 0.0f, 100.0f, 1.0f, "%", false, 100.0f, 1.0f },
        { "Warp", "Skew", -100.0f, 100.0f, 1.0f, "%", false, 0.0f, 0.5f },
        { "Phase", "Phase", -180.0f, 180.0f, 1.0f, degrees, true, 0.0f, 0.5f },
        { "Tone", "Tone", 0.0f, 24.0f, 1.0f, {}, true, 0.0f, 0.0f },
        { "Tone Depth", "Tone Depth", 4.0f, 128.0f, 0.5f, {}, true, 4.0f, 0.5f },
        { "Pitch Offset", "Pitch Offset", -24.0f, 24.0f, 1.0f, "semis", true, 0.0f, 0.5f },
    };

    ASSERT_EQ (p.getNumParams(), WaveGenProcessor::numParameters);
    ASSERT_EQ (p.getParameters().size(), WaveGenProcessor::numParameters);

    for (int i = 0; i < WaveGenProcessor::numParameters; ++i)
    {
        const auto& e = table[i];
        auto* param = p.getControlParameter (i);
        SCOPED_TRACE (e.id);

        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getName(), e.shown);
        EXPECT_EQ (param->getParameterIndex(), i);

        const auto& range = param->param->getActiveProps().fullRange;
        EXPECT_FLOAT_EQ (range.start, e.lo);
        EXPECT_FLOAT_EQ (range.end, e.hi);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_EQ (param->param->units, e.units);
        EXPECT_EQ (param->param->integerOnly, e.whole);
        EXPECT_NEAR (param->param->getValue(), e.initial, 1e-5f);
        EXPECT_NEAR (param->getDefaultValue(), e.normalisedDefault, 1e-6f);
    }

    // "Freq" also offers a cycle length in measures, half a measure at the middle.
    const auto& beat = p.freqParam->param->beatProps;
    EXPECT_TRUE (beat.enabled);
    EXPECT_FLOAT_EQ (beat.fullRange.start, 1.0f / 64.0f);
    EXPECT_FLOAT_EQ (beat.fullRange.end, 2.0f);
    EXPECT_NEAR (beat.fullRange.convertFrom0to1 (0.5f), 0.5f, 1e-5f);

    std::unique_ptr<juce::Component> panel (p.createNativeUI());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_EQ (panel->getHeight(), 200);
}

TEST_F (LfoFixture, RateFollowsTheUnitsOfFreq)
{
    struct Case
    {
        const char* what;
        const char* units;
        float lo, hi, value;
        double bpm;
        int numerator;
        double expectedHz;
    };

    const Case cases[] = {
        { "Hz", "Hz", 0.1f, 10.0f, 3.0f, 120.0, 4, 3.0 },
        { "one measure at 120 in 4/4", "meas", 0.0f, 0.0f, 1.0f, 120.0, 4, 0.5 },
        { "a quarter measure at 90 in 3/4", "meas", 0.0f, 0.0f, 0.25f, 90.0, 3, 2.0 },
        { "below 1/256 measure", "meas", 0.0f, 0.0f, 0.001f, 120.0, 4, 1.0 / 256.0 },
        { "an offset from middle C", "semis", -24.0f, 24.0f, 0.0f, 120.0, 4, 261.6256 },
        { "a MIDI note", "semis", 0.0f, 127.0f, 69.0f, 120.0, 4, 440.0 },
        { "a period in seconds", "sec", 0.1f, 10.0f, 0.25f, 120.0, 4, 4.0 },
        { "a period in milliseconds", "ms", 1.0f, 10000.0f, 500.0f, 120.0, 4, 2.0 },
        { "beyond the fastest rate", "semis", 0.0f, 200.0f, 200.0f, 120.0, 4, 20000.0 },
    };

    run (block); // the processor has its play head from now on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& v = *lfo().freqParam->param;

        if (juce::String (c.units) == "meas")
        {
            v.setBeatQuant (BeatQuantizations::Straight);
        }
        else
        {
            v.setBeatQuant (BeatQuantizations::None);
            v.units = c.units;
            v.unQProps.currentRange = { c.lo, c.hi };
        }

        v.setStoredValue (c.value); // unsnapped, so that the table's values stay exact
        setTransport (c.bpm, c.numerator, 0.0, false);
        run (block);

        EXPECT_NEAR (lfo().waveGen.angleDelta, expectedDelta (c.expectedHz), expectedDelta (c.expectedHz) * 1e-4);
        EXPECT_FLOAT_EQ (lfo().waveGen.masterAngleDelta, lfo().waveGen.angleDelta);
    }
}

TEST_F (LfoFixture, FollowsTheHostTempo)
{
    // A sixteenth of a measure in 4/4: 8 cycles a second at 120 BPM, 6 at 90, 4 at 60.
    setFreqInMeasures (1.0f / 16.0f);

    for (const double bpm : { 120.0, 90.0, 60.0 })
    {
        SCOPED_TRACE (bpm);
        setTransport (bpm, 4, 0.0, false);
        run (block);

        const double hz = bpm / 240.0 * 16.0;
        EXPECT_NEAR (lfo().waveGen.angleDelta, expectedDelta (hz), expectedDelta (hz) * 1e-5);

        const auto out = run ((int) rate);
        EXPECT_NEAR (risingCrossings (out, 0), hz, 1.0);
        EXPECT_NEAR (risingCrossings (out, 1), hz, 1.0);
    }
}

TEST_F (LfoFixture, LandsOnTheBarWhenTheTransportStarts)
{
    struct Case
    {
        int numerator;
        float measures;
        double startPpq;
        float phaseDegrees;
        double expectedPhase; // at the start of the first playing block, radians
    };

    const Case cases[] = {
        { 4, 1.0f, 0.0, 0.0f, 0.0 },
        { 4, 1.0f, 2.0, 0.0f, pi },            // half a bar in: half a cycle ahead
        { 4, 1.0f, 6.0, 0.0f, pi },            // the same place in the next bar
        { 4, 1.0f, 3.5, 0.0f, 1.75 * pi },
        { 4, 0.5f, 1.0, 0.0f, pi },            // two cycles a bar
        { 4, 1.0f, 1.0, 90.0f, pi },           // a quarter cycle in, plus the phase offset
        { 3, 1.0f, 1.5, 0.0f, pi },            // half of a 3/4 bar
        { 4, 1.0f, -1.0, 0.0f, 1.5 * pi },     // pre-roll: the last quarter of the bar before
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.numerator << "/4 at " << c.startPpq << ", " << c.measures
                                         << " measures, phase " << c.phaseDegrees);
        start (true);
        setFreqInMeasures (c.measures);
        setTransport (120.0, c.numerator, 0.0, false);
        run (block);
        setAndSettle (*lfo().phaseParam, c.phaseDegrees, [&] {
            return std::abs (lfo().waveGen.getPhaseAngleTarget() - c.phaseDegrees / 180.0f * (float) pi) < 1e-6f;
        });
        run ((int) (0.1 * rate)); // the phase offset's ramp runs out while stopped

        // Somewhere unrelated to the bar before the start.
        lfo().waveGen.angle = 2.0f;
        setTransport (120.0, c.numerator, c.startPpq, true);
        run (block);

        const double w = lfo().waveGen.angleDelta;
        EXPECT_NEAR (angleDistance (lfo().waveGen.angle, c.expectedPhase + block * w), 0.0, 1e-4);
    }
}

TEST_F (LfoFixture, KeepsRunningFreelyWhenNotInMeasuresOrAlreadyPlaying)
{
    // Hz: starting the transport leaves the phase alone.
    run (block);
    const double before = lfo().waveGen.angle;
    setTransport (120.0, 4, 2.0, true);
    run (block);
    EXPECT_NEAR (angleDistance (lfo().waveGen.angle, before + block * lfo().waveGen.angleDelta), 0.0, 1e-4);

    // Measures, but the transport was already playing: no new sync.
    setFreqInMeasures (1.0f);
    run (block);
    const double playing = lfo().waveGen.angle;
    run (block);
    EXPECT_NEAR (angleDistance (lfo().waveGen.angle, playing + block * lfo().waveGen.angleDelta), 0.0, 1e-4);
}

TEST (WaveGenProcessorSync, SetsThePhaseWithoutARate)
{
    // Nothing has computed an increment yet: the sync must not divide by the zero step.
    TempUserRoot root;
    WaveGenProcessor lfo;
    lfo.freqParam->param->setBeatQuant (BeatQuantizations::Straight);
    ASSERT_EQ (lfo.waveGen.masterAngleDelta, 0.0f);

    lfo.syncToPlayCurrentPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 2.0, true));

    EXPECT_TRUE (std::isfinite (lfo.waveGen.angle));
    EXPECT_TRUE (std::isfinite (lfo.waveGen.masterAngle));
    EXPECT_NEAR (lfo.waveGen.angle, 0.0f, 1e-6f);
}

TEST_F (LfoFixture, HardSyncedToneLandsOnTheBarWithItsMaster)
{
    setFreqInMeasures (1.0f);
    run (block);
    setAndSettle (*lfo().toneParam, 12.0f, [&] { return lfo().waveGen.getToneRatio() > 1.9f; });
    run (block);

    auto& g = lfo().waveGen;
    ASSERT_NEAR (g.angleDelta, 2.0f * g.masterAngleDelta, 1e-9f);

    // A quarter into the bar: the master a quarter cycle on, the tone (twice as fast) half a cycle.
    lfo().syncToPlayCurrentPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 1.0, true));
    EXPECT_NEAR (angleDistance (g.masterAngle, 0.5 * pi), 0.0, 1e-4);
    EXPECT_NEAR (angleDistance (g.angle, pi), 0.0, 1e-4);
}

//==============================================================================
TEST_F (NestedLfoFixture, HardSyncRestartsTheToneOnEveryMasterCycle)
{
    for (const float tone : { 12.0f, 5.0f })
    {
        SCOPED_TRACE (tone);
        start (false);
        lfo().waveGen.blepMode = 1; // leave the steps pending, to count them
        run (block);
        setAndSettle (*lfo().toneParam, tone, [&] { return lfo().waveGen.getToneRatio() > 1.0f; });

        auto& g = lfo().waveGen;
        g.blepGenerator.clear();
        g.masterAngle = 0.0f;
        g.angle = 0.0f;
        run (block); // takes the new ratio; the master starts a fresh cycle here

        const double ratio = std::pow (2.0, tone / 12.0);
        EXPECT_NEAR (g.angleDelta / g.masterAngleDelta, ratio, 1e-5);
        EXPECT_NEAR (g.masterAngleDelta, expectedDelta (1.0), 1e-9);

        // Three and a half master cycles of one second: three restarts, each correcting the jump
        // from where the tone got to (a fraction of its own cycle) back to the start of the wave.
        juce::Array<MinBlepGenerator::BlepOffset> steps, taken;

        for (int i = 0; i < (int) (3.5 * rate) / block; ++i)
        {
            run (block);
            g.blepGenerator.getNextBleps (taken);
            steps.addArray (taken);
        }

        ASSERT_EQ (steps.size(), 3);
        const double leftOver = ratio - std::floor (ratio);

        for (const auto& s : steps)
            EXPECT_NEAR (s.magnitude, std::sin (twoPi * leftOver), 0.02);
    }
}

TEST_F (NestedLfoFixture, RendersSilenceAboveHalfTheSampleRate)
{
    // 20000 Hz, the fastest rate, is above half of 32 kHz.
    prepare (32000.0, block);
    auto& v = *lfo().freqParam->param;
    v.unQProps.fullRange = v.unQProps.currentRange = { 0.1f, 30000.0f };
    v.setStoredValue (25000.0f);
    run (block);

    const auto out = run (4 * block);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    EXPECT_GT (lfo().waveGen.currentAngleDelta, (float) pi);
}

TEST_F (NestedLfoFixture, PansWithEqualPowerAndInvertsTheRightChannelInStereo)
{
    struct Case
    {
        float pan;
        bool stereo;
        float left, right; // gains
    };

    const Case cases[] = {
        { 0.5f, false, 0.70794578f, 0.70794578f },   // -3 dB each
        { 0.5f, true, 0.70794578f, -0.70794578f },
        { 0.25f, false, 0.89125094f, 0.35481339f },  // 3 - 3 / 0.75 and 3 - 3 / 0.25 dB
        { 0.0f, false, 0.99651742f, 0.0f },          // limited to 0.01: the right side is far below -100 dB
    };

    lfo().freqParam->setParamValue (5.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pan " << c.pan << (c.stereo ? " stereo" : ""));
        lfo().waveGen.setPan (c.pan);
        lfo().waveGen.setStereo (c.stereo);
        run (block); // the gains ramp to their new values over one block

        const auto out = run (block);
        const auto& mono = lfo().waveGen.blockValues;

        for (int i = 0; i < block; i += 37)
        {
            EXPECT_NEAR (out.getSample (0, i), c.left * mono[i], 1e-6f);
            EXPECT_NEAR (out.getSample (1, i), c.right * mono[i], 1e-6f);
        }
    }
}

TEST_F (NestedLfoFixture, AmpChangesRampAcrossTheBlock)
{
    run (2 * block);
    lfo().ampParam->setParamValue (0.0f);

    const auto out = run (block);
    const auto& mono = lfo().waveGen.blockValues;
    const float gain = 0.70794578f;

    for (int i = 0; i < block; i += 31)
        EXPECT_NEAR (out.getSample (0, i), mono[i] * gain * (1.0f - (float) i / block), 1e-5f) << i;

    const auto after = run (block);
    EXPECT_EQ (after.getMagnitude (0, block), 0.0f);

    // Back up: the next block ramps in from silence.
    lfo().ampParam->setParamValue (50.0f);
    const auto up = run (block);
    const auto& upMono = lfo().waveGen.blockValues;

    for (int i = 0; i < block; i += 31)
        EXPECT_NEAR (up.getSample (1, i), upMono[i] * gain * 0.5f * (float) i / block, 1e-5f) << i;
}

TEST_F (NestedLfoFixture, GrowsItsBufferForALongerHostBlock)
{
    ASSERT_EQ (lfo().lfoBuffer.getNumSamples(), block);
    lfo().freqParam->setParamValue (10.0f);
    run (block);

    const auto out = run (4 * block, 4 * block);
    ASSERT_GE (lfo().lfoBuffer.getNumSamples(), 4 * block);
    EXPECT_GT (out.getMagnitude (0, 3 * block, block), 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4 * block; ++i)
            ASSERT_EQ (out.getSample (ch, i), lfo().lfoBuffer.getSample (ch, i)) << i;
}

TEST_F (NestedLfoFixture, SameOutputWhateverTheBlockSplit)
{
    for (const int wave : { (int) WaveGenerator::sine, (int) WaveGenerator::square, (int) WaveGenerator::triangle })
    {
        for (const auto& setup : gktest::getTestSetups())
        {
            SCOPED_TRACE (testing::Message() << "wave " << wave << ", " << setup.describe());

            // Both start with one block of 64 samples, over which the gains ramp in.
            auto render = [&] (const std::vector<int>& sizes)
            {
                start (false);
                prepare (setup.sampleRate, juce::jmax (64, gktest::getLongestBlock (sizes)));
                lfo().waveGen.setWaveType (wave);
                auto& v = *lfo().freqParam->param;
                v.unQProps.fullRange = v.unQProps.currentRange = { 0.1f, 2000.0f };
                v.setStoredValue (440.0f);
                run (64, 64);

                juce::AudioBuffer<float> input (2, 4096);
                input.clear();
                return host->processInBlocks (input, sizes);
            };

            const auto reference = render ({ 4096 });
            const auto split = render (gktest::makeBlockSizes (setup, 4096));

            float worst = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i)
                    worst = juce::jmax (worst, std::abs (split.getSample (ch, i) - reference.getSample (ch, i)));

            // Pending step corrections carry their positions across blocks in single precision,
            // which moves them by ~1e-4 of a step (-80 dB); a lost or misplaced step is ~1.
            EXPECT_LT (worst, 5e-4f);
        }
    }
}

TEST_F (NestedLfoFixture, RendersWithoutAllocatingOrWaitingWhateverTheBlockLengths)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    // Audio-rate waves with hard sync queue steps on many samples; the transport starts (and the
    // phase jumps to the bar) during the measured run; block lengths vary below the prepared one.
    for (const int mode : { 0, 1 })
    {
        for (const int wave : { (int) WaveGenerator::sine, (int) WaveGenerator::sawUp, (int) WaveGenerator::triangle,
                                (int) WaveGenerator::square, (int) WaveGenerator::randomWalk })
        {
            SCOPED_TRACE (testing::Message() << "blep mode " << mode << ", wave " << wave);
            start (false);
            lfo().waveGen.blepMode = mode;
            lfo().waveGen.setWaveType (wave);
            auto& v = *lfo().freqParam->param;
            v.unQProps.fullRange = v.unQProps.currentRange = { 0.1f, 2000.0f };
            v.setStoredValue (440.0f);
            run (block);
            setAndSettle (*lfo().toneParam, 7.0f, [&] { return lfo().waveGen.getToneRatio() > 1.0f; });
            run (4 * block);

            const gktest::TestSetup setup { rate, 0 };
            auto sizes = gktest::makeBlockSizes (setup, 8 * block, 5);

            for (auto& n : sizes)
                n = juce::jmin (n, block);

            juce::AudioBuffer<float> input (2, 8 * block);
            input.clear();

            gktest::RealtimeGuard::reset();
            host->processInBlocks (input, { block, 1, 0, 17, block / 2, 3 });
            setTransport (120.0, 4, 2.0, true);
            host->processInBlocks (input, sizes);

            const auto counts = gktest::RealtimeGuard::getCounts();
            EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
        }
    }
}

TEST_F (NestedLfoFixture, SceneLoadsOnAWorkerWhileTheAudioThreadRendersAndTheInterfaceReads)
{
    // Run under ThreadSanitizer: the load worker writes the oscillator's scene values while an
    // owner's audio thread renders from them and the message thread saves and adjusts them.
    lfo().freqParam->setParamValue (5.0f);
    run (block);

    constexpr int rounds = 300;

    std::thread worker ([this]
    {
        for (int i = 0; i < rounds; ++i)
        {
            juce::ValueTree scene ("LFO");
            auto node = scene.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
            node.setProperty ("waveType", i % 6, nullptr);
            node.setProperty ("masterPitchOffset", 1.0 + (i % 3), nullptr);
            node.setProperty ("pan", 0.1 * (i % 9), nullptr);
            node.setProperty ("skew", 0.1 * (i % 5) - 0.2, nullptr);
            node.setProperty ("phaseAngleTarget", 0.3 * (i % 7), nullptr);
            node.setProperty ("stereo", i % 2 == 0, nullptr);
            node.setProperty ("toneOffset", (double) (i % 13), nullptr);
            lfo().loadScene (scene);
        }
    });

    std::thread audio ([this]
    {
        for (int i = 0; i < rounds; ++i)
            lfo().processInternal (64 + (i * 97) % (block - 64));
    });

    for (int i = 0; i < rounds; ++i)
    {
        juce::ValueTree saved ("LFO");
        lfo().saveScene (saved);
        lfo().parameterValueChanged (i % 2 == 0 ? WaveGenProcessor::toneIndex : WaveGenProcessor::phaseIndex, 0.0f);
    }

    worker.join();
    audio.join();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < lfo().lfoBuffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (lfo().lfoBuffer.getSample (ch, i))) << i;
}

//==============================================================================
TEST_F (LfoFixture, StateCarriesTheOscillatorScene)
{
    auto& g = lfo().waveGen;
    g.setWaveType (WaveGenerator::triangle);
    g.setPan (0.3f);
    g.setStereo (true);
    g.setVolume (0.75f);
    lfo().freqParam->setParamValue (3.0f);

    juce::ValueTree scene ("LFO");
    lfo().saveScene (scene);
    const auto node = scene.getChildWithName ("WaveGenProcessor");
    ASSERT_TRUE (node.isValid());
    EXPECT_EQ ((int) node["waveType"], WaveGenerator::triangle);

    const auto state = host->saveState();

    gktest::ProcessorTestHost other (std::make_unique<WaveGenProcessor>());
    other.prepare (rate, block);
    ASSERT_TRUE (other.restoreState (state));

    auto& restored = other.as<WaveGenProcessor>();
    EXPECT_EQ (restored.waveGen.getWaveType(), WaveGenerator::triangle);
    EXPECT_FLOAT_EQ (restored.waveGen.getPan(), 0.3f);
    EXPECT_TRUE (restored.waveGen.isStereo());
    EXPECT_FLOAT_EQ (restored.waveGen.getVolume(), 0.75f);
    EXPECT_NEAR (restored.freqParam->param->getValue(), 3.0f, 1e-4f);
}

TEST_F (LfoFixture, UnknownFreqUnitsFromAStateBecomeHalfAMeasure)
{
    lfo().freqParam->param->setUnits ("dB");
    const auto state = host->saveState();

    gktest::ProcessorTestHost other (std::make_unique<WaveGenProcessor>());
    other.prepare (rate, block);
    ASSERT_TRUE (other.restoreState (state));

    auto& restored = other.as<WaveGenProcessor>();
    EXPECT_EQ (restored.freqParam->param->units, "meas");
}

TEST_F (LfoFixture, ParameterChangesReachTheOscillator)
{
    run (block);
    auto& g = lfo().waveGen;

    setAndSettle (*lfo().warpParam, 50.0f, [&] { return g.getSkew() == 0.5f; });

    // The host's own write is not told back to the host, but the oscillator follows it, also
    // where a wrapper writes with a notice on its render thread (heard again on the message thread).
    lfo().warpParam->setValue (0.25f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return g.getSkew() == -0.5f; }));
    std::thread render ([this] { lfo().warpParam->setValueNotifyingHost (0.5f); });
    render.join();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return g.getSkew() == 0.0f; }));
    setAndSettle (*lfo().phaseParam, -90.0f, [&] { return std::abs (g.getPhaseAngleTarget() + (float) pi / 2) < 1e-6f; });
    setAndSettle (*lfo().toneDepthParam, 64.0f, [&] { return g.getBlepOvertoneDepth() == 64.0f; });

    setAndSettle (*lfo().toneParam, 7.0f, [&] { return g.getToneRatio() > 1.0f; });
    EXPECT_TRUE (g.isHardSync());
    EXPECT_NEAR (g.getToneRatio(), std::pow (2.0, 7.0 / 12.0), 1e-5);
    run (block); // the increments follow at the next block
    EXPECT_NEAR (g.angleDelta / g.masterAngleDelta, std::pow (2.0, 7.0 / 12.0), 1e-5);

    // The master moves up an octave; the tone keeps its fifth above it.
    setAndSettle (*lfo().pitchOffsetParam, 12.0f, [&] { return g.getMasterPitchOffset() > 1.5f; });
    EXPECT_NEAR (g.getMasterPitchOffset(), 2.0f, 1e-5f);
    EXPECT_NEAR (g.getToneRatio(), 2.0 * std::pow (2.0, 7.0 / 12.0), 1e-4);
}
