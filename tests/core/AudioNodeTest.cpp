/*
 * Pins down the arithmetic of a mixer strip: parameter ranges, pan and volume gains, ramps,
 * meters, mixing into a target and scene recall. calculateCurrentVolume() turns the parameters
 * into gain targets and takes the ramp length from the shared device sample rate;
 * applyCurrentVolumeTo() then moves the current gains towards those targets over the samples it is
 * given, so the two are called in that order. Gains and meters keep their state between calls, and
 * several expectations depend on the calls before them.
 */
#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include "ui/Style.h"

#include "support/MessagePump.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    class AudioNodeTest : public ::testing::Test
    {
    protected:
        ~AudioNodeTest() override
        {
            // Handles messages still queued while the shared data exists. The device settings are
            // then put back because the shared object can outlive this fixture, and tests set its
            // rate to 48000 or 0.
            gktest::pumpQueuedMessages();
            shared->deviceSetup.sampleRate = 44100.0;
            shared->deviceSetup.bufferSize = 512;
        }

        /** A buffer of the given channels and length, every sample v. */
        static juce::AudioBuffer<float> constant (int channels, int n, float v)
        {
            juce::AudioBuffer<float> b (channels, n);

            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), v, n);

            return b;
        }

        /** Sets a real value without notifications (the strip reads the value holders). */
        static void set (MidiParam& p, float real)
        {
            // The value is in the parameter's own unit, such as -12 for decibels, not a position
            // from 0 to 1.
            p.param->setStoredValue (real);
        }

        /** Settles the ramps on the current targets. */
        static void settle (AudioNode& node)
        {
            // 4096 samples are far more than the longest ramp used here, 480 samples at 48 kHz, so
            // one pass brings the gains to their targets.
            node.calculateCurrentVolume();
            auto b = constant (2, 4096, 1.0f);
            node.applyCurrentVolumeTo (b);
        }

        // Declared before the shared data, so the temporary root is in place when that is first
        // created and is removed after it is released.
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
    };
} // namespace

//==============================================================================
TEST_F (AudioNodeTest, ParametersHaveTheirRangesDefaultsAndLooks)
{
    AudioNode node;

    EXPECT_EQ (node.volume.getNormalisableRange().start, -80.0f);
    EXPECT_EQ (node.volume.getNormalisableRange().end, 6.0f);
    EXPECT_EQ (node.volume.getNormalisableRange().skew, 4.0f);
    // This is the real value, 0 dB. getDefaultValue() below is a normalised position and has to be
    // converted before it can be compared with decibels.
    EXPECT_EQ (node.volume.param->getValue(), 0.0f);
    EXPECT_EQ (node.volume.getLabel(), "dB");
    // the host's reset gives back 0 dB (the true normalised position, not 80/86)
    EXPECT_NEAR (node.volume.convertFrom0to1 (node.volume.getDefaultValue()), 0.0f, 1.0e-4f);

    EXPECT_EQ (node.pan.getNormalisableRange().start, -100.0f);
    EXPECT_EQ (node.pan.getNormalisableRange().end, 100.0f);
    // Pan 0 lies in the middle of its range: (0 + 100) / 200 = 0.5.
    EXPECT_FLOAT_EQ (node.pan.getDefaultValue(), 0.5f);

    EXPECT_EQ (node.solo.getName(), "S");
    EXPECT_EQ (node.solo.getId().toString(), "Solo");
    EXPECT_EQ (node.solo.getTriggerMode(), 1);
    EXPECT_EQ (node.solo.param->colour, juce::LookAndFeel::getDefaultLookAndFeel().findColour (lightBlueColourId));

    EXPECT_EQ (node.mute.getTriggerMode(), 1);
    EXPECT_EQ (node.mute.param->colour, juce::LookAndFeel::getDefaultLookAndFeel().findColour (yellowColourId));
    EXPECT_FALSE (node.mute.param->icon.isEmpty());
}

// Only differences are compared, since strips made earlier in the same process have already used
// up numbers.
TEST_F (AudioNodeTest, NodeNumbersCountUpPerStrip)
{
    AudioNode a, b, c;
    EXPECT_EQ (b.nodeNumber, a.nodeNumber + 1);
    EXPECT_EQ (c.nodeNumber, a.nodeNumber + 2);
}

TEST_F (AudioNodeTest, PanLawGivesMinusThreeDecibelsAtTheCentreAndSilenceOnTheFarSide)
{
    struct Case { float pan, left, right; };

    // The centre gain is 10^(-3/20), about 0.70795. A hard pan brings the near side to 0.99652,
    // not quite 1, and the far side to exactly 0.
    const Case cases[] = {
        { 0.0f,    0.70795f, 0.70795f },
        { -100.0f, 0.99652f, 0.0f },
        { 100.0f,  0.0f,     0.99652f },
    };

    for (const auto& c : cases)
    {
        AudioNode node;
        set (node.pan, c.pan);
        node.calculateCurrentVolume();

        // The targets are set by the calculation alone, so no audio has to pass before they are
        // read.
        EXPECT_NEAR (node.leftGain.target, c.left, 1.0e-5f) << "pan " << c.pan;
        EXPECT_NEAR (node.rightGain.target, c.right, 1.0e-5f) << "pan " << c.pan;
    }
}

TEST_F (AudioNodeTest, VolumeBottomIsATenThousandthAndAMissingValueHolderIsUnity)
{
    AudioNode node;
    // -80 dB is 10^(-80/20) = 0.0001, multiplied by the centre pan gain. The bottom of the range
    // is therefore very quiet but not a true zero.
    set (node.volume, -80.0f);
    node.calculateCurrentVolume();
    EXPECT_NEAR (node.leftGain.target, 0.0001f * 0.70795f, 1.0e-8f);

    // With no value holder the volume counts as a factor of 1, leaving only the centre pan gain.
    node.volume.setParam (nullptr);
    node.calculateCurrentVolume();
    EXPECT_NEAR (node.leftGain.target, 0.70795f, 1.0e-5f);
}

TEST_F (AudioNodeTest, RampsLastTenMillisecondsAndContinueAcrossShortBlocks)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        shared->deviceSetup.sampleRate = rate;
        // Ten milliseconds: 0.01 * 44100 = 441 and 0.01 * 48000 = 480 samples.
        const int ramp = rate == 44100.0 ? 441 : 480;

        AudioNode node;
        // Ends the ramp of a new strip first, so the mute below starts from a known gain.
        settle (node);
        ASSERT_NEAR (node.leftGain.current, 0.70795f, 1.0e-5f);

        set (node.mute, 1.0f);
        node.calculateCurrentVolume();
        EXPECT_EQ (node.leftGain.rampLength, ramp);

        // a block of a quarter of the ramp reaches a quarter of the way, linearly
        auto b = constant (2, ramp / 4, 1.0f);
        node.applyCurrentVolumeTo (b);
        // At 44.1 kHz the integer quarter is 110 of 441 samples, so the gain ends at 0.70795 * (1
        // - 110/441), about 0.531. Using the rounded count here keeps the expectation exact.
        const float expectedEnd = 0.70795f * (1.0f - (float) (ramp / 4) / (float) ramp);
        EXPECT_NEAR (b.getSample (0, 0), 0.70795f, 1.0e-5f);
        EXPECT_NEAR (node.leftGain.current, expectedEnd, 1.0e-5f);

        // the next block goes on from there and ends the ramp at 0
        auto rest = constant (2, ramp, 1.0f);
        node.applyCurrentVolumeTo (rest);
        // The first sample continues where the last block stopped, so there is no step at the
        // boundary. This block is longer than the three quarters of the ramp left, so the ramp
        // ends inside it, at exactly 0.
        EXPECT_NEAR (rest.getSample (0, 0), expectedEnd, 1.0e-5f);
        EXPECT_EQ (node.leftGain.current, 0.0f);

        auto after = constant (2, 64, 1.0f);
        node.applyCurrentVolumeTo (after);
        EXPECT_EQ (after.getMagnitude (0, 64), 0.0f);

        // unmuting ramps back to the pan x volume gains
        set (node.mute, 0.0f);
        settle (node);
        EXPECT_NEAR (node.rightGain.current, 0.70795f, 1.0e-5f);
    }
}

TEST_F (AudioNodeTest, NoGainIsAppliedWithoutASampleRate)
{
    // Without a rate there is no ramp length, and the block passes untouched: the sample stays 0.5
    // instead of becoming 0.5 * 0.70795, about 0.354.
    shared->deviceSetup.sampleRate = 0.0;
    AudioNode node;
    node.calculateCurrentVolume();

    auto b = constant (2, 64, 0.5f);
    node.applyCurrentVolumeTo (b);
    EXPECT_EQ (b.getSample (0, 63), 0.5f);
}

TEST_F (AudioNodeTest, OutputMetersRiseAtOnceAndDecayByTheirLaws)
{
    AudioNode node;
    // The strip's own work buffer, which calculateOutputLevels() reads.
    auto& work = node.audioBuffer;

    juce::FloatVectorOperations::fill (work.getWritePointer (0), 0.5f, work.getNumSamples());
    node.calculateOutputLevels();

    // jump to the new maximum, then one step of decay towards the same value: stays there
    EXPECT_NEAR (node.outputRMS[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (node.outputPeak[0], 0.5f, 1.0e-6f);

    // Silence shows the two decay factors: the RMS falls to 0.5 * 0.96 = 0.48, the peak faster to
    // 0.5 * 0.8 = 0.4.
    work.clear();
    node.calculateOutputLevels();
    EXPECT_NEAR (node.outputRMS[0], 0.5f * 0.96f, 1.0e-6f);
    EXPECT_NEAR (node.outputPeak[0], 0.5f * 0.8f, 1.0e-6f);

    // After these steps plain decay would leave the RMS near 1.7e-36, which a float can still
    // hold. The exact 0 below therefore needs very small values to be cut off.
    for (int i = 0; i < 2000; ++i)
        node.calculateOutputLevels();

    EXPECT_EQ (node.outputRMS[0], 0.0f);
    EXPECT_EQ (node.outputPeak[0], 0.0f);

    // another buffer: 0.95 / 0.05 for both
    auto b = constant (2, 100, 0.8f);
    // The first call raises the meter to 0.8, and the second, on silence, lowers it to 0.8 * 0.95
    // = 0.76.
    node.calculateOutputLevelsFrom (&b);
    b.clear();
    node.calculateOutputLevelsFrom (&b);
    EXPECT_NEAR (node.outputRMS[1], 0.8f * 0.95f, 1.0e-6f);
    EXPECT_NEAR (node.outputPeak[1], 0.8f * 0.95f, 1.0e-6f);
}

// The meters read a block's RMS and peak whatever its length and wherever it starts (a view into a
// larger buffer need not be aligned): as a serial double sum gives them, to a float's precision.
TEST_F (AudioNodeTest, MetersReadTheRmsAndPeakOfAnyLengthAndStart)
{
    // A fixed seed makes every run use the same samples. They lie between -0.4 and 0.4, so the
    // meters' clamp at 1 never takes part.
    juce::Random random (5);
    juce::AudioBuffer<float> source (1, 1100);

    for (int i = 0; i < source.getNumSamples(); ++i)
        source.setSample (0, i, (random.nextFloat() - 0.5f) * 0.8f);

    for (const int start : { 0, 1, 3 })
    {
        // The lengths lie on and beside multiples of 16, 64 and 512, where a vectorised loop hands
        // over to its remainder. The largest start and length, 3 + 1000, fit in the source's 1100
        // samples.
        for (const int n : { 1, 15, 16, 17, 63, 64, 65, 100, 511, 512, 1000 })
        {
            SCOPED_TRACE (std::to_string (n) + " samples from " + std::to_string (start));
            auto* data = source.getArrayOfWritePointers();
            // The view points into the source without copying, so its first sample really sits at
            // the chosen offset.
            juce::AudioBuffer<float> view (data, 1, start, n);

            double sum = 0.0;
            float peak = 0.0f;

            for (int i = 0; i < n; ++i)
            {
                sum += (double) view.getSample (0, i) * view.getSample (0, i);
                peak = juce::jmax (peak, std::abs (view.getSample (0, i)));
            }

            // From silence a meter jumps to its first reading.
            AudioNode node;
            node.calculateOutputLevelsFrom (&view);
            // The RMS gets a tolerance because the order of a floating-point sum affects its last
            // digits. A maximum does not depend on order, so the peak must match exactly.
            EXPECT_NEAR (node.outputRMS[0], (float) std::sqrt (sum / n), 1.0e-6f);
            EXPECT_EQ (node.outputPeak[0], peak);
        }
    }
}

TEST_F (AudioNodeTest, MetersGrowToTheChannelCountAndClampToOne)
{
    AudioNode node;
    // The peak goes by magnitude, so -3 reads as 3 before it is limited to 1. Channel 3 is checked
    // because it exists only if the meters grew to four channels.
    auto b = constant (4, 32, -3.0f);
    node.calculateOutputLevelsFrom (&b);

    ASSERT_EQ (node.outputRMS.size(), 4);
    EXPECT_NEAR (node.outputRMS[3], 1.0f, 1.0e-6f);
    EXPECT_NEAR (node.outputPeak[3], 1.0f, 1.0e-6f);
}

TEST_F (AudioNodeTest, AddingIntoAClearedTargetCopiesAndAMonoTargetGetsBothSides)
{
    AudioNode node;
    node.audioBuffer.setSize (2, 16);
    juce::FloatVectorOperations::fill (node.audioBuffer.getWritePointer (0), 1.0f, 16);
    juce::FloatVectorOperations::fill (node.audioBuffer.getWritePointer (1), 2.0f, 16);

    juce::AudioBuffer<float> stereo (2, 16);
    stereo.clear();
    node.addAudioTo (stereo);
    // A buffer still marked as cleared is treated as silent by later JUCE calls, so adding audio
    // has to drop the mark.
    EXPECT_FALSE (stereo.hasBeenCleared());
    EXPECT_EQ (stereo.getSample (0, 5), 1.0f);
    EXPECT_EQ (stereo.getSample (1, 5), 2.0f);

    // The second call adds to what is there: 2 + 2 = 4 on the right.
    node.addAudioTo (stereo);
    EXPECT_EQ (stereo.getSample (1, 15), 4.0f);

    auto mono = constant (1, 16, 0.5f);
    node.addAudioTo (mono);
    // Both sides are summed into the one channel at full level, without halving: 0.5 + 1 + 2 =
    // 3.5.
    EXPECT_EQ (mono.getSample (0, 0), 3.5f);
}

// Saving goes through each parameter and loading through the strip, so the test also shows that
// loadScene() finds the entries the parameters write. Volume and pan are set away from their
// default of 0, so a restore that did nothing would be noticed.
TEST_F (AudioNodeTest, SceneRestoresTheFourParameters)
{
    AudioNode source;
    set (source.volume, -12.0f);
    set (source.pan, 40.0f);
    set (source.mute, 1.0f);
    set (source.solo, 1.0f);

    juce::ValueTree scene ("Plugin");

    for (auto* p : { &source.volume, &source.pan, &source.mute, &source.solo })
        p->saveScene (scene);

    AudioNode target;
    target.loadScene (scene);

    EXPECT_FLOAT_EQ (target.volume.param->getValue(), -12.0f);
    EXPECT_FLOAT_EQ (target.pan.param->getValue(), 40.0f);
    EXPECT_EQ (target.mute.param->getValue(), 1.0f);
    EXPECT_EQ (target.solo.param->getValue(), 1.0f);
}
