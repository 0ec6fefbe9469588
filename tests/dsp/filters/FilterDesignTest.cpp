#include "support/FilterMeasures.h"
#include "support/RealtimeGuard.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace Dsp;
using FilterMeasures::everyCatalogueEntry;

namespace
{
    /** Settings at which every design's impulse dies out well within the analysis length. */
    void setModerately (Filter& f, double rate)
    {
        f.setParam (idSampleRate, rate);
        f.setParam (idFrequency, 3000.0);
        f.setParam (idBandwidthHz, 2000.0);
        f.setParam (idOrder, 4.0);
        f.setParam (idGain, 6.0);
    }

    std::vector<float> noise (int n, int seed)
    {
        juce::Random random (seed);
        std::vector<float> v ((size_t) n);

        for (auto& x : v)
            x = random.nextFloat() * 2.0f - 1.0f;

        return v;
    }

    /** Runs a stereo signal through f in blocks of the given lengths (repeated), returns channel 0 and 1. */
    std::array<std::vector<float>, 2> runInBlocks (Filter& f, const std::vector<float>& input, const std::vector<int>& blocks)
    {
        std::array<std::vector<float>, 2> out { input, input };
        int pos = 0;

        for (size_t b = 0; pos < (int) input.size(); ++b)
        {
            const int n = std::min (blocks[b % blocks.size()], (int) input.size() - pos);
            float* channels[] = { out[0].data() + pos, out[1].data() + pos };
            f.process (n, channels);
            pos += n;
        }

        return out;
    }
} // namespace

// The complex response equals the FFT of the impulse response process() gives, for every design.
TEST (DspFilterDesign, ResponseIsTheFourierTransformOfTheImpulseResponse)
{
    constexpr int order = 15, size = 1 << order;
    juce::dsp::FFT fft (order);

    for (auto [family, type] : everyCatalogueEntry())
    {
        auto pair = Catalogue::createDesignPair (family, type);
        setModerately (*pair.staging, 48000.0);
        SCOPED_TRACE (pair.staging->getName());

        auto impulse = FilterMeasures::impulseResponse (*pair.staging, size);
        std::vector<std::complex<float>> in ((size_t) size), spectrum ((size_t) size);

        for (int i = 0; i < size; ++i)
            in[(size_t) i] = impulse[(size_t) i];

        fft.perform (in.data(), spectrum.data(), false);

        for (int bin = 1; bin < size / 2; bin += 97)
        {
            const auto expected = pair.staging->response ((double) bin / size);
            const auto measured = std::complex<double> (spectrum[(size_t) bin]);
            EXPECT_NEAR (std::abs (measured - expected), 0.0, 1.0e-4 * std::max (1.0, std::abs (expected))) << bin;
        }
    }
}

// Direct forms I and II run the same sections: the same output up to rounding.
TEST (DspFilterDesign, DirectFormsOneAndTwoGiveTheSameOutput)
{
    const auto input = noise (4096, 3);

    for (auto [family, type] : everyCatalogueEntry())
    {
        auto pair = Catalogue::createDesignPair (family, type);
        FilterDesign<Butterworth::Design::LowPass<50>, 2, DirectFormI> unused;
        (void) unused;

        // The same design class in both forms: the catalogue's staging design is form II, one channel;
        // its processing design is form I (smoothed, here without a glide).
        setModerately (*pair.staging, 44100.0);
        pair.processing->setParams (pair.staging->getParams());

        auto formII = runInBlocks (*pair.staging, input, { 512 });
        auto formI = runInBlocks (*pair.processing, input, { 512 });

        double peak = 0.0, difference = 0.0;

        for (size_t i = 0; i < input.size(); ++i)
        {
            peak = std::max (peak, (double) std::abs (formI[0][i]));
            difference = std::max (difference, (double) std::abs (formI[0][i] - formII[0][i]));
        }

        EXPECT_LE (difference, 1.0e-5 * std::max (1.0, peak)) << pair.staging->getName();
    }
}

// However a signal is cut into blocks (empty ones too), the output is the same, gliding or not:
// for a design redesigned sample by sample and for one with a glide shortcut.
template <class D>
void expectTheSameOutputOverBlockSplits()
{
    const auto input = noise (6000, 5);

    for (const auto& blocks : { std::vector<int> { 1 }, { 64 }, { 0, 7, 1024, 0, 333 }, { 5000 } })
    {
        SmoothedFilterDesign<D, 2, DirectFormI> whole (1024), split (1024);

        for (auto* f : { &whole, &split })
        {
            setModerately (*f, 48000.0);
            f->setParam (idFrequency, 500.0);   // starts a glide
        }

        EXPECT_EQ (runInBlocks (whole, input, { 6000 }), runInBlocks (split, input, blocks));
    }
}

TEST (DspFilterDesign, OutputDoesNotDependOnTheBlockSplit)
{
    expectTheSameOutputOverBlockSplits<Elliptic::Design::BandPass<50>>();
    expectTheSameOutputOverBlockSplits<RBJ::Design::LowShelf>();
}

// A cookbook glide designs its samples in runs (a slow glide on parabolas through exact designs,
// a fast one with the cosine and sine of a moving frequency by rotation; two channels at once)
// and comes out as a reference that redesigns from the interpolated values every sample and runs
// them one at a time: within 1e-6 of the peak, one channel alone exactly as the pair's left. For
// every kind, over a frequency-only sweep down to the bottom of the range, one where every
// parameter moves, one across the clamp below Nyquist and a slow one as an LFO moves it, each
// with a new target half way through.
TEST (DspFilterDesign, CookbookGlidesMatchARedesignEverySample)
{
    struct Case
    {
        const char* name;
        double rate;
        std::array<double, 3> start, target, retarget;    // frequency, parameter 2, parameter 3
    };

    const Case cases[] = {
        { "frequency alone", 48000.0, { { 9000.0, 1.5, 1.0 } }, { { 20.0, 1.5, 1.0 } }, { { 2000.0, 1.5, 1.0 } } },
        { "everything moves", 44100.0, { { 300.0, 0.4, 0.5 } }, { { 6000.0, 2.0, 1.5 } }, { { 800.0, 1.2, 0.8 } } },
        { "across the clamp", 8000.0, { { 1000.0, 1.0, 1.0 } }, { { 4500.0, 1.0, 1.0 } }, { { 3000.0, 1.0, 1.0 } } },
        { "slowly, as an LFO moves it", 48000.0, { { 1000.0, 1.5, 1.0 } }, { { 1300.0, 1.6, 1.1 } }, { { 900.0, 1.5, 1.0 } } },
    };

    constexpr int rbjFamily = 1, length = 1024, total = 2600, retargetAt = 700;
    const std::array<std::vector<float>, 2> input { noise (total, 11), noise (total, 12) };

    for (int type = 1; type <= 9; ++type)
    {
        for (const auto& c : cases)
        {
            auto gliding = Catalogue::createDesignPair (rbjFamily, type, length).processing;
            auto reference = Catalogue::createDesignPair (rbjFamily, type, length).processing;
            SCOPED_TRACE (std::string (gliding->getName()) + ", " + c.name);

            const auto valuesFor = [&] (const std::array<double, 3>& v)
            {
                Params p = gliding->getParams();
                p[0] = c.rate;

                for (int i = 1; i < gliding->getNumParams(); ++i)
                    p[i] = gliding->getParamInfo (i).getId() == idGain ? (v[(size_t) i - 1] - 1.0) * 12.0 : v[(size_t) i - 1];

                return p;
            };

            // One channel alone runs the one-lane arithmetic: exactly the pair's left channel.
            auto alone = Catalogue::createDesignPair (rbjFamily, type, length).processing;

            for (auto* f : { gliding.get(), reference.get(), alone.get() })
                f->setParamsAtOnce (valuesFor (c.start));

            gliding->setParams (valuesFor (c.target));
            alone->setParams (valuesFor (c.target));

            auto output = input, expected = input;
            auto single = input[0];
            Params from = valuesFor (c.start), to = valuesFor (c.target), reached = from;
            int k = 0, pos = 0;

            // The glide in blocks that fall across its runs; the reference a sample at a time.
            for (int block = 37; pos < total; pos += block, block = block * 5 % 193 + 1)
            {
                if (pos >= retargetAt && to == valuesFor (c.target))
                {
                    to = valuesFor (c.retarget);
                    from = reached;
                    k = 0;
                    gliding->setParams (to);
                    alone->setParams (to);
                }

                const int n = std::min (block, total - pos);
                float* both[] = { output[0].data() + pos, output[1].data() + pos };
                gliding->process (n, both);
                float* left[] = { single.data() + pos };
                alone->process (n, left, 1);

                for (int i = pos; i < pos + n; ++i)
                {
                    if (k < length && ++k < length)
                        for (int p = 1; p < gliding->getNumParams(); ++p)
                            reached[p] = from[p] + (to[p] - from[p]) * k / length;
                    else
                        reached = to;

                    reference->setParamsAtOnce (reached);
                    float* one[] = { expected[0].data() + i, expected[1].data() + i };
                    reference->process (1, one);
                }
            }

            double peak = 1.0, worst = 0.0;

            for (size_t ch = 0; ch < 2; ++ch)
                for (int i = 0; i < total; ++i)
                {
                    peak = std::max (peak, (double) std::abs (expected[ch][(size_t) i]));
                    worst = std::max (worst, (double) std::abs (output[ch][(size_t) i] - expected[ch][(size_t) i]));
                }

            EXPECT_LE (worst, 1.0e-6 * peak);
            EXPECT_EQ (single, output[0]);
            EXPECT_EQ (gliding->getStage (0).a1, reference->getStage (0).a1);
        }
    }
}

// The glide shortcut of a cookbook design, reached from a test.
template <class D>
struct GlideProbe : D
{
    using D::designGlide;
};

// A slow cookbook glide (an LFO's sweep) follows parabolas over every span, no span designed
// sample by sample; a fast one is designed sample by sample. Either way each sample's section is
// within 1e-8 of its exact design (the feed-forward ones relative to their largest).
template <class D>
void expectCurvedRunsOnlyForSlowGlides()
{
    SCOPED_TRACE (D().getName());

    struct Case
    {
        double from, to;
        bool curved;
    };

    const Case cases[] = { { 1000.0, 1100.0, true }, { 9000.0, 20.0, false } };

    for (const auto& c : cases)
    {
        const GlideProbe<D> probe;
        Params from = probe.getParams(), step {};
        from[0] = 48000.0;
        from[1] = c.from;
        step[1] = (c.to - c.from) / 1024.0;
        GlideRun run;
        D exact;

        for (int first = 1; first < 1024; first += Filter::maxGlideRun)
        {
            ASSERT_TRUE (probe.designGlide (from, step, first, Filter::maxGlideRun, run));
            EXPECT_EQ (run.curved, c.curved) << "from " << c.from << " Hz, sample " << first;

            for (int j = 0; j < Filter::maxGlideRun; ++j)
            {
                exact.setParams (from.steppedBy (step, first + j));
                const Biquad e = exact.getStage (0), g = run.at (j);
                const double feed = std::max ({ std::abs (e.b0), std::abs (e.b1), std::abs (e.b2) });

                for (const auto& [got, want, size] : { std::tuple { g.b0, e.b0, feed }, { g.b1, e.b1, feed }, { g.b2, e.b2, feed },
                                                     { g.a1, e.a1, 1.0 }, { g.a2, e.a2, 1.0 } })
                    ASSERT_NEAR (got, want, 1.0e-8 * size) << "from " << c.from << " Hz, sample " << first + j;
            }
        }
    }
}

TEST (DspFilterDesign, SlowCookbookGlidesFollowParabolasWithinTheirBound)
{
    using namespace RBJ::Design;
    expectCurvedRunsOnlyForSlowGlides<LowPass>();
    expectCurvedRunsOnlyForSlowGlides<HighPass>();
    expectCurvedRunsOnlyForSlowGlides<BandPass1>();
    expectCurvedRunsOnlyForSlowGlides<BandPass2>();
    expectCurvedRunsOnlyForSlowGlides<BandStop>();
    expectCurvedRunsOnlyForSlowGlides<LowShelf>();
    expectCurvedRunsOnlyForSlowGlides<HighShelf>();
    expectCurvedRunsOnlyForSlowGlides<BandShelf>();
    expectCurvedRunsOnlyForSlowGlides<AllPass>();
}

// A two-channel design runs its channels together; each comes out exactly, sample for sample, as
// from a one-channel design of its own, in both forms, over block splits and a redesign that
// adds sections.
template <class Form>
void expectPairedChannelsAsAlone()
{
    using D = Butterworth::Design::HighPass<50>;
    const std::array<std::vector<float>, 2> input { noise (1500, 7), noise (1500, 8) };
    FilterDesign<D, 2, Form> pair;
    FilterDesign<D, 1, Form> alone[2];
    auto output = input, expected = input;
    const int blocks[] = { 1, 64, 0, 7, 300, 128, 1000 };
    int pos = 0;

    for (size_t b = 0; pos < (int) input[0].size(); ++b)
    {
        for (Filter* f : { (Filter*) &pair, (Filter*) &alone[0], (Filter*) &alone[1] })
        {
            setModerately (*f, 48000.0);
            f->setParam (idOrder, b < 3 ? 3.0 : 6.0);
        }

        const int n = std::min (blocks[b], (int) input[0].size() - pos);
        float* both[] = { output[0].data() + pos, output[1].data() + pos };
        pair.process (n, both);

        for (size_t c = 0; c < 2; ++c)
        {
            float* one[] = { expected[c].data() + pos };
            alone[c].process (n, one);
        }

        pos += n;
    }

    EXPECT_EQ (output[0], expected[0]);
    EXPECT_EQ (output[1], expected[1]);
}

TEST (DspFilterDesign, TwoChannelsTogetherGiveEachExactlyWhatItGivesAlone)
{
    expectPairedChannelsAsAlone<DirectFormI>();
    expectPairedChannelsAsAlone<DirectFormII>();
}

#if defined (__SSE2__)
// A glide's curved run handed over and run by its owner with a GlidingPair gives, sample for
// sample, what process() gives, and leaves the design where process() would: blocks of 64 that
// retarget as an LFO does, then one of 37 after which runs fall across the blocks and are refused.
TEST (DspFilterDesign, AHandedOverGlideRunsExactlyAsTheDesignWould)
{
    constexpr int rbjFamily = 1, length = 1024, total = 64 * 40;
    const std::array<std::vector<float>, 2> input { noise (total, 21), noise (total, 22) };
    auto ran = Catalogue::createDesignPair (rbjFamily, 1, length).processing;
    auto handed = Catalogue::createDesignPair (rbjFamily, 1, length).processing;

    for (auto* f : { ran.get(), handed.get() })
    {
        auto p = f->getParams();
        p[0] = 48000.0;
        p[1] = 2000.0;
        f->setParamsAtOnce (p);
    }

    auto output = input, expected = input;
    int handedOver = 0, refused = 0, pos = 0;

    for (int block = 0; pos < total; ++block)
    {
        const int n = std::min (block == 20 ? 37 : 64, total - pos);

        for (auto* f : { ran.get(), handed.get() })
            f->setParam (1, 2000.0 + 600.0 * std::sin (0.05 * block));

        float* ranChannels[] = { expected[0].data() + pos, expected[1].data() + pos };
        ran->process (n, ranChannels);

        float* l = output[0].data() + pos;
        float* r = output[1].data() + pos;
        GlidingSection g;

        if (handed->handOverGlide (n, g))
        {
            ++handedOver;
            GlidingPair pair (g.start, g.stepChange, *g.left, *g.right);

            for (int i = 0; i < n; ++i)
            {
                alignas (16) double y[2];
                const __m128d x = _mm_set_pd ((double) r[i], (double) l[i]);
                _mm_store_pd (y, i + 1 < n ? pair.process (x) : pair.processLast (x));
                l[i] = (float) y[0];
                r[i] = (float) y[1];
            }

            pair.store (*g.left, *g.right);
            *g.last = pair.lastSection();
        }
        else
        {
            ++refused;
            float* handedChannels[] = { l, r };
            handed->process (n, handedChannels);
        }

        pos += n;
    }

    EXPECT_GT (handedOver, 10);
    EXPECT_GT (refused, 0);
    EXPECT_EQ (output[0], expected[0]);
    EXPECT_EQ (output[1], expected[1]);
    EXPECT_EQ (handed->getStage (0).a1, ran->getStage (0).a1);
}
#endif

// A smoothed design: the first set applies at once; a later one glides linearly, parameter by
// parameter, and after the transition the sections are exactly the target's.
TEST (DspFilterDesign, SmoothedDesignGlidesLinearlyAndEndsExactlyOnTarget)
{
    using D = RBJ::Design::LowShelf;
    SmoothedFilterDesign<D, 2, DirectFormI> smoothed (1024);
    FilterDesign<D, 1, DirectFormII> reference;

    Params start = smoothed.getParams();
    start[0] = 48000.0;
    start[1] = 200.0;
    start[2] = -12.0;
    smoothed.setParams (start);
    reference.setParams (start);
    EXPECT_EQ (smoothed.getRemainingTransitionSamples(), 0);
    EXPECT_EQ (smoothed.getStage (0).b1, reference.getStage (0).b1);

    Params target = start;
    target[1] = 5000.0;
    target[2] = 12.0;
    target[3] = 2.0;
    smoothed.setParams (target);
    EXPECT_EQ (smoothed.getParams(), target);
    EXPECT_EQ (smoothed.getRemainingTransitionSamples(), 1024);

    std::vector<float> silence (2048, 0.0f);
    float* channels[] = { silence.data(), silence.data() };
    smoothed.process (512, channels);

    Params halfway = start;

    for (int i = 0; i < 4; ++i)
        halfway[i] = start[i] + (target[i] - start[i]) * 0.5;

    reference.setParams (halfway);
    EXPECT_NEAR (std::abs (smoothed.response (0.01) - reference.response (0.01)), 0.0, 1.0e-9);

    smoothed.process (511, channels);
    EXPECT_EQ (smoothed.getRemainingTransitionSamples(), 1);
    smoothed.process (1, channels);
    EXPECT_EQ (smoothed.getRemainingTransitionSamples(), 0);

    reference.setParams (target);
    const auto& a = smoothed.getStage (0);
    const auto& b = reference.getStage (0);
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.b1, b.b1);
    EXPECT_EQ (a.b2, b.b2);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a2, b.a2);

    // A new target half way through a glide starts from where the glide had got to.
    smoothed.setParam (1, 100.0);
    smoothed.process (512, channels);
    smoothed.setParam (2, 0.0);
    smoothed.process (1024, channels);
    EXPECT_DOUBLE_EQ (smoothed.getParams()[1], 100.0);
    reference.setParams (smoothed.getParams());
    EXPECT_EQ (smoothed.getStage (0).a1, reference.getStage (0).a1);

    // A set taken at once ends a running glide on it.
    smoothed.setParam (1, 3000.0);
    Params elsewhere = target;
    elsewhere[0] = 96000.0;
    smoothed.setParamsAtOnce (elsewhere);
    EXPECT_EQ (smoothed.getRemainingTransitionSamples(), 0);
    reference.setParams (elsewhere);
    EXPECT_EQ (smoothed.getStage (0).a1, reference.getStage (0).a1);
}

// Over a grid of every parameter's range ends and middle, at 44.1, 48 and 96 kHz, every
// design's poles stay strictly inside the unit circle and its coefficients finite.
TEST (DspFilterDesign, PolesStayInsideTheUnitCircleOverTheParameterRanges)
{
    for (auto [family, type] : everyCatalogueEntry())
    {
        auto pair = Catalogue::createDesignPair (family, type);
        Filter& f = *pair.staging;
        const int n = f.getNumParams() - 1;
        int combinations = 1;

        for (int i = 0; i < n; ++i)
            combinations *= 3;

        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (int c = 0; c < combinations; ++c)
            {
                Params p = f.getParams();
                p[0] = rate;

                for (int i = 0, code = c; i < n; ++i, code /= 3)
                    p[i + 1] = f.getParamInfo (i + 1).toNativeValue (0.5 * (code % 3));

                f.setParams (p);
                ASSERT_TRUE (FilterMeasures::polesInsideUnitCircle (f)) << f.getName() << " at " << rate << ", case " << c;
                ASSERT_TRUE (std::isfinite (std::abs (f.response (0.1)))) << f.getName() << " case " << c;
            }
        }
    }
}

// Redesigns happen on the audio thread (a smoothed design redesigns every sample of a glide):
// neither they nor processing allocate, lock or wait, for any design of the catalogue.
TEST (DspFilterDesign, RedesignAndProcessingAreRealtimeSafe)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the real-time guard is not built in this configuration";

    std::vector<Catalogue::DesignPair> designs;

    for (auto [family, type] : everyCatalogueEntry())
        designs.push_back (Catalogue::createDesignPair (family, type, 64));

    auto block = noise (256, 9);
    float* channels[] = { block.data(), block.data() };

    gktest::RealtimeGuard::reset();

    {
        gktest::RealtimeGuard::ScopedAudioThread audio;

        for (auto& pair : designs)
        {
            for (Filter* f : { pair.staging.get(), pair.processing.get() })
            {
                setModerately (*f, 48000.0);
                f->setParam (idOrder, 9.0);
                f->setParam (idFrequency, 700.0);
                f->process (256, channels);
                f->setParam (idOrder, 3.0);
                f->process (256, channels);
                f->reset();
            }
        }
    }

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << gktest::RealtimeGuard::describeOffenders();
}
