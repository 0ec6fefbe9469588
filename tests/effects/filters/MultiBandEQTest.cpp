#include "effects/filters/MultiBandEQ.h"

#include "core/AudioNode.h"
#include "support/Spectrum.h"
#include "support/TestSignals.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <thread>

namespace
{
    using MultiBandEq = gktest::ParamTestFixture;
    using Complex = std::complex<double>;
    using Gains = std::array<float, MultiBandEQProcessor::numBands>;

    constexpr double pi = juce::MathConstants<double>::pi;

    //==============================================================================
    /** A second-order Butterworth section from the bilinear transform (or the all-pass a
        Linkwitz-Riley pair at its cutoff sums to), in double precision: the reference the EQ's
        float sections are held against. */
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        enum Kind { lowPass, highPass, allPass };

        static Section make (Kind kind, double f, double rate)
        {
            const double k = std::tan (pi * f / rate);
            const double root2 = std::sqrt (2.0);
            const double norm = 1.0 / (1.0 + root2 * k + k * k);

            Section s;
            s.a1 = 2.0 * (k * k - 1.0) * norm;
            s.a2 = (1.0 - root2 * k + k * k) * norm;

            switch (kind)
            {
                case lowPass:  s.b0 = k * k * norm; s.b1 = 2.0 * s.b0; s.b2 = s.b0; break;
                case highPass: s.b0 = norm; s.b1 = -2.0 * s.b0; s.b2 = s.b0; break;
                case allPass:  s.b0 = s.a2; s.b1 = s.a1; s.b2 = 1.0; break;
            }

            return s;
        }

        double process (double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

        Complex response (double f, double rate) const
        {
            const Complex z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
            return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        }
    };

    /** The four bands of the Linkwitz-Riley tree: 1200 Hz first (its low side after the 2200 Hz
        all-pass, its high side after the 300 Hz one), then 300 Hz and 2200 Hz, each crossover
        side two equal sections. Also as (kind, cutoff) lists, for chains of JUCE filters. */
    const std::array<std::vector<std::pair<Section::Kind, float>>, 4> bandDesigns {{
        { { Section::allPass, 2200.0f }, { Section::lowPass, 1200.0f }, { Section::lowPass, 1200.0f }, { Section::lowPass, 300.0f }, { Section::lowPass, 300.0f } },
        { { Section::allPass, 2200.0f }, { Section::lowPass, 1200.0f }, { Section::lowPass, 1200.0f }, { Section::highPass, 300.0f }, { Section::highPass, 300.0f } },
        { { Section::allPass, 300.0f }, { Section::highPass, 1200.0f }, { Section::highPass, 1200.0f }, { Section::lowPass, 2200.0f }, { Section::lowPass, 2200.0f } },
        { { Section::allPass, 300.0f }, { Section::highPass, 1200.0f }, { Section::highPass, 1200.0f }, { Section::highPass, 2200.0f }, { Section::highPass, 2200.0f } },
    }};

    struct ReferenceBands
    {
        std::array<std::vector<Section>, 4> sections;

        explicit ReferenceBands (double rate)
        {
            for (size_t band = 0; band < sections.size(); ++band)
                for (const auto& [kind, f] : bandDesigns[band])
                    sections[band].push_back (Section::make (kind, f, rate));
        }

        Complex response (double f, double rate, const Gains& gains) const
        {
            Complex sum;

            for (size_t band = 0; band < sections.size(); ++band)
            {
                Complex h (1.0, 0.0);

                for (const auto& s : sections[band])
                    h *= s.response (f, rate);

                sum += (double) gains[band] * h;
            }

            return sum;
        }
    };

    //==============================================================================
    std::unique_ptr<gktest::ProcessorTestHost> makeEq (double rate, int maxBlock)
    {
        gktest::ProcessorTestHost::Options nested;
        nested.topLevel = false; // as owners embed it: no wet/dry stage of its own
        auto host = std::make_unique<gktest::ProcessorTestHost> (std::make_unique<MultiBandEQProcessor>(), nested);
        host->prepare (rate, maxBlock);
        return host;
    }

    void setGainsDb (MultiBandEQProcessor& eq, const std::array<float, 4>& dB)
    {
        for (int band = 0; band < 4; ++band)
            eq.getBandGainParameter (band)->setParamValue (dB[(size_t) band]);
    }

    Gains linearGains (const std::array<float, 4>& dB)
    {
        Gains g {};

        for (size_t band = 0; band < 4; ++band)
            g[band] = AudioNode::gainFromDecibels (dB[band]);

        return g;
    }

    juce::AudioBuffer<float> noise (int numChannels, int numSamples, int seed)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);
        juce::Random random (seed);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, random.nextFloat() - 0.5f);

        return b;
    }


    std::vector<int> blocksOf (int size, int total)
    {
        return gktest::makeBlockSizes ({ 0.0, size }, total);
    }

    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return worst;
    }

    /** The EQ's response at f, measured as the spectrum of its impulse response on channel c. */
    Complex spectrumAt (const juce::AudioBuffer<float>& impulseResponse, int c, double f, double rate)
    {
        return gktest::spectrumAt (impulseResponse.getReadPointer (c), impulseResponse.getNumSamples(), f, rate);
    }

    /** The impulse response of a settled EQ, on both channels. */
    juce::AudioBuffer<float> settledImpulseResponse (gktest::ProcessorTestHost& host, double rate)
    {
        auto settle = gktest::constantBlock ((int) rate / 10, 0.0f);
        host.processInBlocks (settle, blocksOf (512, settle.getNumSamples()));

        auto impulse = gktest::constantBlock (16384, 0.0f);
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        return host.processInBlocks (impulse, blocksOf (512, impulse.getNumSamples()));
    }
} // namespace

//==============================================================================
TEST_F (MultiBandEq, IsTypeFiveWithTheListsOwnName)
{
    std::unique_ptr<InternalPlugin> p (InternalPlugin::CreatePluginInstance (multiBandEQType));
    auto* eq = dynamic_cast<MultiBandEQProcessor*> (p.get());
    ASSERT_NE (eq, nullptr);

    EXPECT_EQ (eq->getName(), "MultiBand EQ");
    EXPECT_EQ (eq->getPlugID().toString(), "MultiBandEQ");
    EXPECT_FALSE (eq->loadsDefaultPreset);

    // A saved chain stores the loaded effect's identifier and finds the effect by it in the list.
    const auto description = eq->getPluginDescription();
    EXPECT_EQ (description.uniqueId, 5);
    const auto listed = shared->knownPlugins.getTypeForIdentifierString (description.createIdentifierString());
    ASSERT_NE (listed, nullptr);
    EXPECT_EQ (listed->uniqueId, 5);
    EXPECT_EQ (listed->name, "MultiBand EQ");
}

TEST_F (MultiBandEq, ParametersAreMixFourGainsAndTwoStoredFrequencies)
{
    MultiBandEQProcessor eq;

    const juce::StringArray names { "Mix", "Low", "Mid", "Mid Hi", "Hi", "Freq Lo", "Freq Hi" };
    ASSERT_EQ (eq.getParameters().size(), names.size());

    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (eq.getControlParameter (i)->getName(), names[i]) << i;

    // "Mix" shares the base's value.
    eq.mixParam.setParamValue (40.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*eq.getControlParameter (MultiBandEQProcessor::mixIndex)), 40.0f);

    for (int band = 0; band < 4; ++band)
    {
        auto* gain = eq.getBandGainParameter (band);
        EXPECT_EQ (gain, eq.getControlParameter (band + 1));

        const auto& range = gain->getNormalisableRange();
        EXPECT_EQ (range.start, -80.0f);
        EXPECT_EQ (range.end, 6.0f);
        EXPECT_NEAR (range.skew, 9.5844f, 1.0e-4f);
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), 0.0f, 1.0e-3f);
        EXPECT_EQ (gain->getLabel(), "dB");
        EXPECT_EQ (AudioNode::realValueOf (*gain), 0.0f);
        EXPECT_NEAR (gain->convertFrom0to1 (gain->getDefaultValue()), 0.0f, 1.0e-3f); // the host's reset
    }

    const std::pair<int, float> frequencies[] = { { MultiBandEQProcessor::freqLoIndex, 200.0f },
                                                  { MultiBandEQProcessor::freqHiIndex, 8000.0f } };

    for (const auto& [index, initial] : frequencies)
    {
        auto* f = eq.getControlParameter (index);
        EXPECT_NEAR (AudioNode::realValueOf (*f), initial, initial * 1.0e-4f);
        EXPECT_EQ (f->getLabel(), "Hz");
        EXPECT_NEAR (f->getNormalisableRange().convertFrom0to1 (0.0f), 20.0f, 1.0e-2f);
        EXPECT_NEAR (f->getNormalisableRange().convertFrom0to1 (1.0f), 20000.0f, 1.0f);
    }

    EXPECT_EQ (eq.getBandGainParameter (4), nullptr);
}

TEST_F (MultiBandEq, GainsRoundTripThroughTheHostState)
{
    auto a = makeEq (44100.0, 512);
    setGainsDb (a->as<MultiBandEQProcessor>(), { -12.5f, 3.0f, -80.0f, 6.0f });

    auto b = makeEq (44100.0, 512);
    ASSERT_TRUE (b->restoreState (a->saveState()));

    for (int band = 0; band < 4; ++band)
        EXPECT_FLOAT_EQ (AudioNode::realValueOf (*b->as<MultiBandEQProcessor>().getBandGainParameter (band)),
                         AudioNode::realValueOf (*a->as<MultiBandEQProcessor>().getBandGainParameter (band)));
}

//==============================================================================
// With every gain at 0 dB the EQ is transparent: its magnitude response is flat within 0.05 dB from
// 20 Hz to 20 kHz (the bands' phases match, so they sum to an all-pass); the first block after
// construction still fades in from silence.
TEST_F (MultiBandEq, FlatAtZeroDecibelsOverTheAudioBand)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);

        auto host = makeEq (rate, 512);
        auto first = noise (2, 512, 3);
        host->process (first);
        EXPECT_EQ (first.getSample (0, 0), 0.0f);

        const auto h = settledImpulseResponse (*host, rate);
        double worst = 0.0;

        for (double f = 20.0; f <= 20000.0; f *= std::pow (2.0, 1.0 / 24.0))
            for (int c = 0; c < 2; ++c)
                worst = juce::jmax (worst, std::abs (20.0 * std::log10 (std::abs (spectrumAt (h, c, f, rate)))));

        EXPECT_LT (worst, 0.05) << "dB away from flat";
    }
}

// Each band's gain scales exactly that band: the measured response (the spectrum of the impulse
// response once the gains have settled) equals the analytic sum of the gained Linkwitz-Riley
// bands, and the display curve shows its magnitude.
TEST_F (MultiBandEq, ResponseAndCurveFollowTheGainedBands)
{
    const std::array<float, 4> settings[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f },
        { 6.0f, -80.0f, -80.0f, -80.0f },
        { -80.0f, 6.0f, -80.0f, -80.0f },
        { -80.0f, -80.0f, 6.0f, -80.0f },
        { -80.0f, -80.0f, -80.0f, 6.0f },
        { -12.0f, 3.0f, 0.0f, -6.0f },
    };

    for (const double rate : { 44100.0, 96000.0 })
    {
        const ReferenceBands reference (rate);

        for (const auto& dB : settings)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz: " + juce::String (dB[0]) + ", " + juce::String (dB[1]) + ", "
                          + juce::String (dB[2]) + ", " + juce::String (dB[3]) + " dB");

            auto host = makeEq (rate, 512);
            auto& eq = host->as<MultiBandEQProcessor>();
            setGainsDb (eq, dB);

            const auto h = settledImpulseResponse (*host, rate);

            const auto gains = linearGains (dB);
            const auto curve = eq.getDisplayCurve();
            ASSERT_EQ ((int) curve.size(), MultiBandEQProcessor::numCurvePoints);

            for (int i = 0; i < MultiBandEQProcessor::numCurvePoints; ++i)
            {
                const double f = MultiBandEQProcessor::getCurveFrequency (i);
                const Complex expected = reference.response (f, rate, gains);
                const double tolerance = 1.0e-3 * std::abs (expected) + 5.0e-5; // the float sections' noise, -86 dB

                for (int c = 0; c < 2; ++c)
                    EXPECT_LT (std::abs (spectrumAt (h, c, f, rate) - expected), tolerance) << f << " Hz, channel " << c;

                EXPECT_NEAR (curve[(size_t) i], std::abs (expected), tolerance) << f << " Hz";
            }
        }
    }
}

TEST_F (MultiBandEq, CurvePointsRunFromTwentyHertzOnTheMelScale)
{
    EXPECT_NEAR (MultiBandEQProcessor::getCurveFrequency (0), 20.0f, 1.0e-2f);
    EXPECT_NEAR (MultiBandEQProcessor::getCurveFrequency (63), 18942.0f, 2.0f);

    for (int i = 1; i < MultiBandEQProcessor::numCurvePoints; ++i)
        EXPECT_GT (MultiBandEQProcessor::getCurveFrequency (i), MultiBandEQProcessor::getCurveFrequency (i - 1));

    // Empty until prepared; then all zero until the first block sets the gains.
    MultiBandEQProcessor eq;
    EXPECT_TRUE (eq.getDisplayCurve().empty());

    auto host = makeEq (48000.0, 256);
    const auto prepared = host->as<MultiBandEQProcessor>().getDisplayCurve();
    ASSERT_EQ (prepared.size(), 64u);

    for (const float v : prepared)
        EXPECT_EQ (v, 0.0f);
}

//==============================================================================
// A gain change glides linearly over floor (0.01 x rate) samples, across block boundaries.
TEST_F (MultiBandEq, GainChangesGlideOverTenMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);

        // DC through band 0, the other bands held down (their float high-passes leave a DC
        // residue of 1e-5). Two EQs with the same history, one of them changed: band 0's output
        // wanders by 1e-6, so the glide is read as the ratio of the two.
        auto steady = makeEq (rate, 64);
        auto changed = makeEq (rate, 64);
        auto settle = gktest::constantBlock ((int) rate, 1.0f);

        for (auto* host : { steady.get(), changed.get() })
        {
            setGainsDb (host->as<MultiBandEQProcessor>(), { 0.0f, -80.0f, -80.0f, -80.0f });
            host->processInBlocks (settle, blocksOf (64, settle.getNumSamples()));
        }

        changed->as<MultiBandEQProcessor>().getBandGainParameter (0)->setParamValue (-80.0f);

        const int rampLength = (int) std::floor (0.01 * rate);
        auto dc = gktest::constantBlock (rampLength + 200, 1.0f);
        const auto expected = steady->processInBlocks (dc, blocksOf (64, dc.getNumSamples()));
        const auto out = changed->processInBlocks (dc, blocksOf (64, dc.getNumSamples()));

        const float end = 1.0e-4f;

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float gain = i < rampLength ? 1.0f + (end - 1.0f) * (float) i / (float) rampLength : end;

            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR (out.getSample (c, i), gain * expected.getSample (c, i), 2.0e-7f) << "sample " << i << ", channel " << c;
        }
    }
}

// The same input and the same gain change give the same output whatever the block split, also with
// blocks longer than the prepared size.
TEST_F (MultiBandEq, OutputDoesNotDependOnTheBlockSplit)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int half = (int) rate / 10;
        const auto first = noise (2, half, 5), second = noise (2, half, 6);

        auto run = [&] (int prepared, const std::vector<int>& sizesA, const std::vector<int>& sizesB)
        {
            auto host = makeEq (rate, prepared);
            auto& eq = host->as<MultiBandEQProcessor>();
            setGainsDb (eq, { -6.0f, 3.0f, -20.0f, 1.5f });

            const auto a = host->processInBlocks (first, sizesA);
            setGainsDb (eq, { 2.0f, -80.0f, 0.0f, -3.0f });
            const auto b = host->processInBlocks (second, sizesB);

            juce::AudioBuffer<float> out (2, 2 * half);

            for (int c = 0; c < 2; ++c)
            {
                out.copyFrom (c, 0, a, c, 0, half);
                out.copyFrom (c, half, b, c, 0, half);
            }

            return out;
        };

        const auto reference = run (1, blocksOf (1, half), blocksOf (1, half));

        // The sections snap state values within 1e-8 to zero at the end of each run, so a split
        // may differ by that much, raised by the low-pass gain; a misplaced glide would be 1e-2.
        const float tolerance = 1.0e-5f;

        for (const auto& setup : gktest::getTestSetups())
        {
            if (setup.sampleRate != rate || setup.blockSize == 1)
                continue;

            SCOPED_TRACE (setup.describe());
            const int prepared = setup.blockSize > 0 ? setup.blockSize : 1024;
            const auto out = run (prepared, gktest::makeBlockSizes (setup, half, 21), gktest::makeBlockSizes (setup, half, 22));
            EXPECT_LT (maxDifference (reference, out), tolerance);
        }

        SCOPED_TRACE ("blocks of 1000 and 700, prepared for 64");
        EXPECT_LT (maxDifference (reference, run (64, blocksOf (1000, half), blocksOf (700, half))), tolerance);
    }
}

namespace
{
    /** Channel c of the input through each band's chain of JUCE sections (the crossovers' designs),
        run chunk by chunk in chunks of the prepared size within each block as the EQ runs them,
        scaled sample by sample by gainAt (band, sample) and summed in band order. */
    std::vector<float> juceSectionSum (const juce::AudioBuffer<float>& input, int c, double rate, int prepared,
                                       const std::vector<int>& sizes, const std::function<float (size_t, int)>& gainAt)
    {
        using Filter = juce::dsp::IIR::Filter<float>;
        using Coefficients = juce::dsp::IIR::Coefficients<float>;

        std::array<std::vector<Filter>, 4> bands;

        for (size_t band = 0; band < 4; ++band)
        {
            for (const auto& [kind, f] : bandDesigns[band])
            {
                const auto d = kind == Section::lowPass  ? LinkwitzRileyCrossover::makeLowPass (rate, f)
                             : kind == Section::highPass ? LinkwitzRileyCrossover::makeHighPass (rate, f)
                                                         : LinkwitzRileyCrossover::makeAllPass (rate, f);
                bands[band].emplace_back (new Coefficients (d[0], d[1], d[2], 1.0f, d[3], d[4]));
            }
        }

        std::vector<float> out;
        int pos = 0;

        for (const int size : sizes)
        {
            for (int start = 0; start < size; start += prepared)
            {
                const int n = juce::jmin (prepared, size - start);
                std::vector<float> sum ((size_t) n, 0.0f), work ((size_t) n);

                for (size_t band = 0; band < 4; ++band)
                {
                    std::copy_n (input.getReadPointer (c, pos), n, work.begin());
                    float* channels[] = { work.data() };
                    juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);

                    for (auto& f : bands[band])
                        f.process (juce::dsp::ProcessContextReplacing<float> (block));

                    for (int i = 0; i < n; ++i)
                        sum[(size_t) i] += work[(size_t) i] * gainAt (band, pos + i);
                }

                out.insert (out.end(), sum.begin(), sum.end());
                pos += n;
            }
        }

        return out;
    }
} // namespace

// Once the gains have settled, each output sample is exactly the sum, in band order, of the
// input run through the band's chain of JUCE sections (the crossovers' designs) chunk by chunk and
// scaled by the band's gain: the crossovers' lanes are each wired to their own band and channel
// and lose nothing.
TEST_F (MultiBandEq, SettledOutputIsExactlyTheSumOfTheJuceSections)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 256;
    const std::vector<int> sizes { 700, 1, 256, 37, 300, 511, 0, 1200 };
    int total = 0;

    for (const int n : sizes)
        total += n;

    auto host = makeEq (rate, prepared);
    auto& eq = host->as<MultiBandEQProcessor>();
    setGainsDb (eq, { -6.0f, 3.0f, -20.0f, 1.5f });
    const auto input = noise (2, total, 11);
    const auto output = host->processInBlocks (input, sizes);

    Gains gains {};

    for (size_t band = 0; band < 4; ++band)
        gains[band] = AudioNode::gainFromDecibels (AudioNode::realValueOf (*eq.getBandGainParameter ((int) band)));

    const int settled = (int) std::floor (MultiBandEQProcessor::rampSeconds * rate);
    int mismatches = 0;

    for (int c = 0; c < 2; ++c)
    {
        const auto sum = juceSectionSum (input, c, rate, prepared, sizes, [&] (size_t band, int) { return gains[band]; });

        for (int pos = settled; pos < total; ++pos)
            if (output.getSample (c, pos) != sum[(size_t) pos])
                ++mismatches;
    }

    EXPECT_EQ (mismatches, 0);
}

// Through the fade-in, gain changes at block starts and a change in mid-glide, on a stereo or a
// mono buffer, the output stays within -120 dB of its peak of the JUCE sections summed with gains
// that glide linearly over 10 ms (a glide in float is off a linear one by its rounding alone).
TEST_F (MultiBandEq, GlidingOutputStaysTheSumOfTheJuceSections)
{
    struct Segment
    {
        std::array<float, 4> gainsDb;
        std::vector<int> sizes;
    };

    struct Case
    {
        const char* name;
        double rate;
        int prepared, numChannels;
        std::vector<Segment> segments;
    };

    const std::vector<Case> cases {
        { "stereo, fade-in and two changes", 48000.0, 512, 2,
          { { { -6.0f, 3.0f, -20.0f, 1.5f }, { 512, 512 } },
            { { 2.0f, -80.0f, 0.0f, -3.0f }, { 512, 100, 412, 512 } },
            { { -100.0f, 6.0f, -3.0f, 0.0f }, { 200, 1300 } } } },
        { "stereo, a change in mid-glide, long blocks in chunks", 44100.0, 128, 2,
          { { { 0.0f, 0.0f, 0.0f, 0.0f }, { 300 } },
            { { -12.0f, 4.0f, 6.0f, -40.0f }, { 1000, 37 } },
            { { 1.0f, 1.0f, -1.0f, -1.0f }, { 2000 } } } },
        { "mono", 48000.0, 256, 1,
          { { { -6.0f, 3.0f, -20.0f, 1.5f }, { 256, 256 } },
            { { 2.0f, -80.0f, 0.0f, -3.0f }, { 700, 300 } } } },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        auto host = makeEq (tc.rate, tc.prepared);
        auto& eq = host->as<MultiBandEQProcessor>();
        const int rampLength = (int) std::floor (MultiBandEQProcessor::rampSeconds * tc.rate);

        // Each segment glides from where the last one stood at its start to its own gains.
        struct Glide { int start; Gains from, to; };
        std::vector<Glide> glides;
        std::vector<int> sizes;
        Gains standing {};

        auto modelGain = [&] (size_t band, int pos)
        {
            const Glide* g = &glides.front();

            for (const auto& glide : glides)
                if (glide.start <= pos)
                    g = &glide;

            const double t = juce::jmin (1.0, (double) (pos - g->start) / rampLength);
            return (float) ((double) g->from[band] + t * ((double) g->to[band] - (double) g->from[band]));
        };

        // The gains as the EQ reads them back from its parameters.
        auto gainsOf = [&eq] (const std::array<float, 4>& dB)
        {
            setGainsDb (eq, dB);
            Gains g {};

            for (size_t band = 0; band < 4; ++band)
                g[band] = AudioNode::gainFromDecibels (AudioNode::realValueOf (*eq.getBandGainParameter ((int) band)));

            return g;
        };

        int total = 0;

        for (const auto& segment : tc.segments)
        {
            const Gains to = gainsOf (segment.gainsDb);

            if (! glides.empty())
                for (size_t band = 0; band < 4; ++band)
                    standing[band] = modelGain (band, total);

            glides.push_back ({ total, standing, to });

            for (const int n : segment.sizes)
                sizes.push_back (n), total += n;
        }

        const auto input = noise (tc.numChannels, total, 17);
        juce::AudioBuffer<float> output (tc.numChannels, total);
        int pos = 0;

        for (size_t k = 0; k < tc.segments.size(); ++k)
        {
            setGainsDb (eq, tc.segments[k].gainsDb);
            int length = 0;

            for (const int n : tc.segments[k].sizes)
                length += n;

            juce::AudioBuffer<float> part (tc.numChannels, length);

            for (int c = 0; c < tc.numChannels; ++c)
                part.copyFrom (c, 0, input, c, pos, length);

            const auto out = host->processInBlocks (part, tc.segments[k].sizes);

            for (int c = 0; c < tc.numChannels; ++c)
                output.copyFrom (c, pos, out, c, 0, length);

            pos += length;
        }

        for (int c = 0; c < tc.numChannels; ++c)
        {
            const auto expected = juceSectionSum (input, c, tc.rate, tc.prepared, sizes, modelGain);
            float peak = 0.0f, worst = 0.0f;

            for (int i = 0; i < total; ++i)
            {
                peak = juce::jmax (peak, std::abs (expected[(size_t) i]));
                worst = juce::jmax (worst, std::abs (output.getSample (c, i) - expected[(size_t) i]));
            }

            EXPECT_GT (peak, 0.1f) << "channel " << c;
            EXPECT_LE (worst, 1.0e-6f * peak) << "channel " << c;
        }
    }
}

//==============================================================================
TEST_F (MultiBandEq, FrequencyParametersChangeNeitherSoundNorCurve)
{
    const auto input = noise (2, 4096, 8);

    auto plain = makeEq (48000.0, 512);
    const auto expected = plain->processInBlocks (input, blocksOf (512, input.getNumSamples()));

    auto moved = makeEq (48000.0, 512);
    auto& eq = moved->as<MultiBandEQProcessor>();
    eq.getControlParameter (MultiBandEQProcessor::freqLoIndex)->setParamValue (1000.0f);
    eq.getControlParameter (MultiBandEQProcessor::freqHiIndex)->setParamValue (3000.0f);
    const auto out = moved->processInBlocks (input, blocksOf (512, input.getNumSamples()));

    EXPECT_EQ (maxDifference (expected, out), 0.0f);
    EXPECT_EQ (plain->as<MultiBandEQProcessor>().getDisplayCurve(), eq.getDisplayCurve());
}

TEST_F (MultiBandEq, ChannelsBeyondTheStereoPairKeepTheirInput)
{
    auto host = makeEq (44100.0, 256);
    const auto input = noise (4, 256, 9);
    auto block = input;
    host->process (block);

    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));

    EXPECT_GT (maxDifference (input, block), 0.0f);
}

// The curve is rewritten on the audio thread while the editor reads it: a hand-over without tearing
// (run under ThreadSanitizer).
TEST_F (MultiBandEq, CurveCanBeReadWhileTheAudioThreadRewritesIt)
{
    auto host = makeEq (44100.0, 64);
    auto& eq = host->as<MultiBandEQProcessor>();
    auto* low = eq.getBandGainParameter (0);
    std::atomic<bool> reading { false }, done { false };

    std::thread audio ([&]
    {
        auto block = noise (2, 64, 13);

        while (! reading)
            std::this_thread::yield();

        for (int i = 0; i < 300; ++i)
        {
            low->param->setStoredValue ((i & 1) != 0 ? -20.0f : 3.0f);
            host->process (block);
        }

        done = true;
    });

    int outOfRange = 0;
    reading = true;

    while (! done)
        for (const float v : eq.getDisplayCurve())
            if (! (v >= 0.0f && v < 1.5f))
                ++outOfRange;

    audio.join();
    EXPECT_EQ (outOfRange, 0);

    // The last block set "Low" to -20 dB: at 20 Hz the curve shows a tenth (band 1 adds 1e-5).
    EXPECT_NEAR (eq.getDisplayCurve().front(), 0.1f, 1.0e-3f);
}

//==============================================================================
// Processing allocates nothing and takes no lock, also for blocks longer than the prepared size:
// they run in chunks of it, the analyser's included.
TEST_F (MultiBandEq, LongBlocksRunInChunksWithoutAllocating)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    auto host = makeEq (48000.0, 256);
    auto& eq = host->as<MultiBandEQProcessor>();
    auto warmUp = noise (2, 4096, 10);
    host->processInBlocks (warmUp, blocksOf (256, warmUp.getNumSamples()));

    auto frameBlock = noise (2, 512, 11);   // the frame's dry copy holds twice the prepared size
    auto longBlock = noise (2, 2000, 12);   // more than that: handed to the EQ directly
    juce::MidiBuffer midi;

    gktest::RealtimeGuard::reset();

    setGainsDb (eq, { -3.0f, 2.0f, -10.0f, 4.0f });
    host->process (frameBlock);

    {
        const juce::ScopedLock sl (eq.getCallbackLock());
        const gktest::RealtimeGuard::ScopedAudioThread audioThread;
        eq.processBlock_internal (longBlock, midi);
    }

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
}
