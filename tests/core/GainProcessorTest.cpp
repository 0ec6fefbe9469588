/*
 * Tests the gain parameter's range, the ramp applied to each block, the panel's layout and the
 * saved state. The audio test feeds buffers of ones, so each output sample reads directly as the
 * gain in force. A block's ramp starts from the gain the previous one ended on, which makes the
 * order of the process calls part of the check.
 */
#include "core/GainProcessor.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"

#include <gtest/gtest.h>

namespace
{
    using GainEffect = gktest::ParamTestFixture;

    // The host owns the processor and is already prepared on return, so a test can process blocks
    // of up to 512 samples at once.
    std::unique_ptr<gktest::ProcessorTestHost> makeNestedGain()
    {
        gktest::ProcessorTestHost::Options nested;
        nested.topLevel = false;
        auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (gainType)), nested);
        host->prepare (44100.0, 512);
        return host;
    }

    juce::AudioBuffer<float> ones (int n)
    {
        juce::AudioBuffer<float> b (2, n);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, n);

        return b;
    }
} // namespace

//==============================================================================
TEST_F (GainEffect, GainRangeHasZeroDecibelsAtItsCentre)
{
    GainProcessor p;
    EXPECT_EQ (p.getParameters().size(), 1); // the one slider of its panel

    const auto& range = p.gain->getNormalisableRange();

    EXPECT_EQ (range.start, -100.0f);
    EXPECT_EQ (range.end, 24.0f);
    // The skew that puts 0 dB at the middle is log (0.5) / log (100 / 124), as 0 lies 100 of the
    // 124 dB above the start.
    EXPECT_NEAR (range.skew, 3.2222711f, 1.0e-6f);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 0.0f, 1.0e-4f);
    // This value is in decibels; the normalised position of 0 dB would be 0.5.
    EXPECT_EQ (p.gain->param->getValue(), 0.0f);
    EXPECT_EQ (p.gain->getLabel(), "dB");

    // the host's reset gives back 0 dB
    EXPECT_NEAR (p.gain->convertFrom0to1 (p.gain->getDefaultValue()), 0.0f, 1.0e-4f);
}

TEST_F (GainEffect, EachBlockRampsLinearlyFromTheLastGain)
{
    auto host = makeNestedGain();
    auto& gain = host->as<GainProcessor>();
    const int n = 100;

    // the first block fades in from silence to 0 dB
    auto first = ones (n);
    host->process (first);
    // Sample i of n gets the start gain plus i / n of the change, so sample 0 still has the old
    // gain and sample 50 of 100 is halfway.
    EXPECT_EQ (first.getSample (0, 0), 0.0f);
    EXPECT_NEAR (first.getSample (1, 50), 0.5f, 1.0e-6f);

    auto steady = ones (n);
    host->process (steady);
    EXPECT_FLOAT_EQ (steady.getSample (0, 77), 1.0f);

    // +24 dB: from 1 to 15.849 across the next block, then steady
    gain.gain->param->setStoredValue (24.0f);
    auto up = ones (n);
    host->process (up);
    EXPECT_FLOAT_EQ (up.getSample (0, 0), 1.0f);
    EXPECT_NEAR (up.getSample (0, 50), 1.0f + 0.5f * (15.848932f - 1.0f), 1.0e-4f);

    auto loud = ones (n);
    host->process (loud);
    EXPECT_NEAR (loud.getSample (1, 10), 15.848932f, 1.0e-4f);

    // the bottom of the range is silence after one block's ramp
    gain.gain->param->setStoredValue (-100.0f);
    auto down = ones (n);
    host->process (down);
    auto silent = ones (n);
    host->process (silent);
    // Checked one block late because the previous one is still fading. The exact zero matters:
    // -100 dB converted plainly would leave a gain of 0.00001.
    EXPECT_EQ (silent.getMagnitude (0, n), 0.0f);
}

TEST_F (GainEffect, PanelCentresOneSliderPerParameter)
{
    GainProcessor p;
    std::unique_ptr<juce::Component> panel (p.createNativeUI());

    EXPECT_EQ (panel->getWidth(), 150);
    EXPECT_EQ (panel->getHeight(), 150);
    ASSERT_EQ (panel->getNumChildComponents(), 1);
    EXPECT_EQ (panel->getChildComponent (0)->getBounds(), juce::Rectangle<int> (45, 45, 60, 60));

    panel->setSize (301, 200);
    // An odd width rounds down: (301 - 60) / 2 gives 120, and (200 - 60) / 2 gives 70.
    EXPECT_EQ (panel->getChildComponent (0)->getBounds(), juce::Rectangle<int> (120, 70, 60, 60));
}

TEST_F (GainEffect, GainRoundTripsThroughTheHostState)
{
    auto a = makeNestedGain();
    a->as<GainProcessor>().gain->param->setStoredValue (-12.5f);

    auto b = makeNestedGain();
    // A fresh processor starts at 0 dB, so -12.5 can only come from the restored state.
    ASSERT_TRUE (b->restoreState (a->saveState()));
    EXPECT_FLOAT_EQ (b->as<GainProcessor>().gain->param->getValue(), -12.5f);
}
