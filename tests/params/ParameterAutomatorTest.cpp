/*
 * Checks how a ParameterAutomator turns its settings and the shared transport into movement of the
 * parameter that owns it. Storing a rate, phase or skew reaches the oscillator at once, while a
 * transport change waits for a step with a new tempo or for updateOscillatorRate. Each step reads
 * the wave, places it around baseValue by the depth, maps that position through the parameter's
 * active range and grid, and stores the result. Tempo, time signature and sample rate live in
 * shared data, so a test that changes them affects whatever runs next unless they are put back.
 */
#include "params/ParameterAutomator.h"
#include "params/ParameterReferencer.h"

#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    class ParameterAutomatorTest : public gktest::ParamTestFixture
    {
    protected:
        // Puts the shared transport and sample rate back to 120 BPM, 4/4 and 44100. GoogleTest
        // destroys the fixture even after a failed ASSERT, so the next test starts from known
        // values.
        ~ParameterAutomatorTest() override
        {
            shared->playHead.edit ([&] (auto& p) { p.setBpm (120.0); });
            shared->playHead.edit ([&] (auto& p) { p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 }); });
            shared->deviceSetup.sampleRate = 44100.0;
        }

        // An empty signature stands for a host that reports none. Automators are not told of the
        // edit.
        void setTransport (double bpm, juce::Optional<juce::AudioPlayHead::TimeSignature> signature)
        {
            shared->playHead.edit ([&] (auto& p) { p.setBpm (bpm); });
            shared->playHead.edit ([&] (auto& p) { p.setTimeSignature (signature); });
        }
    };

    // A ChangeBroadcaster delivers sendChangeMessage later, on the message thread, and merges
    // pending messages, so the count moves only once messages have been pumped.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };

    constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

//==============================================================================
TEST_F (ParameterAutomatorTest, StartsWithItsFourSettings)
{
    MidiParam p ("Cut", { 0.0f, 200.0f });
    // 50 in a range of 0 to 200 is position 0.25, which the automator takes as its base when it is
    // made.
    p.setParamValue (50.0f);
    ParameterAutomator a (&p);

    EXPECT_EQ (a.owner, &p);
    EXPECT_FLOAT_EQ (a.baseValue.load(), 0.25f);
    EXPECT_FALSE (a.automating.load());
    EXPECT_EQ (a.lfo.getWaveType(), WaveGenerator::sine);

    EXPECT_EQ (a.depth->getValue(), 50.0f);
    EXPECT_EQ (a.depth->units, "%");
    EXPECT_EQ (a.depth->unQProps.fullRange.end, 100.0f);

    EXPECT_EQ (a.rate->getValue(), 1.0f);
    EXPECT_EQ (a.rate->units, "meas");
    EXPECT_EQ (a.rate->unQProps.units, "Hz");
    EXPECT_EQ (a.rate->QIndex, BeatQuantizations::Common);
    EXPECT_EQ (a.rate->unQProps.fullRange.end, 1.0f);
    EXPECT_EQ (a.rate->unQProps.currentRange.start, 0.1f);
    EXPECT_EQ (a.rate->unQProps.currentRange.end, 10.0f);
    EXPECT_FLOAT_EQ (a.rate->beatProps.fullRange.start, 1.0f / 64.0f);
    EXPECT_NEAR (a.rate->beatProps.fullRange.convertFrom0to1 (0.5f), 0.5f, 1.0e-5f); // half a measure mid-travel

    EXPECT_EQ (a.skew->getValue(), 0.0f);
    EXPECT_EQ (a.skew->unQProps.fullRange.start, -100.0f);
    EXPECT_EQ (a.phase->unQProps.fullRange.end, 180.0f);
    EXPECT_EQ (a.phase->units, juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));

    // The rate was heard at construction: one cycle per bar at 120 BPM in 4/4.
    EXPECT_FLOAT_EQ (a.lfo.angleDelta, twoPi * 0.5f / 44100.0f);
}

TEST_F (ParameterAutomatorTest, OneCycleLastsRateMeasuresOfTheSharedMeter)
{
    struct Case
    {
        double bpm;
        bool hasSignature;
        int numerator;
        float measures;
        double expectedHz;
    };

    // The expected frequency is bpm / 60 / beats per bar / measures. For 90 BPM in 3/4 a bar lasts
    // 2 s, so half a measure lasts 1 s and gives 1 Hz. A rate of 0 measures must still give a
    // finite, slow frequency instead of dividing by zero.
    const Case cases[] = {
        { 120.0, true, 4, 1.0f, 0.5 },
        { 90.0, true, 3, 0.5f, 1.0 },
        { 0.0, false, 0, 1.0f, 0.5 },       // no tempo: 120; no signature: 240 per bar
        { 120.0, true, 0, 2.0f, 0.25 },     // a zero numerator counts as no signature
        { 120.0, true, 4, 0.0f, 1.0 / 256.0 },
    };

    MidiParam p ("Cut", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();
    // Two different factors, so that the checks below can tell the increments apart: the tone
    // ratio scales angleDelta and the master offset scales masterAngleDelta.
    a.lfo.setMasterPitchOffset (2.0f);
    a.lfo.setToneRatio (3.0f);

    for (const auto& c : cases)
    {
        juce::Optional<juce::AudioPlayHead::TimeSignature> signature;

        if (c.hasSignature)
            signature = juce::AudioPlayHead::TimeSignature { c.numerator, 4 };

        setTransport (c.bpm, signature);
        a.rate->setStoredValue (c.measures);
        // Needed because the transport edit does not notify, and because storing a rate equal to
        // the present one, as in the first case, is silent.
        a.updateOscillatorRate();

        const auto omega = (float) (juce::MathConstants<double>::twoPi * c.expectedHz / 44100.0);
        EXPECT_DOUBLE_EQ (a.getCycleFrequency(), c.expectedHz) << c.bpm << " " << c.measures;
        EXPECT_FLOAT_EQ (a.lfo.angleDelta, omega * 3.0f);
        EXPECT_FLOAT_EQ (a.lfo.masterAngleDelta, omega * 2.0f);
    }

    // Without a sample rate the increments are left alone.
    shared->deviceSetup.sampleRate = 0.0;
    const float before = a.lfo.angleDelta;
    // This store triggers the recalculation that has to be skipped while the sample rate is 0.
    a.rate->setStoredValue (0.25f);
    EXPECT_EQ (a.lfo.angleDelta, before);
}

TEST_F (ParameterAutomatorTest, PhaseRampsOverFiftyMillisecondsAndSkewWarps)
{
    MidiParam p ("Cut", { 0.0f, 1.0f });
    shared->deviceSetup.sampleRate = 48000.0;
    auto& a = p.getOrCreateAutomator();

    a.phase->setStoredValue (90.0f);
    // 0.05 s at 48000 Hz is 2400 samples, so skipping half of them leaves the ramp at half of the
    // 90 degree target, pi / 4.
    const int rampLength = (int) (0.05 * 48000.0);
    EXPECT_FLOAT_EQ (a.lfo.getPhaseAngleTarget(), juce::MathConstants<float>::halfPi);
    EXPECT_EQ (a.lfo.sampleRate, 48000.0f);

    a.lfo.followPhaseTarget(); // the audio side's step takes the target into the ramp

    a.lfo.phaseAngle.skip (rampLength / 2);
    EXPECT_NEAR (a.lfo.phaseAngle.getCurrentValue(), juce::MathConstants<float>::halfPi / 2.0f, 1.0e-4f);
    a.lfo.phaseAngle.skip (rampLength / 2);
    EXPECT_FALSE (a.lfo.phaseAngle.isSmoothing());

    // The setting is a percentage, while the oscillator takes -1 to 1.
    a.skew->setStoredValue (-100.0f);
    EXPECT_EQ (a.lfo.getSkew(), -1.0f);
}

TEST_F (ParameterAutomatorTest, SwitchingTellsOnceAndOffLeavesTheParameter)
{
    MidiParam p ("Cut", { 0.0f, 100.0f });
    auto& a = p.getOrCreateAutomator();
    ChangeCounter counter;
    a.addChangeListener (&counter);

    a.setAutomating (true);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return counter.calls > 0; }));
    // Repeating the present state must not send another message.
    a.setAutomating (true);
    ASSERT_TRUE (gktest::settleNotices()); // a second message would have come by now
    EXPECT_EQ (counter.calls, 1);
    EXPECT_GT (a.timeStamp, 0);
    EXPECT_TRUE (p.isAutomating());

    a.lfo.setWaveType (WaveGenerator::square);
    a.step (64, 120.0);
    const float automated = p.param->getValue();

    // Switching off keeps the last automated value; the parameter does not return to its base.
    a.setAutomating (false);
    EXPECT_EQ (p.param->getValue(), automated);
    EXPECT_FALSE (p.isAutomating());
    a.removeChangeListener (&counter);
}

//==============================================================================
TEST_F (ParameterAutomatorTest, PositionIsBasePlusHalfTheDepthTimesTheWave)
{
    struct Case
    {
        float base, depth, wave, expected;
    };

    // The result is base + depth / 100 / 2 x wave, limited to 0 to 1. The fourth case gives 0.2 +
    // 0.25 x -0.4 = 0.1; the second would reach 1.3 and stops at 1.
    const Case cases[] = {
        { 0.5f, 50.0f, 1.0f, 0.75f },
        { 0.8f, 100.0f, 1.0f, 1.0f },   // limited
        { 0.5f, 100.0f, -1.0f, 0.0f },
        { 0.2f, 50.0f, -0.4f, 0.1f },
        { 0.3f, 0.0f, 1.0f, 0.3f },
    };

    MidiParam p ("Cut", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();

    for (const auto& c : cases)
    {
        a.baseValue = c.base;
        a.depth->setStoredValue (c.depth);
        EXPECT_FLOAT_EQ (a.getTargetPosition (c.wave), c.expected) << c.base << " " << c.depth << " " << c.wave;
    }
}

TEST_F (ParameterAutomatorTest, StepStoresThroughTheCurrentRangeAndGrid)
{
    struct Case
    {
        const char* what;
        float currentLo, currentHi, fullSkew;
        int beatKind;
        float expected;
    };

    // A square wave reads +1 in its first half cycle: position 0.5 + 0.5 x 1 / 2 = 0.75.
    const Case cases[] = {
        { "full range",    0.0f, 100.0f, 1.0f, 0, 75.0f },
        { "current range", 20.0f, 60.0f, 1.0f, 0, 50.0f },
        { "skewed range",  0.0f, 100.0f, 0.5f, 0, 56.25f },
        { "beat grid",     0.0f, 4.0f,   1.0f, BeatQuantizations::Straight, 4.0f }, // 3 -> 4
    };

    for (const auto& c : cases)
    {
        MidiParam p ("Cut", { 0.0f, 100.0f, 0.0f, c.fullSkew });

        if (c.beatKind != 0)
        {
            p.setQProps (ParameterValueObject::beat, { 0.0f, 4.0f }, 0);
            p.param->setBeatQuant ((BeatQuantizations::Beat) c.beatKind);
        }

        // Done after the beat grid is chosen, because the active properties depend on the quantise
        // type. Position 0.75 in 20 to 60 gives 50. The current range is given just its ends, so
        // the skew has to come from the range the parameter was made with: with skew 0.5, 0.75
        // squared is 0.5625, or 56.25.
        p.param->getActiveProps().currentRange = { c.currentLo, c.currentHi };

        auto& a = p.getOrCreateAutomator();
        a.baseValue = 0.5f;
        a.lfo.setWaveType (WaveGenerator::square);
        a.setAutomating (true);

        const float angleBefore = a.lfo.angle;
        // True means a new value was stored. 512 samples turn the angle by about 0.036 radians,
        // well inside the first half of the square wave, so the next step finds the same value and
        // returns false.
        EXPECT_TRUE (a.step (512, 120.0)) << c.what;
        EXPECT_NEAR (p.param->getValue(), c.expected, 1.0e-3f) << c.what;
        EXPECT_NEAR (a.lfo.angle, angleBefore + 512.0f * a.lfo.angleDelta, 1.0e-5f) << c.what;

        EXPECT_FALSE (a.step (1, 120.0)) << c.what; // same value: nothing stored
    }
}

TEST_F (ParameterAutomatorTest, PlayHeadTempoChangeRecomputesTheRate)
{
    MidiParam p ("Cut", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();
    a.setAutomating (true);

    setTransport (60.0, juce::AudioPlayHead::TimeSignature { 4, 4 });
    EXPECT_FLOAT_EQ (a.lfo.angleDelta, twoPi * 0.5f / 44100.0f); // not yet followed

    // The tempo passed in differs from lastTempo, so the rate is worked out again: a 4/4 bar at 60
    // BPM lasts 4 s, which is 0.25 Hz.
    a.step (16, 60.0);
    EXPECT_EQ (a.lastTempo, 60.0);
    EXPECT_FLOAT_EQ (a.lfo.angleDelta, twoPi * 0.25f / 44100.0f);

    setTransport (240.0, juce::AudioPlayHead::TimeSignature { 4, 4 });
    // The shared play head now says 240, but step compares the tempo it is handed, and that is
    // still 60.
    a.step (16, 60.0); // the play head's tempo did not change
    EXPECT_FLOAT_EQ (a.lfo.angleDelta, twoPi * 0.25f / 44100.0f);

    // Off, nothing moves.
    a.setAutomating (false);
    EXPECT_FALSE (a.step (16, 90.0));
    EXPECT_EQ (a.lastTempo, 60.0);
}

TEST_F (ParameterAutomatorTest, SceneKeepsTheSkewPercentageBesideTheOscillatorKeys)
{
    MidiParam p ("Cut", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();
    a.setAutomating (true);
    a.lfo.setWaveType (WaveGenerator::triangle);
    a.skew->setStoredValue (-40.0f);
    a.phase->setStoredValue (45.0f);

    juce::ValueTree child ("Automator");
    a.saveScene (child);
    EXPECT_EQ (child.getPropertyName (3).toString(), "skew");
    // The scene holds the percentage as set, not the oscillator's -0.4; loading has to convert it
    // again.
    EXPECT_DOUBLE_EQ ((double) child["skew"], -40.0);
    EXPECT_EQ ((int) child["waveType"], WaveGenerator::triangle);

    MidiParam q ("Cut", { 0.0f, 1.0f });
    auto& b = q.getOrCreateAutomator();
    // Loading must also pass skew and phase on to the oscillator: 45 degrees arrives as pi / 4.
    b.loadScene (child);

    EXPECT_TRUE (b.automating.load());
    EXPECT_EQ (b.lfo.getWaveType(), WaveGenerator::triangle);
    EXPECT_FLOAT_EQ (b.skew->getValue(), -40.0f);
    EXPECT_FLOAT_EQ (b.lfo.getSkew(), -0.4f);
    EXPECT_FLOAT_EQ (b.lfo.getPhaseAngleTarget(), juce::MathConstants<float>::pi / 4.0f);
    EXPECT_TRUE (b.lfo.isHardSync());
}
