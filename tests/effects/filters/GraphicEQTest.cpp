#include "effects/filters/GraphicEQ.h"

#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

namespace
{
    using G = GraphicEQProcessor;
    constexpr double rate = 48000.0;

    class GraphicEQ : public gktest::DynamicsFixture
    {
    protected:
        GraphicEQ()  { shared->deviceSetup.sampleRate = rate; }

        static void setBand (G& eq, int band, float dB)
        {
            eq.getBandParameter (band)->setParamValue (dB);
        }

        /** The bank as JUCE's own sections compute it: band i = HP (F(i - 1)) (LP (F(i)) (x)),
            weighted and summed; gains as given (settled). */
        static juce::AudioBuffer<float> reference (const juce::AudioBuffer<float>& in, float q, const std::array<float, G::numBands>& gains)
        {
            juce::AudioBuffer<float> out (2, in.getNumSamples());
            out.clear();

            for (int b = 0; b < G::numBands; ++b)
            {
                if (gains[(size_t) b] == 0.0f)
                    continue;

                for (int c = 0; c < 2; ++c)
                {
                    juce::AudioBuffer<float> band (1, in.getNumSamples());
                    band.copyFrom (0, 0, in, c, 0, in.getNumSamples());
                    juce::dsp::AudioBlock<float> block (band);
                    juce::dsp::ProcessContextReplacing<float> context (block);

                    if (b < G::numBands - 1)
                    {
                        juce::dsp::IIR::Filter<float> lp (juce::dsp::IIR::Coefficients<float>::makeLowPass (48000, G::getBandFrequency (b), q));
                        lp.process (context);
                    }

                    if (b > 0)
                    {
                        juce::dsp::IIR::Filter<float> hp (juce::dsp::IIR::Coefficients<float>::makeHighPass (48000, G::getBandFrequency (b - 1), q));
                        hp.process (context);
                    }

                    out.addFrom (c, 0, band, 0, 0, in.getNumSamples(), gains[(size_t) b]);
                }
            }

            return out;
        }

        /** Silence long enough for the first fade-in, then noise. */
        static juce::AudioBuffer<float> fadedInNoise (int seed)
        {
            auto in = noise (2, 12000, seed, 0.4f);
            in.clear (0, 2000);
            return in;
        }

        static float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
        {
            float d = 0.0f;

            for (int c = 0; c < 2; ++c)
                for (int i = from; i < a.getNumSamples(); ++i)
                    d = juce::jmax (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));

            return d;
        }

        static std::array<float, G::numBands> unity()
        {
            std::array<float, G::numBands> g;
            g.fill (1.0f);
            return g;
        }
    };
} // namespace

TEST_F (GraphicEQ, HasItsBandTableNamesAndParameters)
{
    G eq (7);
    EXPECT_EQ (eq.getName(), "Graphic Equalizer");
    EXPECT_EQ (eq.pluginType, graphicEQType);
    ASSERT_EQ (eq.getParameters().size(), 2 + G::numBands);

    const int whole[] = { 20, 102, 194, 296, 410, 537, 679, 837, 1012, 1209, 1427, 1670, 1942, 2244, 2581, 2956,
                          3375, 3841, 4361, 4940, 5586, 6305, 7107, 8000, 8996, 10105, 11342, 12720, 14255, 15967, 17874 };

    for (int i = 0; i < G::numBands; ++i)
    {
        EXPECT_EQ ((int) G::getBandFrequency (i), whole[i]) << i;
        auto* p = eq.getBandParameter (i);
        EXPECT_EQ (p->getParameterID(), juce::String (i) + "Band " + juce::String (whole[i]));
        EXPECT_EQ (p->getId().toString(), "test" + juce::String (i));
        EXPECT_EQ (p->getName(), "Freq " + juce::String (whole[i]));
        EXPECT_FLOAT_EQ (AudioNode::realValueOf (*p), 0.0f);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), 100.0f / 120.0f);
    }

    auto* q = eq.params[G::qIndex];
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*q), 0.70710677f);
    EXPECT_NEAR (q->getNormalisableRange().convertFrom0to1 (0.5f), 5.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (q->getDefaultValue(), (0.70710677f - 0.1f) / 19.9f);
    EXPECT_FLOAT_EQ (eq.params[G::mixIndex]->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (eq.params[G::mixIndex]->getDefaultValue(), 1.0f);
    EXPECT_NEAR (eq.getBandParameter (0)->getNormalisableRange().convertFrom0to1 (0.5f), 0.0f, 1.0e-4f);
}

// At 0 dB the output is the sum of the 31 bands as JUCE's sections give them; a band at -100 dB
// is silent and skipped, one at -99.9 dB scaled by about 10^-5.
TEST_F (GraphicEQ, SumsItsBandsAsJuceSectionsWouldAndSkipsSilentOnes)
{
    auto host = makeNested<G> (rate, 512);
    auto& eq = host->as<G>();
    const auto in = fadedInNoise (3);

    EXPECT_LT (largestDifference (run (*host, in), reference (in, 0.70710677f, unity()), 2000), 2.0e-5f);

    auto gains = unity();
    setBand (eq, 4, -100.0f);
    setBand (eq, 20, -99.9f);
    gains[4] = 0.0f;
    gains[20] = std::pow (10.0f, -99.9f / 20.0f);
    host->prepare (rate, 512);   // the gains jump to their targets
    host->as<G>().reset();

    EXPECT_LT (largestDifference (run (*host, in), reference (in, 0.70710677f, gains), 2000), 2.0e-5f);
}

// The first block after the first preparation fades in from silence over 10 ms.
TEST_F (GraphicEQ, FadesInOverTenMillisecondsAtTheStart)
{
    auto host = makeNested<G> (rate, 2048);
    juce::AudioBuffer<float> dc (2, 2048);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 0.5f, 2048);

    const auto out = run (*host, dc, 2048);
    EXPECT_LT (std::abs (out.getSample (0, 0)), 0.01f);
    EXPECT_LT (std::abs (out.getSample (0, 120)), 0.2f);                // a quarter of the way
    EXPECT_NEAR (out.getSample (0, 2047), 0.5f, 0.02f);                 // band 0 passes DC
}

// A "Q" move rebuilds the sections on the message thread; the next block takes them (the sound
// is then the bank at the new "Q") and the gains jump to their targets.
TEST_F (GraphicEQ, AQMoveReachesTheSoundThroughTheMessageThread)
{
    auto host = makeNested<G> (rate, 512);
    auto& eq = host->as<G>();
    run (*host, fadedInNoise (4));

    eq.params[G::qIndex]->setParamValue (3.0f);
    ASSERT_TRUE (gktest::settleNotices());   // the notice, then the rebuild it posts
    eq.reset();

    const auto in = fadedInNoise (5);
    EXPECT_LT (largestDifference (run (*host, in), reference (in, 3.0f, unity()), 2000), 5.0e-5f);

    // k = 100 below Q 0.01, 1 / Q from there: Q 0.005 designs what Q 0.01 does, Q 0.02 does not.
    const auto below = G::designBands (48000, 0.005f), at = G::designBands (48000, 0.01f), above = G::designBands (48000, 0.02f);
    EXPECT_EQ (below[3][0], at[3][0]);
    EXPECT_NE (above[3][0], at[3][0]);
}

// A band move marks the processor dirty; a non-finite block comes out silent and the bank starts
// again from rest.
TEST_F (GraphicEQ, MarksItselfDirtyAndSilencesANonFiniteBlock)
{
    auto host = makeNested<G> (rate, 512);
    auto& eq = host->as<G>();
    eq.setDirty (false);
    ASSERT_FALSE (eq.isDirty());
    eq.getBandParameter (3)->updateValue (0.3f, true);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return eq.isDirty(); }));
    EXPECT_TRUE (eq.isDirty());

    run (*host, fadedInNoise (6));
    auto bad = noise (2, 512, 7, 0.5f);
    bad.setSample (1, 10, std::numeric_limits<float>::infinity());
    EXPECT_EQ (run (*host, bad).getMagnitude (0, 0, 512), 0.0f);

    const auto after = run (*host, noise (2, 2048, 8, 0.5f));
    EXPECT_TRUE (std::isfinite (after.getMagnitude (0, 2048)));
    EXPECT_GT (after.getMagnitude (0, 2048), 0.0f);
}

// With settled gains the output does not depend on the block split (blocks longer than the
// prepared size run in parts), up to float rounding: like JUCE's sections, the bank snaps tiny
// state values to zero at the end of every run.
TEST_F (GraphicEQ, OutputDoesNotDependOnTheBlockSplit)
{
    const auto in = fadedInNoise (9);
    juce::AudioBuffer<float> first;

    for (const auto& sizes : { std::vector<int> { 256 }, std::vector<int> { 1, 100, 0, 3000 } })
    {
        auto host = makeNested<G> (rate, 256);
        setBand (host->as<G>(), 10, -12.0f);
        host->prepare (rate, 256);
        auto blocks = gktest::cycleBlockSizes (sizes, in.getNumSamples() - 2000);
        blocks.insert (blocks.begin(), 2000);

        const auto out = host->processInBlocks (in, blocks);

        if (first.getNumSamples() == 0)
            first = out;
        else
            EXPECT_LT (largestDifference (out, first, 2000), 2.0e-5f);
    }
}
