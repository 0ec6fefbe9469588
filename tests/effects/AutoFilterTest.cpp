/*
 * Checks the auto filter processor in three ways: the parameters and defaults it is built with,
 * its gain at the cutoff, and its output when the shared sample rate is zero. The tests that
 * process audio nest the processor in a host from the fixture, set their values first and then run
 * a whole buffer through it.
 */
#include "effects/AutoFilter.h"

#include "support/DynamicsFixture.h"

#include <gtest/gtest.h>

namespace
{
    using AutoFilter = gktest::DynamicsFixture;
    using A = AutoFilterProcessor;
    constexpr double rate = 48000.0;

    // Reads only the second half of channel 0, so the filter's start-up transient does not count
    // towards the peak.
    float settledPeak (const juce::AudioBuffer<float>& b)
    {
        return b.getMagnitude (0, b.getNumSamples() / 2, b.getNumSamples() / 2);
    }
} // namespace

TEST_F (AutoFilter, HasItsEightParametersAtTheirDefaults)
{
    AutoFilterProcessor f;
    EXPECT_EQ (f.getName(), "AutoFilter");
    EXPECT_EQ (f.pluginType, autoFilterType);
    ASSERT_EQ (f.getParameters().size(), A::numParameters);

    const char* names[] = { "Enabled", "Mix", "Freq", "Res", "LFO Freq", "LFO %", "Warp", "Phase" };

    for (int i = 0; i < A::numParameters; ++i)
        EXPECT_EQ (f.params[i]->getName(), names[i]) << i;

    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*f.params[A::freqIndex]), 8000.1f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*f.params[A::resIndex]), 1.0f);
    // Compares pointers, not values: "LFO %" must be the very parameter object that the LFO holds
    // as its control 1.
    EXPECT_EQ (f.params[A::lfoAmpIndex]->param.get(), f.lfo.getControlParameter (1)->param.get());
    EXPECT_EQ (f.getFilterType(), 1);
    EXPECT_FLOAT_EQ (f.getQ(), 1.0f);
}

// Type 1 takes Q = "Res" itself; a "Res" change sets Q = 2^(8v - 4) of its position v. A sine at
// the cutoff comes out Q times as loud.
TEST_F (AutoFilter, LowPassPeaksToItsQAtTheCutoff)
{
    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    auto& f = host->as<AutoFilterProcessor>();
    f.params[A::freqIndex]->setParamValue (1000.0f);
    f.params[A::resIndex]->setParamValue (2.0f);
    gktest::pumpFor (20);

    // Position 0.5 would give Q = 2^0 = 1, and 0.625 would give 2^1 = 2.
    const float v = f.params[A::resIndex]->getValue();
    EXPECT_NEAR (f.getQ(), std::pow (2.0f, 8.0f * v - 4.0f), 1.0e-4f);

    // Building type 1 afterwards replaces the Q from the position law with "Res" itself, 2, so the
    // 0.25 sine below should settle at 0.5.
    f.createFilter (1, 0);
    EXPECT_FLOAT_EQ (f.getQ(), 2.0f);
    EXPECT_FLOAT_EQ (f.getCutoff(), 1000.0f);

    const auto out = run (*host, sine (2, (int) rate, 1000.0, rate, 0.25f));
    EXPECT_NEAR (settledPeak (out), 0.5f, 0.005f);
}

TEST_F (AutoFilter, LeavesTheBufferWhileTheSharedRateIsZero)
{
    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    const double before = shared->deviceSetup.sampleRate;
    shared->deviceSetup.sampleRate = 0.0;

    const auto in = noise (2, 2048, 2, 0.5f);
    const auto out = run (*host, in);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the rate at zero.
    shared->deviceSetup.sampleRate = before;

    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i));
}
