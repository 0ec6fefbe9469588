#include "effects/filters/AutoFilter.h"
#include "fxhost/PluginEffects.h"

#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
    using A = AutoFilterProcessor;
    constexpr double rate = 48000.0;

    class AutoFilter : public gktest::DynamicsFixture
    {
    protected:
        AutoFilter()  { shared->deviceSetup.sampleRate = rate; }

        /** A nested filter with a still LFO (static settings). */
        std::unique_ptr<gktest::ProcessorTestHost> still (int maxBlock = 512)
        {
            auto host = makeNested<AutoFilterProcessor> (rate, maxBlock);
            set (host->as<A>(), A::lfoAmpIndex, 0.0f);
            return host;
        }

        static void set (A& f, int index, float real)
        {
            f.params[index]->setParamValue (real);
            ASSERT_TRUE (gktest::settleNotices());
        }

        static float settledPeak (const juce::AudioBuffer<float>& b, int c = 0)
        {
            return b.getMagnitude (c, b.getNumSamples() / 2, b.getNumSamples() / 2);
        }
    };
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
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*f.params[A::lfoAmpIndex]), 100.0f);
    EXPECT_EQ (f.params[A::lfoAmpIndex]->param.get(), f.lfo.getControlParameter (1)->param.get());
    EXPECT_EQ (f.getFilterType(), 1);

    // "Freq" reports the middle as its default; the double-click's skew takes it to about 6167 Hz.
    auto* freq = f.params[A::freqIndex];
    EXPECT_FLOAT_EQ (freq->getDefaultValue(), 0.5f);
    EXPECT_NEAR (freq->getNormalisableRange().skew, 0.5746f, 1.0e-4f);
    EXPECT_NEAR (freq->convertFrom0to1 (std::pow (0.5f, freq->getNormalisableRange().skew)), 6167.0f, 10.0f);
    EXPECT_FLOAT_EQ (f.params[A::resIndex]->getDefaultValue(), 0.5f);

    const auto d = f.getDisplayDesign();
    EXPECT_EQ (f.getDesignType(), 1);
    EXPECT_STREQ (d->getName(), "RBJ Low Pass");
    EXPECT_FLOAT_EQ ((float) d->getParam (1), 8000.1f);
    EXPECT_DOUBLE_EQ (d->getParam (2), 1.0);
}

// createFilter takes Q = "Res" itself (0.05..15); a "Res" move sets Q = 2^(8v - 4) of its
// position. A sine at the cutoff of the low-pass comes out Q times as loud.
TEST_F (AutoFilter, LowPassPeaksToItsQByBothResLaws)
{
    auto host = still();
    auto& f = host->as<A>();
    set (f, A::freqIndex, 1000.0f);
    set (f, A::resIndex, 2.0f);

    const float v = f.params[A::resIndex]->getValue();
    const float q = std::pow (2.0f, 8.0f * v - 4.0f);
    EXPECT_NEAR ((float) f.getDisplayDesign()->getParam (2), q, 1.0e-4f);
    EXPECT_NEAR (settledPeak (run (*host, sine (2, (int) rate, 1000.0, rate, 0.05f))), 0.05f * q, 0.002f);

    f.createFilter (1, 0);
    EXPECT_DOUBLE_EQ (f.getDisplayDesign()->getParam (2), 2.0);
    EXPECT_NEAR (settledPeak (run (*host, sine (2, (int) rate, 1000.0, rate, 0.25f))), 0.5f, 0.005f);
}

// Each type measured on its output, with "Res" at a set position: the band-pass 2 passes its
// centre at 0 dB, the band-stop removes it, the low shelf reaches the gain "Res" gives
// (-24 + 48 v dB), the all-pass is flat.
TEST_F (AutoFilter, EveryTypeShapesItsOutputAsItsDesignSays)
{
    // A tolerance of 0: at most expectedDb (how deep a null goes is rounding).
    struct Case { int type; double hz; float res; float expectedDb; float tolerance; };
    const Case cases[] = {
        { 2, 250.0, -1.0f, -24.0f, 0.5f },   // high-pass, Q 1, two octaves below: -24 dB
        { 4, 1000.0, 1.0f, 0.0f, 0.1f },
        { 5, 1000.0, 1.0f, -40.0f, 0.0f },   // far down
        { 6, 60.0, 0.75f, 12.0f, 0.2f },
        { 7, 15000.0, 0.25f, -12.0f, 0.3f },
        { 9, 3000.0, -1.0f, 0.0f, 0.05f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto host = still();
        auto& f = host->as<A>();
        set (f, A::freqIndex, 1000.0f);
        f.createFilter (c.type, 0);

        if (c.res >= 0.0f)
        {
            f.params[A::resIndex]->updateValue (c.res, true);
            ASSERT_TRUE (gktest::settleNotices());
        }

        const float out = settledPeak (run (*host, sine (2, (int) rate, c.hz, rate, 0.5f)));

        if (c.tolerance > 0.0f)
            EXPECT_NEAR (dB (out / 0.5f), c.expectedDb, c.tolerance);
        else
            EXPECT_LT (dB (out / 0.5f), c.expectedDb);
    }
}

// The LFO's cutoff: "Freq"'s mel position + 0.3 x depth x LFO value + half freqMod, limited, and
// applied only when it moved by more than 0.01 Hz.
TEST_F (AutoFilter, TheLfoMovesTheCutoffByItsLaw)
{
    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    auto& f = host->as<A>();
    auto* freq = f.params[A::freqIndex];

    struct Case { float freqHz; float depth; float freqMod; };
    const Case cases[] = { { 1000.0f, 100.0f, 0.0f }, { 1000.0f, 40.0f, 0.2f }, { 500.0f, 0.0f, -0.5f }, { 19000.0f, 100.0f, 1.5f }, { 30.0f, 100.0f, -2.0f } };

    for (const auto& c : cases)
    {
        set (f, A::freqIndex, c.freqHz);
        set (f, A::lfoAmpIndex, c.depth);
        f.setFreqMod (c.freqMod);
        run (*host, noise (2, 700, 3, 0.1f), 700);

        auto& g = f.lfo.waveGen;
        const float v = g.getValueAt (g.warpAngle (g.angle));
        const float t = (float) (0.5 * c.freqMod + (0.3 * (double) (c.depth / 100.0f * v) + (double) freq->convertTo0to1 (c.freqHz)));
        const float expected = juce::jlimit (20.0f, 20000.0f, freq->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, t)));
        EXPECT_NEAR (f.getAppliedCutoff(), expected, expected * 1.0e-5f) << c.freqHz << " " << c.depth << " " << c.freqMod;
    }

    // Still LFO: the cutoff is "Freq" carried there and back; a move of 0.01 Hz or less is not applied.
    set (f, A::lfoAmpIndex, 0.0f);
    f.setFreqMod (0.0f);
    set (f, A::freqIndex, 1000.0f);
    run (*host, noise (2, 512, 4, 0.1f));
    EXPECT_NEAR (f.getAppliedCutoff(), 1000.0f, 0.01f);

    const float before = f.getAppliedCutoff();
    const float tiny = (freq->convertTo0to1 (1000.005f) - freq->convertTo0to1 (1000.0f)) * 2.0f;
    f.setFreqMod (tiny);
    run (*host, noise (2, 512, 5, 0.1f));
    EXPECT_EQ (f.getAppliedCutoff(), before);

    f.setFreqMod (tiny * 10.0f);
    run (*host, noise (2, 512, 6, 0.1f));
    EXPECT_GT (f.getAppliedCutoff(), before + 0.01f);
}

// At depth 0 the LFO runs on (its phase and display) unless its owner says nobody uses it; the
// cutoff follows "Freq" and the owner's modulation either way, and any depth starts it again.
TEST_F (AutoFilter, AnUnusedLfoStandsStillOnlyAtDepthZero)
{
    struct Case { bool runsSilent; float depth; bool moves; };
    const Case cases[] = { { true, 0.0f, true }, { false, 0.0f, false }, { false, 30.0f, true } };

    for (const auto& c : cases)
    {
        auto host = still();
        auto& f = host->as<A>();
        f.runsSilentLfo = c.runsSilent;
        set (f, A::lfoAmpIndex, c.depth);
        set (f, A::freqIndex, 1000.0f);
        run (*host, noise (2, 512, 3, 0.1f));

        auto& g = f.lfo.waveGen;
        const float angle = g.angle;
        f.setFreqMod (0.2f);
        run (*host, noise (2, 512, 4, 0.1f));
        EXPECT_EQ (g.angle != angle, c.moves) << c.runsSilent << " " << c.depth;

        auto* freq = f.params[A::freqIndex];
        const float v = c.depth != 0.0f ? g.getValueAt (g.warpAngle (g.angle)) : 0.0f;
        const float t = (float) (0.5 * 0.2 + (0.3 * (double) (c.depth / 100.0f * v) + (double) freq->convertTo0to1 (1000.0f)));
        const float expected = freq->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, t));
        EXPECT_NEAR (f.getAppliedCutoff(), expected, expected * 1.0e-5f) << c.runsSilent << " " << c.depth;
    }
}

// A still LFO's cutoff follows a replaced "Freq" range (a linear one in place of the mel scale),
// whichever way it is replaced, also by one with the same bounds and skew.
TEST_F (AutoFilter, AStillCutoffFollowsAReplacedFreqRange)
{
    const std::function<void (MidiParam&)> replacements[] = {
        [] (MidiParam& p) { PluginEffect::setPlainRange (p, 20.0f, 20000.0f, "Hz"); },
        [] (MidiParam& p)
        {
            juce::NormalisableRange<float> linear (20.0f, 20000.0f);
            linear.skew = p.getNormalisableRange().skew;
            p.param->setQProps (ParameterValueObject::unquantized, linear, 0);
        }
    };

    for (const auto& replace : replacements)
    {
        auto host = still();
        auto& f = host->as<A>();
        auto* freq = f.params[A::freqIndex];
        set (f, A::freqIndex, 1000.0f);
        f.setFreqMod (0.2f);

        const auto expected = [freq]
        {
            const float t = (float) (0.5 * 0.2 + (double) freq->convertTo0to1 (1000.0f));
            return juce::jlimit (20.0f, 20000.0f, freq->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, t)));
        };

        run (*host, noise (2, 512, 8, 0.1f));
        const float onMel = expected();
        EXPECT_NEAR (f.getAppliedCutoff(), onMel, onMel * 1.0e-5f);

        replace (*freq);
        run (*host, noise (2, 512, 9, 0.1f));
        const float onLine = expected();
        ASSERT_GT (std::abs (onLine - onMel), 100.0f);
        EXPECT_NEAR (f.getAppliedCutoff(), onLine, onLine * 1.0e-5f);
    }
}

// Type changes: a shelf from a low-pass starts at -6 dB, slope 1; a band-pass keeps the bandwidth
// another band design had; a type outside 1..9 is stored and keeps the sound; the scene holds
// "filterType" and the LFO's state.
TEST_F (AutoFilter, TypeChangesCarrySettingsAndBadTypesKeepTheDesign)
{
    auto host = still();
    auto& f = host->as<A>();

    f.createFilter (6, 0);
    auto d = f.getDisplayDesign();
    EXPECT_DOUBLE_EQ (d->getParam (2), -6.0);
    EXPECT_DOUBLE_EQ (d->getParam (3), 1.0);

    f.createFilter (5, 0);
    f.params[A::resIndex]->updateValue (0.625f, true);   // 2^(8 x 0.625 - 4) = 2 octaves
    ASSERT_TRUE (gktest::settleNotices());
    f.createFilter (4, 0);
    EXPECT_NEAR (f.getDisplayDesign()->getParam (2), 2.0, 1.0e-6);

    const auto reference = run (*host, noise (2, 8192, 7, 0.3f));

    for (const int bad : { 0, 10, -3 })
    {
        f.createFilter (bad, 0);
        EXPECT_EQ (f.getFilterType(), bad);
        EXPECT_EQ (f.getDesignType(), 4);
    }

    juce::ValueTree scene ("scene");
    f.saveScene (scene);
    EXPECT_EQ ((int) scene.getProperty ("filterType"), -3);
    EXPECT_TRUE (scene.getChildWithName ("LFO").isValid());

    scene.setProperty ("filterType", "garbage", nullptr);
    f.loadScene (scene);
    EXPECT_EQ (f.getDesignType(), 4);

    f.reset();
    const auto again = run (*host, noise (2, 8192, 7, 0.3f));

    for (int i = 0; i < again.getNumSamples(); i += 97)
        ASSERT_NEAR (again.getSample (0, i), reference.getSample (0, i), 1.0e-6f) << i;

    f.loadScene (juce::ValueTree ("empty"));
    EXPECT_EQ (f.getFilterType(), 1);
    EXPECT_EQ (f.getDesignType(), 1);
}

TEST_F (AutoFilter, LeavesTheBufferWhileTheSharedRateIsZero)
{
    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    shared->deviceSetup.sampleRate = 0.0;

    const auto in = noise (2, 2048, 2, 0.5f);
    const auto out = run (*host, in);
    shared->deviceSetup.sampleRate = rate;

    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i));
}

// Mono: only channel 0 is filtered. Channels beyond the second pass untouched. A non-finite block
// comes out silent and the filter starts again from rest.
TEST_F (AutoFilter, FiltersTwoChannelsAtMostAndSilencesANonFiniteBlock)
{
    auto host = still();
    const auto four = noise (4, 4096, 8, 0.5f);
    const auto out = run (*host, four);

    for (int i = 0; i < four.getNumSamples(); i += 13)
    {
        ASSERT_EQ (out.getSample (2, i), four.getSample (2, i));
        ASSERT_EQ (out.getSample (3, i), four.getSample (3, i));
    }

    EXPECT_GT (std::abs (out.getSample (0, 1000) - four.getSample (0, 1000)), 0.0f);

    auto mono = noise (1, 4096, 9, 0.5f);
    const auto monoOut = run (*host, mono);
    EXPECT_EQ (monoOut.getNumChannels(), 1);

    auto bad = noise (2, 512, 10, 0.5f);
    bad.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    const auto silenced = run (*host, bad);
    EXPECT_EQ (silenced.getMagnitude (0, 512), 0.0f);

    const auto after = run (*host, noise (2, 2048, 11, 0.5f));

    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE (std::isfinite (after.getSample (0, i)));

    EXPECT_GT (after.getMagnitude (0, 2048), 0.0f);
}

// With static settings the output does not depend on how the blocks are split.
TEST_F (AutoFilter, OutputDoesNotDependOnTheBlockSplit)
{
    const auto in = noise (2, 9000, 12, 0.5f);
    juce::AudioBuffer<float> reference;

    for (const auto& sizes : { std::vector<int> { 512 }, std::vector<int> { 1, 63, 0, 448, 1000 }, std::vector<int> { 7 } })
    {
        auto host = still (1024);
        host->as<A>().createFilter (7, 0);
        const auto out = host->processInBlocks (in, gktest::cycleBlockSizes (sizes, in.getNumSamples()));

        if (reference.getNumSamples() == 0)
        {
            reference = out;
            continue;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i)) << c << " " << i;
    }
}

// An owner may run a steady filter in a loop of its own: the block hands the section and its
// states over, and running them as the cascade does gives the filter's own samples. A glide (a
// new Freq), an input the section could take past a float's range, a non-finite block and a
// shown analyser keep the filtering in the block, which then silences what it must.
TEST_F (AutoFilter, HandsASteadySectionOverAndKeepsEverythingElse)
{
    auto own = still();
    auto handing = still();
    std::array<A*, 2> filters { &own->as<A>(), &handing->as<A>() };

    for (auto* f : filters)
    {
        f->metersBlocks = false;   // as an embedding owner runs it
        set (*f, A::freqIndex, 1500.0f);

        // Past the glide to that Freq.
        auto warmUp = noise (2, 2048, 20, 0.5f);
        juce::MidiBuffer midi;
        f->processNestedBlock (warmUp, midi);
    }

    auto input = noise (2, 64 * 80, 21, 0.5f);
    input.setSample (1, 64 * 30 + 5, 1.0e25f);                              // block 30: too loud to hand over
    input.setSample (0, 64 * 40 + 9, std::numeric_limits<float>::quiet_NaN());   // block 40: silenced
    auto expected = input;
    std::vector<int> handedBlocks;

    for (int block = 0; block < 80; ++block)
    {
        if (block == 10)
            for (auto* f : filters)
                set (*f, A::freqIndex, 400.0f);   // glides over the next 1024 samples (16 blocks)

        if (block == 60)
            filters[1]->addAnalyserViewer();

        juce::AudioBuffer<float> ownBlock (expected.getArrayOfWritePointers(), 2, 64 * block, 64);
        juce::AudioBuffer<float> handedBlock (input.getArrayOfWritePointers(), 2, 64 * block, 64);
        juce::MidiBuffer midi;
        filters[0]->processNestedBlock (ownBlock, midi);

        Dsp::SteadySection steady;

        if (filters[1]->processNestedBlockOrHandOver (handedBlock, midi, steady))
        {
            handedBlocks.push_back (block);

            for (int i = 0; i < 64; ++i)
            {
                float* l = handedBlock.getWritePointer (0);
                float* r = handedBlock.getWritePointer (1);
                l[i] = (float) steady.left->process ((double) l[i], steady.section);
                r[i] = (float) steady.right->process ((double) r[i], steady.section);
            }

            steady.left->flushDenormals();
            steady.right->flushDenormals();
        }
    }

    filters[1]->removeAnalyserViewer();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (std::memcmp (input.getReadPointer (c) + i, expected.getReadPointer (c) + i, sizeof (float)), 0) << c << " " << i;

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (input.getMagnitude (c, 64 * 40, 64), 0.0f);

    // Blocks [first, last) handed over or not; the loud sample's ring stays in the state for a
    // few blocks after it, which are not checked.
    const struct { int first, last; bool handed; } spans[] = {
        { 0, 10, true }, { 10, 26, false }, { 26, 30, true }, { 30, 31, false }, { 38, 40, true },
        { 40, 41, false }, { 41, 60, true }, { 60, 80, false },
    };

    for (const auto& span : spans)
        for (int block = span.first; block < span.last; ++block)
            EXPECT_EQ (std::find (handedBlocks.begin(), handedBlocks.end(), block) != handedBlocks.end(), span.handed) << "block " << block;
}
