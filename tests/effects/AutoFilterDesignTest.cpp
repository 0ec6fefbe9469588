#include "dsp/filters/Dsp.h"
#include "effects/AutoFilterDesign.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
    using D = AutoFilterDesign;
    constexpr double fs = 48000.0;

    double dB (std::complex<double> h)   { return 20.0 * std::log10 (std::abs (h)); }

    D designed (int type, D::Params values)
    {
        D d (type);
        values[0] = fs;
        d.setParams (values);
        return d;
    }

    /** The steady amplitude of a sine at hz through the design (both channels alike). */
    double measuredGain (D d, double hz)
    {
        const int n = 48000;
        std::vector<float> left ((size_t) n), right ((size_t) n);

        for (int i = 0; i < n; ++i)
            left[(size_t) i] = right[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / fs);

        float* channels[] { left.data(), right.data() };
        d.process (n, channels, 2);

        double peak = 0.0;

        for (int i = n / 2; i < n; ++i)
            peak = std::max (peak, (double) std::abs (right[(size_t) i]));

        return peak;
    }
} // namespace

// The layouts and kinds the layer's RBJ family has: ids, labels, ranges and defaults by index.
TEST (AutoFilterDesign, EveryTypeHasItsParameterLayout)
{
    struct Row { int type; std::vector<int> ids; };
    const Row rows[] = {
        { 1, { 0, 1, 2 } }, { 2, { 0, 1, 2 } }, { 9, { 0, 1, 2 } },
        { 3, { 0, 1, 3 } }, { 4, { 0, 1, 3 } }, { 5, { 0, 1, 3 } },
        { 6, { 0, 1, 5, 6 } }, { 7, { 0, 1, 5, 6 } }, { 8, { 0, 1, 5, 3 } },
    };

    for (const auto& row : rows)
    {
        const D d (row.type);
        ASSERT_EQ (d.getNumParams(), (int) row.ids.size()) << row.type;

        for (int i = 0; i < d.getNumParams(); ++i)
            EXPECT_EQ (d.getParamInfo (i).id, row.ids[(size_t) i]) << row.type << " " << i;

        EXPECT_STREQ (d.getParamInfo (1).label, "Fc");
        EXPECT_DOUBLE_EQ (d.getParam (1), 2000.0);
    }

    const D shelf (6);
    EXPECT_DOUBLE_EQ (shelf.getParam (2), -6.0);   // gain
    EXPECT_DOUBLE_EQ (shelf.getParam (3), 1.0);    // slope
    EXPECT_DOUBLE_EQ (shelf.getParamInfo (2).toNative (0.75), 12.0);
    EXPECT_DOUBLE_EQ (D (1).getParamInfo (2).toNative (0.0), 1.0 / 16.0);
    EXPECT_DOUBLE_EQ (D (1).getParamInfo (2).toNative (1.0), 16.0);
    EXPECT_NEAR (D (1).getParamInfo (1).toNative (0.5), std::sqrt (10.0 * 22040.0), 1.0e-9);
    EXPECT_DOUBLE_EQ (D (1).getParamInfo (0).defaultValue, 44100.0);
}

// Cookbook values at the analytic points, and a sine through the running design agreeing.
TEST (AutoFilterDesign, CookbookResponsesMeetTheirAnalyticValues)
{
    const double q = 1.0 / std::sqrt (2.0);

    EXPECT_NEAR (dB (designed (1, { 0, 1000, q }).response (1000 / fs)), -3.0103, 0.01);
    EXPECT_NEAR (dB (designed (2, { 0, 1000, q }).response (1000 / fs)), -3.0103, 0.01);
    EXPECT_NEAR (dB (designed (4, { 0, 1000, 2.0 }).response (1000 / fs)), 0.0, 0.01);
    EXPECT_NEAR (std::abs (designed (3, { 0, 1000, 1.0 }).response (1000 / fs)), 1.0 / (2.0 * std::sinh (std::log (2.0) / 2.0 * 1.0 * (2.0 * juce::MathConstants<double>::pi * 1000.0 / fs) / std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 / fs))), 1.0e-9);
    EXPECT_LT (dB (designed (5, { 0, 1000, 1.0 }).response (1000 / fs)), -100.0);
    EXPECT_NEAR (dB (designed (6, { 0, 1000, 9.0, 1.0 }).response (10 / fs)), 9.0, 0.01);
    EXPECT_NEAR (dB (designed (7, { 0, 1000, -12.0, 1.0 }).response (20000 / fs)), -12.0, 0.05);
    EXPECT_NEAR (dB (designed (8, { 0, 1000, 6.0, 1.0 }).response (1000 / fs)), 6.0, 0.01);

    for (const double f : { 20.0, 500.0, 1000.0, 5000.0, 20000.0 })
        EXPECT_NEAR (dB (designed (9, { 0, 1000, 3.0 }).response (f / fs)), 0.0, 1.0e-9) << f;

    EXPECT_NEAR (measuredGain (designed (1, { 0, 1000, 4.0 }), 1000.0), 4.0, 0.01);
    EXPECT_NEAR (measuredGain (designed (6, { 0, 2000, 12.0, 1.0 }), 50.0), std::pow (10.0, 12.0 / 20.0), 0.01);
}

// The first set applies at once; a later one glides linearly over 1024 samples and lands exactly.
TEST (AutoFilterDesign, GlidesLinearlyAndLandsExactlyOnTarget)
{
    D d (1);
    d.setParams ({ fs, 1000.0, 1.0 });
    EXPECT_FALSE (d.isGliding());
    const auto start = d.getCurrentCoefficients();
    EXPECT_DOUBLE_EQ (start.b0, D::makeCoefficients (1, { fs, 1000.0, 1.0 }).b0);

    d.setParam (1, 3000.0);
    ASSERT_TRUE (d.isGliding());

    std::vector<float> buffer (1024, 0.0f);
    float* one[] { buffer.data() };
    d.process (512, one, 1);

    // Halfway in frequency: the section of 2000 Hz.
    EXPECT_NEAR (d.getCurrentCoefficients().b0, D::makeCoefficients (1, { fs, 2000.0, 1.0 }).b0, 1.0e-12);

    d.process (511, one, 1);
    EXPECT_TRUE (d.isGliding());
    d.process (1, one, 1);
    EXPECT_FALSE (d.isGliding());

    const auto end = d.getCurrentCoefficients(), target = D::makeCoefficients (1, { fs, 3000.0, 1.0 });
    EXPECT_EQ (end.b0, target.b0);
    EXPECT_EQ (end.a1, target.a1);
    EXPECT_EQ (end.a2, target.a2);
}

// A stereo block runs both channels together; each comes out exactly as it does on its own,
// through a glide too.
TEST (AutoFilterDesign, BothChannelsTogetherGiveEachWhatItGivesAlone)
{
    D pair (1), leftAlone (1), rightAlone (1);
    juce::Random random (3);
    std::vector<float> left (900), right (900);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = 2.0f * random.nextFloat() - 1.0f;
    }

    auto expectedLeft = left, expectedRight = right;

    for (int block = 0; block < 3; ++block)
    {
        for (auto* d : { &pair, &leftAlone, &rightAlone })
            d->setParams ({ fs, block == 0 ? 1000.0 : 6000.0, 0.7 + 0.3 * block });

        const size_t start = (size_t) block * 300;
        float* both[] { left.data() + start, right.data() + start };
        float* l[] { expectedLeft.data() + start };
        float* r[] { expectedRight.data() + start };
        pair.process (300, both, 2);
        leftAlone.process (300, l, 1);
        rightAlone.process (300, r, 1);
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], expectedLeft[i]) << i;
        ASSERT_EQ (right[i], expectedRight[i]) << i;
    }
}

// Defaults first, then what the old design shares by id, limited to the new range.
TEST (AutoFilterDesign, CopiesParametersByIdIntoItsOwnRange)
{
    const auto bandPass = designed (4, { 0, 700.0, 3.0 });

    D stop (5);
    stop.copyParamsFrom (bandPass);
    EXPECT_DOUBLE_EQ (stop.getParam (1), 700.0);
    EXPECT_DOUBLE_EQ (stop.getParam (2), 3.0);        // the octave bandwidth carries over

    D lowPass (1);
    lowPass.copyParamsFrom (bandPass);
    EXPECT_DOUBLE_EQ (lowPass.getParam (2), 1.0);     // Q is another id: its default

    D shelf (6);
    shelf.copyParamsFrom (designed (1, { 0, 30000.0, 40.0 }));
    EXPECT_DOUBLE_EQ (shelf.getParam (0), fs);
    EXPECT_DOUBLE_EQ (shelf.getParam (1), 22040.0);   // clamped
    EXPECT_DOUBLE_EQ (shelf.getParam (2), -6.0);
    EXPECT_DOUBLE_EQ (shelf.getParam (3), 1.0);

    D q (2);
    q.copyParamsFrom (designed (1, { 0, 1000.0, 40.0 }));
    EXPECT_DOUBLE_EQ (q.getParam (2), 16.0);          // Q clamped to 1/16..16
}

// Over a grid of settings at the three rates every section is stable.
TEST (AutoFilterDesign, PolesStayInsideTheUnitCircleOverTheRanges)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int type = 1; type <= 9; ++type)
            for (const double f : { 10.0, 100.0, 1000.0, 10000.0, 20000.0, 22040.0 })
                for (const double p2 : { 0.0, 0.25, 0.5, 0.75, 1.0 })
                    for (const double p3 : { 0.0, 0.5, 1.0 })
                    {
                        D d (type);
                        D::Params v { rate, f, d.getParamInfo (2).toNative (p2), d.getNumParams() > 3 ? d.getParamInfo (3).toNative (p3) : 0.0 };
                        const auto c = D::makeCoefficients (type, v);

                        // Both roots of z^2 + a1 z + a2 inside: |a2| < 1 and |a1| < 1 + a2.
                        ASSERT_LT (std::abs (c.a2), 1.0) << rate << " " << type << " " << f << " " << p2 << " " << p3;
                        ASSERT_LT (std::abs (c.a1), 1.0 + c.a2) << rate << " " << type << " " << f << " " << p2 << " " << p3;
                    }
}

// The auto filter's nine types give the responses of the filter layer's cookbook designs of the
// same kind, parameter for parameter by index, so the two may stand in for each other.
TEST (AutoFilterDesign, RespondsAsTheFilterLayersCookbookDesigns)
{
    using namespace Dsp::RBJ::Design;
    const std::function<std::unique_ptr<Dsp::Filter>()> layerDesigns[] {
        [] { return std::make_unique<LowPass>(); },   [] { return std::make_unique<HighPass>(); },
        [] { return std::make_unique<BandPass1>(); }, [] { return std::make_unique<BandPass2>(); },
        [] { return std::make_unique<BandStop>(); },  [] { return std::make_unique<LowShelf>(); },
        [] { return std::make_unique<HighShelf>(); }, [] { return std::make_unique<BandShelf>(); },
        [] { return std::make_unique<AllPass>(); }
    };

    // Per type: the frequency and the values at indices 2 and 3 (Q, bandwidth, gain or slope).
    const D::Params settings[] { { 0, 80.0, 0.3, 0.5 }, { 0, 1000.0, 4.0, 2.0 }, { 0, 12000.0, 1.0, 1.0 } };

    for (int type = 1; type <= 9; ++type)
    {
        for (const auto& values : settings)
        {
            auto ours = designed (type, values);
            auto layer = layerDesigns[type - 1]();
            ASSERT_EQ (layer->getNumParams(), ours.getNumParams()) << type;

            for (int i = 0; i < ours.getNumParams(); ++i)
                layer->setParam (i, ours.getParam (i));

            for (const double hz : { 20.0, 200.0, 1000.0, 5000.0, 15000.0, 23000.0 })
            {
                const auto expected = layer->response (hz / fs), actual = ours.response (hz / fs);
                EXPECT_NEAR (std::abs (actual - expected), 0.0, 1.0e-9 * std::max (1.0, std::abs (expected)))
                    << "type " << type << " at " << hz << " Hz, Fc " << values[1];
            }
        }
    }
}
