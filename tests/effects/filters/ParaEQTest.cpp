#include "effects/filters/ParaEQ.h"
#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include "dsp/filters/Filter.h"

#include <gtest/gtest.h>

namespace
{
    using ParametricEQ = gktest::DynamicsFixture;

    double designValue (DynFilterProcessor& band, Dsp::ParamID id)
    {
        const juce::ScopedLock sl (band.getFilterLock());
        return band.getDisplayDesign()->getParam (id);
    }

    std::string designName (DynFilterProcessor& band)
    {
        const juce::ScopedLock sl (band.getFilterLock());
        return band.getDisplayDesign()->getName();
    }

    /** The gain for a steady sine: one continuous second of it, measured over its last sixth
        (narrow bands ring for a while after the start). */
    float gainAt (gktest::ProcessorTestHost& host, double hz, double rate)
    {
        const int n = (int) rate;
        const auto out = gktest::DynamicsFixture::run (host, gktest::DynamicsFixture::sine (2, n, hz, rate, 0.1f));
        float peak = 0.0f;

        for (int i = n - n / 6; i < n; ++i)
            peak = juce::jmax (peak, std::abs (out.getSample (1, i)));

        return peak / 0.1f;
    }
} // namespace

// The four Butterworth shelves of order 2 at 0.01 dB, their frequencies from the knob positions
// 0.1, 0.3, 0.5 and 0.8 (about 21.6, 101, 469 and 4727 Hz): practically transparent.
TEST_F (ParametricEQ, BuildsFourNearlyFlatButterworthShelves)
{
    auto host = makeNested<ParametricEQProcessor> (48000.0, 512);
    auto& eq = host->as<ParametricEQProcessor>();
    ASSERT_TRUE (gktest::settleNotices());

    EXPECT_EQ (eq.getName(), "Parametric EQ");
    const char* names[] = { "Butterworth Low Shelf", "Butterworth Band Shelf", "Butterworth Band Shelf", "Butterworth High Shelf" };
    const double hz[] = { 21.6, 101.0, 469.0, 4727.0 };

    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        auto& band = eq.getBand (b);
        EXPECT_EQ (designName (band), names[b]);
        EXPECT_DOUBLE_EQ (designValue (band, Dsp::idOrder), 2.0);
        EXPECT_NEAR (designValue (band, Dsp::idGain), 0.01, 1.0e-4);
        EXPECT_NEAR (designValue (band, Dsp::idFrequency), hz[b], hz[b] * 0.01) << b;
        EXPECT_DOUBLE_EQ (designValue (band, Dsp::idSampleRate), 48000.0) << "the prepared rate replaced 44100";
    }

    const auto input = noise (2, 8192, 5, 0.5f);
    const auto out = run (*host, input);
    double error = 0.0, level = 0.0;

    for (int i = 4096; i < 8192; ++i)
    {
        error += std::pow (out.getSample (0, i) - input.getSample (0, i), 2.0);
        level += std::pow (input.getSample (0, i), 2.0);
    }

    EXPECT_LT (std::sqrt (error / level), 0.01);
}

// "p0".."p11" are the bands' knobs, linked: their names are the bands' labels, their values the
// bands' values, and moving one (as host automation does) moves the band and the sound.
TEST_F (ParametricEQ, ProxiesAreTheBandsKnobsLinked)
{
    auto host = makeNested<ParametricEQProcessor> (48000.0, 512);
    auto& eq = host->as<ParametricEQProcessor>();
    ASSERT_TRUE (gktest::settleNotices());

    ASSERT_EQ (eq.params.size(), 12);
    const char* shown[] = { "Fc", "Gain", "none", "Fc", "Gain", "BW", "Fc", "Gain", "BW", "Fc", "Gain", "none" };

    for (int i = 0; i < 12; ++i)
    {
        auto* proxy = eq.params[i];
        auto* knob = eq.getBand (i / 3).getKnob (DynFilterProcessor::freqIndex + i % 3);
        EXPECT_EQ (proxy->getParameterID(), "p" + juce::String (i));
        EXPECT_EQ (proxy->getName (20), shown[i]) << i;
        EXPECT_FLOAT_EQ (proxy->getValue(), knob->getValue()) << i;
    }

    eq.params[4]->setParamValue (12.0f);   // band 2's gain
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_NEAR (designValue (eq.getBand (1), Dsp::idGain), 12.0, 1.0e-3);

    // On output: band 2's 12 dB at its centre, with what the other three add there.
    const double centre = designValue (eq.getBand (1), Dsp::idFrequency);
    double expected = 1.0;

    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        const juce::ScopedLock sl (eq.getBand (b).getFilterLock());
        expected *= std::abs (eq.getBand (b).getDisplayDesign()->getResponse (centre));
    }

    EXPECT_NEAR (expected, std::pow (10.0, 12.0 / 20.0), 0.2);
    EXPECT_NEAR (gainAt (*host, centre, 48000.0), expected, 0.005 * expected);

    // A disabled band passes the audio: the boost goes.
    eq.getBand (1).enabledParam.updateValue (0.0f);
    EXPECT_NEAR (gainAt (*host, centre, 48000.0), 1.0f, 0.02f);
}

// The saved state reaches the bands.
TEST_F (ParametricEQ, RestoredStateReachesTheBands)
{
    auto a = makeNested<ParametricEQProcessor> (48000.0, 512);
    auto& eq = a->as<ParametricEQProcessor>();
    eq.params[10]->setParamValue (-9.0f);   // band 4's gain
    eq.params[6]->updateValue (0.7f);       // band 3's frequency
    ASSERT_TRUE (gktest::settleNotices());
    const auto state = a->saveState();

    auto b = makeNested<ParametricEQProcessor> (48000.0, 512);
    ASSERT_TRUE (b->restoreState (state));
    ASSERT_TRUE (gktest::settleNotices());
    auto& restored = b->as<ParametricEQProcessor>();
    EXPECT_NEAR (designValue (restored.getBand (3), Dsp::idGain), -9.0, 1.0e-3);
    EXPECT_NEAR (restored.getBand (2).getKnob (DynFilterProcessor::freqIndex)->getValue(), 0.7f, 1.0e-4f);
}

// With settled settings the output does not depend on how the host cuts the blocks, longer
// blocks than the prepared size included.
TEST_F (ParametricEQ, OutputDoesNotDependOnTheBlockSplit)
{
    const auto input = noise (2, 6000, 8, 0.5f);
    juce::AudioBuffer<float> reference;

    for (const auto& sizes : { std::vector<int> { 512 }, { 1, 64, 0, 500 }, { 2000 } })
    {
        auto host = makeNested<ParametricEQProcessor> (48000.0, 512);
        auto& eq = host->as<ParametricEQProcessor>();
        eq.params[4]->setParamValue (9.0f);
        ASSERT_TRUE (gktest::settleNotices());
        run (*host, silence (2, 2048));   // lets the 50-sample glides end

        const auto out = host->processInBlocks (input, gktest::cycleBlockSizes (sizes, input.getNumSamples()));

        if (reference.getNumSamples() == 0)
        {
            reference = out;
            continue;
        }

        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), reference.getSample (0, i)) << i;
    }
}
