#include "effects/modulation/RingMod.h"

#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using RingModProcessorTest = gktest::DynamicsFixture;
    using P = RingModProcessor;

    constexpr double rate = 44100.0; // the shared transport's rate, which the carrier runs at
    constexpr int block = 512;

    juce::AudioBuffer<float> ones (int channels, int numSamples)
    {
        juce::AudioBuffer<float> b (channels, numSamples);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, numSamples);

        return b;
    }

    /** A measure at 120 BPM 4/4, in samples. */
    constexpr double measure = 2.0 * rate;

    /** The shared transport playing at 120 BPM 4/4 from the bar's start. */
    void playFromTheBar (MySharedData& shared)
    {
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    }

    float normalised (P& p, int index)
    {
        return p.getControlParameter (index)->getValue();
    }

    float real (MidiParam* p)
    {
        return p->param->getValue();
    }

    void setStage (P& p, P::Stage stage, bool on)
    {
        p.getControlParameter (P::enableIndexOf (stage))->setParamValue (on ? 1.0f : 0.0f);
    }
} // namespace

//==============================================================================
TEST_F (RingModProcessorTest, AFreshOneLinksNineteenParametersToItsPartsWithTheStagesOff)
{
    P r;
    ASSERT_EQ (r.getParameters().size(), (int) P::numParameters);
    EXPECT_EQ (r.getName(), "RingMod");
    EXPECT_EQ (r.pluginType, ringModType);

    const struct { int index; const char* id; const char* name; MidiParam* source; } rows[] = {
        { P::enabledIndex, "intPlugEnabled", "Enabled", &r.enabledParam },
        { P::mixIndex, "Mix", "Mix", &r.mixParam },
        { P::freqIndex, "Freq", "Freq", r.carrier.freqParam },
        { P::skewIndex, "Warp", "Skew", r.carrier.warpParam },
        { P::phaseIndex, "Phase", "Phase", r.carrier.phaseParam },
        { P::toneIndex, "Tone", "Tone", r.carrier.toneParam },
        { P::toneDepthIndex, "ToneDepth", "Tone Depth", r.carrier.toneDepthParam },
        { P::flangerEnableIndex, "Flanger Enable", "Flanger Enable", &r.flanger.enabledParam },
        { P::flangerMixIndex, "Flanger Mix", "Flanger Mix", r.flanger.getControlParameter (FlangerProcessor::mixIndex) },
        { P::flangerFreqIndex, "Flanger F", "Flanger F", r.flanger.getControlParameter (FlangerProcessor::freqIndex) },
        { P::flangerFeedbackIndex, "Flanger Feedback", "Flanger Feedback", r.flanger.getControlParameter (FlangerProcessor::feedbackIndex) },
        { P::chorusEnableIndex, "Chorus Enable", "Chorus Enable", &r.chorus.enabledParam },
        { P::chorusMixIndex, "Chorus Mix", "Chorus Mix", r.chorus.getControlParameter (ChorusProcessor::mixIndex) },
        { P::chorusFreqIndex, "Chorus F", "Chorus F", r.chorus.getControlParameter (ChorusProcessor::freqIndex) },
        { P::chorusDepthIndex, "Chorus Depth", "Chorus Depth", r.chorus.getControlParameter (ChorusProcessor::depthIndex) },
        { P::filterEnableIndex, "Filter Enable", "Filter Enable", &r.filter.enabledParam },
        { P::filterMixIndex, "Filter Mix", "Filter Mix", r.filter.getControlParameter (AutoFilterProcessor::mixIndex) },
        { P::filterFreqIndex, "Filter F", "Filter F", r.filter.getFreqParameter() },
        { P::filterResIndex, "Filter Res", "Filter Res", r.filter.getResParameter() },
    };

    for (const auto& row : rows)
    {
        auto* p = r.getControlParameter (row.index);
        EXPECT_EQ (p->getParameterID(), row.id) << row.index;
        EXPECT_EQ (p->getName(), row.name) << row.index;
        EXPECT_EQ (p->param, row.source->param) << row.index; // moving it moves the part's own
    }

    // the carrier: a 0 dB sine of one measure, its right channel inverted, also playable as a note
    const auto& freq = *r.carrier.freqParam->param;
    EXPECT_EQ (freq.units, "meas");
    EXPECT_EQ (freq.QIndex, (int) BeatQuantizations::Straight);
    EXPECT_FLOAT_EQ (freq.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (freq.beatProps.fullRange.start, 1.0f / 256.0f);
    EXPECT_FLOAT_EQ (freq.beatProps.fullRange.end, 2.0f);
    EXPECT_FLOAT_EQ (freq.beatProps.fullRange.skew, 0.3311368f);
    EXPECT_TRUE (freq.pitchProps.enabled);
    EXPECT_EQ (r.carrier.ampParam->param->units, "dB");
    EXPECT_FLOAT_EQ (real (r.carrier.ampParam), 0.0f);
    EXPECT_EQ (r.carrier.waveGen.getWaveType(), (int) WaveGenerator::sine);
    EXPECT_TRUE (r.carrier.waveGen.isStereo());
    EXPECT_FLOAT_EQ (r.carrier.waveGen.getBlepOvertoneDepth(), 8.0f);

    // the stages: off, no presets of their own, with the effect's own settings
    for (auto* stage : { (InternalPlugin*) &r.flanger, (InternalPlugin*) &r.chorus, (InternalPlugin*) &r.filter })
    {
        EXPECT_EQ (real (&stage->enabledParam), 0.0f) << stage->getName();
        EXPECT_FALSE (stage->loadsDefaultPreset) << stage->getName();
    }

    EXPECT_FLOAT_EQ (normalised (r, P::flangerMixIndex), 1.0f);
    EXPECT_NEAR (normalised (r, P::flangerFeedbackIndex), 0.2f, 1.0e-6f);
    EXPECT_NEAR (r.flanger.getControlParameter (FlangerProcessor::depthIndex)->getValue(), 0.03f, 1.0e-6f);
    EXPECT_FLOAT_EQ (real (r.flanger.getControlParameter (FlangerProcessor::spreadIndex)), 1.0f);
    EXPECT_EQ (r.flanger.getControlParameter (FlangerProcessor::freqIndex)->param->QIndex, (int) BeatQuantizations::Straight);
    EXPECT_FLOAT_EQ (normalised (r, P::filterMixIndex), 1.0f);
    EXPECT_FLOAT_EQ (real (r.filter.getResParameter()), 1.2f);
    EXPECT_FLOAT_EQ (real (r.chorus.getControlParameter (ChorusProcessor::stereoIndex)), 1.0f);
    EXPECT_NEAR (normalised (r, P::chorusDepthIndex), 0.66f, 1.0e-6f);
    EXPECT_EQ (r.scopeQueue.getTotalSize(), P::scopeQueueSize);

    // every part follows a play head, and a null one reaches only the chorus's LFO, which keeps its own
    gktest::TestPlayHead head;
    r.setPlayHead (&head);
    r.setPlayHead (nullptr);

    for (auto* part : { (juce::AudioProcessor*) &r, (juce::AudioProcessor*) &r.carrier, (juce::AudioProcessor*) &r.flanger,
                        (juce::AudioProcessor*) &r.flanger.lfo, (juce::AudioProcessor*) &r.chorus,
                        (juce::AudioProcessor*) &r.chorus.getLfo(), (juce::AudioProcessor*) &r.filter,
                        (juce::AudioProcessor*) &r.filter.lfo, (juce::AudioProcessor*) &r.filter.analyser })
        EXPECT_EQ (part->getPlayHead(), &head) << part->getName();
}

TEST_F (RingModProcessorTest, WithTheStagesOffTheOutputIsExactlyTheInputTimesAMeasureLongCarrier)
{
    // Two instances on the same transport render the same carrier: one multiplies ones, so its
    // output is the carrier itself, the other multiplies noise.
    playFromTheBar (*shared);
    auto carrierHost = makeNested<P> (rate, block);
    auto noiseHost = makeNested<P> (rate, block);
    auto& r = carrierHost->as<P>();

    const auto input = noise (2, 4 * block, 5, 0.8f);
    const auto carrier = run (*carrierHost, ones (2, 4 * block), block);
    const auto out = run (*noiseHost, input, block);

    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i) * carrier.getSample (c, i)) << c << " at " << i;

    // a sine starting at the bar, one cycle per measure, the right one inverted;
    // the level and pan ramps settle over the first block
    EXPECT_NEAR (r.carrier.waveGen.angleDelta * measure, juce::MathConstants<double>::twoPi, 1.0e-4);
    const float gain = r.carrier.waveGen.lastGainLeft;
    EXPECT_NEAR (gain, juce::Decibels::decibelsToGain (-3.0f), 1.0e-3f); // the oscillator's centre pan

    for (int i = block; i < carrier.getNumSamples(); ++i)
    {
        const auto expected = (float) (gain * std::sin (juce::MathConstants<double>::twoPi * (i + 1) / measure));
        ASSERT_NEAR (carrier.getSample (0, i), expected, 2.0e-4f) << i;
        ASSERT_EQ (carrier.getSample (1, i), -carrier.getSample (0, i)) << i;
    }

    // a mono block: only its one channel, modulated by the left carrier
    auto mono = noise (1, block, 6, 0.8f);
    const auto monoIn = mono;
    auto& second = noiseHost->as<P>();
    juce::MidiBuffer midi;
    second.processBlock (mono, midi);
    auto reference = ones (2, block);
    r.processBlock (reference, midi);

    for (int i = 0; i < block; ++i)
        ASSERT_EQ (mono.getSample (0, i), monoIn.getSample (0, i) * reference.getSample (0, i)) << i;
}

TEST_F (RingModProcessorTest, AStageAtMixZeroGivesItsInputOnceItsMixHasRamped)
{
    const struct { P::Stage stage; int mixIndex; } cases[] = {
        { P::flangerStage, P::flangerMixIndex }, { P::chorusStage, P::chorusMixIndex }, { P::filterStage, P::filterMixIndex }
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.stage);
        playFromTheBar (*shared);
        auto plainHost = makeNested<P> (rate, block);
        auto stagedHost = makeNested<P> (rate, block);
        auto& staged = stagedHost->as<P>();
        setStage (staged, row.stage, true);
        staged.getControlParameter (row.mixIndex)->setParamValue (100.0f);
        ASSERT_TRUE (gktest::settleNotices());

        const auto input = noise (2, 4 * block, 7, 0.5f);
        const auto wet = run (*stagedHost, input, block);
        const auto plain = run (*plainHost, input, block);
        float difference = 0.0f;

        for (int i = block; i < input.getNumSamples(); ++i)
            difference = juce::jmax (difference, std::abs (wet.getSample (0, i) - plain.getSample (0, i)));

        EXPECT_GT (difference, 1.0e-3f) << "the stage is heard";

        // one block ramps the mix to 0, after it the stage passes its input untouched
        staged.getControlParameter (row.mixIndex)->setParamValue (0.0f);
        ASSERT_TRUE (gktest::settleNotices());
        const auto later = noise (2, 3 * block, 8, 0.5f);
        const auto a = run (*stagedHost, later, block);
        const auto b = run (*plainHost, later, block);

        for (int i = block; i < later.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-6f) << c << " at " << i;
    }
}

TEST_F (RingModProcessorTest, TheScopeGetsEverySixteenthSumAcrossBlocksAndFillsUpWithoutTouchingTheAudio)
{
    playFromTheBar (*shared);
    auto host = makeNested<P> (rate, block);
    auto& r = host->as<P>();

    // With the stages off and ones in, the processed signal is the carrier: each scope value is
    // twice the output at its sample. Blocks of 100 carry the phase from block to block.
    const auto out = run (*host, ones (2, 10 * 100), 100);
    float values[P::scopeQueueSize] {};
    const int ready = r.scopeQueue.readFrom (values, P::scopeQueueSize);
    ASSERT_EQ (ready, (10 * 100 + 15) / 16);

    for (int k = 0; k < ready; ++k)
        ASSERT_EQ (values[k], 2.0f * out.getSample (0, 16 * k)) << k;

    EXPECT_EQ (r.getScopePhase(), 16 * ready - 1000);

    // Left unread, the queue fills to 511 and drops the rest; the audio is that of an instance
    // whose scope is read after every block.
    playFromTheBar (*shared);
    auto unread = makeNested<P> (rate, block);
    auto drained = makeNested<P> (rate, block);
    const auto input = noise (2, block, 9, 0.5f);

    for (int k = 0; k < 20; ++k)
    {
        const auto a = run (*unread, input, block);
        const auto b = run (*drained, input, block);
        drained->as<P>().scopeQueue.readFrom (values, P::scopeQueueSize);

        for (int i = 0; i < block; i += 7)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << k << " at " << i;
    }

    EXPECT_EQ (unread->as<P>().scopeQueue.getNumReady(), P::scopeQueueSize - 1);
    EXPECT_EQ (unread->as<P>().scopeQueue.readFrom (values, P::scopeQueueSize), P::scopeQueueSize - 1);
}

TEST_F (RingModProcessorTest, ABlockLongerThanPreparedRunsInPartsWithTheSameSound)
{
    playFromTheBar (*shared);
    auto longHost = makeNested<P> (rate, 128);
    auto shortHost = makeNested<P> (rate, 128);

    for (auto* host : { longHost.get(), shortHost.get() })
    {
        setStage (host->as<P>(), P::flangerStage, true);
        setStage (host->as<P>(), P::chorusStage, true);
        setStage (host->as<P>(), P::filterStage, true);
    }

    ASSERT_TRUE (gktest::settleNotices());
    const auto input = noise (2, 3000, 10, 0.5f);

    // the same 3000 samples as one block (in parts of 128 inside) and in blocks of 128
    auto one = input;
    juce::MidiBuffer midi;
    longHost->process (one, midi);
    const auto parts = run (*shortHost, input, 128);

    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (one.getSample (c, i), parts.getSample (c, i), 1.0e-5f) << c << " at " << i;
}

TEST_F (RingModProcessorTest, TheSceneHoldsThePartsInOrderAndARestoreReopensTheStageRates)
{
    P r;
    juce::ValueTree scene ("scene");
    r.saveScene (scene);
    ASSERT_EQ (scene.getNumChildren(), 4);
    const char* order[] = { "AutoFilter", "Chorus", "Flanger", "LFO" };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (scene.getChild (i).getType().toString(), order[i]) << i;

    // A state with narrowed stage rates, a square carrier, the stages' LFOs marked by their
    // waves and the chorus on...
    auto saved = makeNested<P> (rate, block);
    auto& a = saved->as<P>();
    a.carrier.waveGen.setWaveType (WaveGenerator::square);
    a.flanger.lfo.waveGen.setWaveType (WaveGenerator::square);
    a.chorus.getLfo().waveGen.setWaveType (WaveGenerator::square);
    setStage (a, P::chorusStage, true);

    for (const int index : { (int) P::flangerFreqIndex, (int) P::chorusFreqIndex })
    {
        auto* p = a.getControlParameter (index);
        const auto full = p->param->getActiveProps().fullRange;
        p->setRange (full.start, full.start + (full.end - full.start) * 0.25f);
        ASSERT_NE (p->param->getActiveProps().currentRange.end, full.end);
    }

    ASSERT_TRUE (gktest::settleNotices());
    const auto state = saved->saveState();

    // ...comes back with its parts, the rates wide open again.
    auto restored = makeNested<P> (rate, block);
    auto& b = restored->as<P>();
    ASSERT_TRUE (restored->restoreState (state));
    ASSERT_TRUE (restored->waitUntilIdle());

    const auto isOpen = [&b] (int index)
    {
        const auto& props = b.getControlParameter (index)->param->getActiveProps();
        return props.currentRange.start == props.fullRange.start && props.currentRange.end == props.fullRange.end;
    };

    // The parts load on their own workers after the effect's, and the stages' LFOs (which own
    // the rates and write their ranges last) on theirs after the stages': the test waits until
    // every one of them has applied its state, which a waveform set at the end of a load shows.
    std::vector<InternalPlugin*> loaders { &b.carrier, &b.flanger, &b.chorus, &b.filter, &b.flanger.lfo, &b.chorus.getLfo() };
    const auto allLoaded = [&b, &loaders]
    {
        for (auto* part : loaders)
            if (part->isLoading())
                return false;

        const int square = (int) WaveGenerator::square;
        return b.carrier.waveGen.getWaveType() == square && b.flanger.lfo.waveGen.getWaveType() == square
               && b.chorus.getLfo().waveGen.getWaveType() == square;
    };

    ASSERT_TRUE (gktest::pumpUntil (allLoaded, 20000));

    EXPECT_EQ (b.carrier.waveGen.getWaveType(), (int) WaveGenerator::square);
    EXPECT_NE (real (&b.chorus.enabledParam), 0.0f);
    EXPECT_EQ (real (&b.flanger.enabledParam), 0.0f);

    EXPECT_TRUE (isOpen (P::flangerFreqIndex));
    EXPECT_TRUE (isOpen (P::chorusFreqIndex));
}
