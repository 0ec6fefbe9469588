#include "effects/distortion/Gater.h"
#include "effects/distortion/GaterMachineUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/FindChild.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    /** A Chance Gate from the factory at 48 kHz, transport at 120 BPM in 4/4 (a sixteenth is 6000
        samples), a steady 0.5 on both channels as input. */
    class GaterFixture : public gktest::DynamicsFixture
    {
    protected:
        std::unique_ptr<gktest::ProcessorTestHost> makeGate (double startPpq, float chance)
        {
            auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (chanceGateType)));
            EXPECT_TRUE (host->waitUntilIdle());
            host->prepare (48000.0, 480);
            host->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, startPpq, true));

            auto& gate = host->as<GaterProcessor>();
            gate.sequencer.setRandomSeed (3);

            for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
                gate.sequencer.setProbability (i, chance);

            return host;
        }

        static juce::AudioBuffer<float> steady (int numSamples)
        {
            juce::AudioBuffer<float> b (2, numSamples);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, numSamples);

            return b;
        }

        /** The open gate's level: the input through the top-level frame's own strip (its pan law). */
        static float openLevel()
        {
            return 0.5f * AudioNode::getLeftPanGain (0.5f);
        }

        static float peakIn (const juce::AudioBuffer<float>& b, int start, int length)
        {
            return juce::jmax (b.getMagnitude (0, start, length), b.getMagnitude (1, start, length));
        }
    };

    using GaterProcessorTest = GaterFixture;
} // namespace

TEST (GaterProcessor, StepIsTheSixteenthWithinAFourBeatBar)
{
    struct Case { double ppq; int step; };

    for (const auto& c : { Case { 0.0, 0 }, { 0.249, 0 }, { 0.25, 1 }, { 3.99, 15 }, { 4.0, 0 }, { 5.3, 5 },
                           { 1000.0, 0 }, { 1.0e12, 0 }, { -0.1, -1 }, { -0.25, -1 }, { -0.26, -2 }, { -4.0, 0 }, { -4.1, -1 } })
        EXPECT_EQ (GaterProcessor::stepAt (c.ppq), c.step) << c.ppq;

    EXPECT_EQ (GaterProcessor::stepAt (std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST_F (GaterProcessorTest, BuiltAsTheChanceGateWithTheEnvelopeTimes)
{
    auto host = makeGate (0.0, 0.0f);
    auto& gate = host->as<GaterProcessor>();

    EXPECT_EQ (gate.getName(), "Chance Gate");
    EXPECT_EQ (gate.pluginType, chanceGateType);
    ASSERT_EQ (gate.params.size(), GaterProcessor::numParameters);
    EXPECT_EQ (gate.params[0]->getName (30), "Attack");
    EXPECT_EQ (gate.params[1]->getName (30), "Release");
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*gate.params[0]), 0.1f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*gate.params[1]), 50.0f);
    EXPECT_FALSE (gate.envelope.decayEnabled);
    EXPECT_FLOAT_EQ (gate.mixParam.getValue(), 1.0f);

    // the knobs share the envelope's values
    gate.params[1]->setParamValue (200.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (gate.envelope.release), 200.0f);
}

TEST_F (GaterProcessorTest, OpenGatePlaysAtUnityWithoutDipsAndClosedGateIsSilent)
{
    auto open = makeGate (0.0, 1.0f);
    const auto played = run (*open, steady (48000), 480);

    // the first block ramps in from silence; after it the gate stays at exactly the input
    for (int c = 0; c < 2; ++c)
        for (int i = 480; i < 48000; ++i)
            ASSERT_FLOAT_EQ (played.getSample (c, i), openLevel()) << c << " " << i;

    EXPECT_FLOAT_EQ (open->as<GaterProcessor>().getGateLevel(), 1.0f);

    auto closed = makeGate (0.0, 0.0f);
    // (the frame's wet/dry stage lets the dry input through while it fades in over the first block)
    EXPECT_EQ (peakIn (run (*closed, steady (48000), 480), 480, 48000 - 480), 0.0f);
}

TEST_F (GaterProcessorTest, AFiringStepOpensAndTheNextStepReleases)
{
    auto host = makeGate (0.0, 0.0f);
    host->as<GaterProcessor>().sequencer.setProbability (0, 1.0f);    // only the first sixteenth of each bar

    const auto out = run (*host, steady (24000), 480);

    EXPECT_FLOAT_EQ (peakIn (out, 480, 5520), openLevel());           // the first sixteenth: open
    // step 1 is decided at the block starting at 6240; the 50 ms release and the ramp after it
    EXPECT_LT (out.getSample (0, 6719), openLevel());
    EXPECT_EQ (peakIn (out, 6240 + 2400 + 960, 24000 - 6240 - 3360), 0.0f);
}

TEST_F (GaterProcessorTest, PositionsBeforeZeroNeverFire)
{
    auto host = makeGate (-2.0, 1.0f);                                // two beats of pre-roll
    const auto out = run (*host, steady (72000), 480);

    for (int i = 480; i < 48000; ++i)       // after the frame's first-block fade-in
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    EXPECT_FLOAT_EQ (peakIn (out, 48480, 20000), openLevel());
}

TEST_F (GaterProcessorTest, StepChancesTravelWithTheState)
{
    auto a = makeGate (0.0, 0.0f);

    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        a->as<GaterProcessor>().sequencer.setProbability (i, (float) i / 16.0f);

    const auto state = a->saveState();
    auto b = makeGate (0.0, 0.9f);
    ASSERT_TRUE (b->restoreState (state));

    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        EXPECT_FLOAT_EQ (b->as<GaterProcessor>().sequencer.getProbability (i), (float) i / 16.0f) << i;
}

//==============================================================================
using GaterMachineUITest = GaterFixture;

TEST_F (GaterMachineUITest, LaysOutTheChancesOverTwoKnobsInTheEditorWindow)
{
    auto host = makeGate (0.0, 0.0f);
    auto& gate = host->as<GaterProcessor>();

    std::unique_ptr<juce::AudioProcessorEditor> editor (gate.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* panel = gktest::findChildOfType<GaterMachineUI> (*editor);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getTooltip(), "Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");

    panel->setSize (250, 200);
    EXPECT_EQ (panel->sequenceView.getBounds(), juce::Rectangle<int> (0, 0, 250, 100));
    ASSERT_EQ (panel->getSliders().size(), 2);
    EXPECT_EQ (panel->getSliders()[0]->getBounds(), juce::Rectangle<int> (0, 105, 100, 100));
    EXPECT_EQ (panel->getSliders()[1]->getBounds(), juce::Rectangle<int> (100, 105, 100, 100));

    gktest::EditorOnDesktop shown (*editor);

    // draw a rising ramp of chances with a press and a drag across the view
    auto& view = panel->sequenceView;
    view.mouseDown (gktest::mouseAt (view, { 2.0f, 95.0f }));

    for (int x = 8; x <= 250; x += 15)
        view.mouseDrag (gktest::mouseAt (view, { (float) x, 100.0f - (float) x * 0.38f }, { 2.0f, 95.0f }));

    EXPECT_GT (gate.sequencer.getProbability (15), gate.sequencer.getProbability (2));
    EXPECT_GT (gate.sequencer.getProbability (2), 0.0f);

    run (*host, steady (48000 + 4000), 480);            // the transport plays; some steps fire
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "GaterMachineUI.png").existsAsFile());
}
