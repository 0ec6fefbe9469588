#include "RBJ.h"

#include <cmath>

namespace Dsp::RBJ::Design
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;

        struct Layout
        {
            std::array<ParamInfo, 4> infos;
            int size;
        };

        const Layout& layoutFor (Kind kind) noexcept
        {
            static const Layout withQ { { ParamInfo::forId (idSampleRate), ParamInfo::forId (idFrequency), ParamInfo::forId (idQ) }, 3 };
            static const Layout band { { ParamInfo::forId (idSampleRate), ParamInfo::centreFrequency(), ParamInfo::forId (idBandwidth) }, 3 };
            static const Layout shelf { { ParamInfo::forId (idSampleRate), ParamInfo::forId (idFrequency), ParamInfo::forId (idGain), ParamInfo::forId (idSlope) }, 4 };
            static const Layout bandShelf { { ParamInfo::forId (idSampleRate), ParamInfo::centreFrequency(), ParamInfo::forId (idGain), ParamInfo::forId (idBandwidth) }, 4 };

            switch (kind)
            {
                case Kind::lowPass:
                case Kind::highPass:
                case Kind::allPass:     return withQ;
                case Kind::bandPass1:
                case Kind::bandPass2:
                case Kind::bandStop:    return band;
                case Kind::lowShelf:
                case Kind::highShelf:   return shelf;
                case Kind::bandShelf:   break;
            }

            return bandShelf;
        }
    } // namespace

    Cookbook::Cookbook (Kind k) noexcept
        : DesignBase<1> (layoutFor (k).infos.data(), layoutFor (k).size), kind (k)
    {
        designFrom (params);
    }

    const char* Cookbook::getName() const noexcept
    {
        switch (kind)
        {
            case Kind::lowPass:     return "RBJ Low Pass";
            case Kind::highPass:    return "RBJ High Pass";
            case Kind::bandPass1:   return "RBJ Band Pass 1";
            case Kind::bandPass2:   return "RBJ Band Pass 2";
            case Kind::bandStop:    return "RBJ Band Stop";
            case Kind::lowShelf:    return "RBJ Low Shelf";
            case Kind::highShelf:   return "RBJ High Shelf";
            case Kind::bandShelf:   return "RBJ Band Shelf";
            case Kind::allPass:     break;
        }

        return "RBJ All Pass";
    }

    //==============================================================================
    namespace
    {
        /** The frequency as a fraction of the rate, kept clear of 0 and Nyquist, where the
            formulae divide by zero. */
        constexpr double lowestFraction = 1.0e-6, highestFraction = 0.4995;

        double clampedFraction (double hz, double rate) noexcept
        {
            return std::clamp (hz / rate, lowestFraction, highestFraction);
        }

        double rateOf (const Params& values) noexcept
        {
            return values[0] > 0.0 ? values[0] : 44100.0;
        }

        /** What a kind's formulae take from the values other than the rate and the frequency
            (the kind's layout: 0 rate, 1 frequency, then Q / bandwidth / gain / slope). */
        struct Shape
        {
            double q = 1.0, octaves = 1.0, A = 1.0, rootA = 1.0, shelfRoot = 1.0;
        };

        template <Kind K>
        Shape shapeOf (const Params& values) noexcept
        {
            const auto amplitude = [] (double gainDb) { return std::pow (10.0, std::clamp (gainDb, -200.0, 200.0) / 40.0); };
            Shape shape;

            if constexpr (K == Kind::lowPass || K == Kind::highPass || K == Kind::allPass)
            {
                shape.q = std::max (values[2], 1.0e-3);
            }
            else if constexpr (K == Kind::bandPass1 || K == Kind::bandPass2 || K == Kind::bandStop)
            {
                shape.octaves = std::clamp (values[2], 1.0e-4, 64.0);
            }
            else if constexpr (K == Kind::bandShelf)
            {
                shape.A = amplitude (values[2]);
                shape.octaves = std::clamp (values[3], 1.0e-4, 64.0);
            }
            else
            {
                // Past the steepest slope the gain allows, the square root would turn negative;
                // it is held at a shelf Q of 10 instead, which keeps the poles inside the circle.
                const double A = amplitude (values[2]);
                const double slope = std::max (values[3], 1.0e-3);
                shape.A = A;
                shape.rootA = std::sqrt (A);
                shape.shelfRoot = std::sqrt (std::max ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0, 0.01));
            }

            return shape;
        }

        /** A section before normalisation: b0 b1 b2 over a0 a1 a2. */
        struct Raw
        {
            double b0, b1, b2, a0, a1, a2;
        };

        template <Kind K>
        constexpr bool isBand = K == Kind::bandPass1 || K == Kind::bandPass2 || K == Kind::bandStop || K == Kind::bandShelf;

        /** The band kinds' exponent: ln 2 / 2 x octaves x w0 / sin w0, at most 20. */
        double bandExponent (const Shape& shape, double w0, double sinw) noexcept
        {
            return std::min (std::log (2.0) / 2.0 * shape.octaves * w0 / sinw, 20.0);
        }

        /** The band kinds' alpha from t = e^x - 1 of their exponent x: sin w0 x sinh x, with
            sinh x = (t + t / (t + 1)) / 2 as the C library works it out for these x (0 .. 20),
            without its calls around the one expm1. */
        double bandAlpha (double sinw, double t) noexcept
        {
            return sinw * (0.5 * (t + t / (t + 1.0)));
        }

        /** The alpha of the kind's formulae (for the band kinds, see bandAlpha). */
        template <Kind K>
        double alphaOf (const Shape& shape, double w0, double sinw) noexcept
        {
            if constexpr (isBand<K>)
                return bandAlpha (sinw, std::expm1 (bandExponent (shape, w0, sinw)));
            else if constexpr (K == Kind::lowPass || K == Kind::highPass || K == Kind::allPass)
                return sinw / (2.0 * shape.q);
            else
                return sinw / 2.0 * shape.shelfRoot;
        }

        template <Kind K>
        Raw rawSection (const Shape& shape, double cosw, double sinw, double alpha) noexcept
        {
            if constexpr (K == Kind::lowPass || K == Kind::highPass || K == Kind::allPass)
            {
                const double a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;

                if constexpr (K == Kind::lowPass)
                {
                    const double b1 = 1.0 - cosw;
                    return { b1 / 2.0, b1, b1 / 2.0, a0, a1, a2 };
                }
                else if constexpr (K == Kind::highPass)
                {
                    const double b1 = -(1.0 + cosw);
                    return { -b1 / 2.0, b1, -b1 / 2.0, a0, a1, a2 };
                }
                else
                {
                    return { a2, a1, a0, a0, a1, a2 };
                }
            }
            else if constexpr (K == Kind::bandPass1 || K == Kind::bandPass2 || K == Kind::bandStop)
            {
                const double a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;

                if constexpr (K == Kind::bandPass1)
                    return { sinw / 2.0, 0.0, -sinw / 2.0, a0, a1, a2 };
                else if constexpr (K == Kind::bandPass2)
                    return { alpha, 0.0, -alpha, a0, a1, a2 };
                else
                    return { 1.0, -2.0 * cosw, 1.0, a0, a1, a2 };
            }
            else if constexpr (K == Kind::bandShelf)
            {
                const double A = shape.A;
                return { 1.0 + alpha * A, -2.0 * cosw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosw, 1.0 - alpha / A };
            }
            else
            {
                const double A = shape.A;
                const double rootA = 2.0 * shape.rootA * alpha;
                constexpr double s = K == Kind::lowShelf ? 1.0 : -1.0;

                return { A * ((A + 1.0) - s * (A - 1.0) * cosw + rootA),
                         s * 2.0 * A * ((A - 1.0) - s * (A + 1.0) * cosw),
                         A * ((A + 1.0) - s * (A - 1.0) * cosw - rootA),
                         (A + 1.0) + s * (A - 1.0) * cosw + rootA,
                         -s * 2.0 * ((A - 1.0) + s * (A + 1.0) * cosw),
                         (A + 1.0) + s * (A - 1.0) * cosw - rootA };
            }
        }

        /** The angle a design at `values` works out, from the library's sine, cosine and e^x - 1. */
        template <Kind K>
        Angles exactAngles (const Params& values, const Shape& shape) noexcept
        {
            Angles a;
            a.w = 2.0 * pi * clampedFraction (values[1], rateOf (values));
            a.sinw = std::sin (a.w);
            a.cosw = std::cos (a.w);

            if constexpr (isBand<K>)
                a.t = std::expm1 (bandExponent (shape, a.w, a.sinw));

            return a;
        }

        template <Kind K>
        Biquad sectionFrom (const Shape& shape, const Angles& a) noexcept
        {
            double alpha = 0.0;

            if constexpr (isBand<K>)
                alpha = bandAlpha (a.sinw, a.t);
            else
                alpha = alphaOf<K> (shape, a.w, a.sinw);

            const Raw r = rawSection<K> (shape, a.cosw, a.sinw, alpha);
            return { r.b0 / r.a0, r.b1 / r.a0, r.b2 / r.a0, r.a1 / r.a0, r.a2 / r.a0 };
        }

        template <Kind K>
        Biquad design (const Params& values) noexcept
        {
            const Shape shape = shapeOf<K> (values);
            return sectionFrom<K> (shape, exactAngles<K> (values, shape));
        }

        /** The cosine and sine of a small angle (|x| <= 0.1) by their series, to double rounding. */
        bool smallTurn (double x, double& c, double& s) noexcept
        {
            if (! (std::abs (x) <= 0.1))
                return false;

            const double x2 = x * x;
            c = 1.0 - x2 / 2.0 * (1.0 - x2 / 12.0 * (1.0 - x2 / 30.0 * (1.0 - x2 / 56.0)));
            s = x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0))));
            return true;
        }

        /** e^x - 1 of a small x (|x| <= 0.01) by its series, to double rounding. */
        bool smallExpm1 (double x, double& e) noexcept
        {
            if (! (std::abs (x) <= 0.01))
                return false;

            e = x * (1.0 + x / 2.0 * (1.0 + x / 3.0 * (1.0 + x / 4.0 * (1.0 + x / 5.0 * (1.0 + x / 6.0)))));
            return true;
        }

        /** The angles `turn` on from `from` for the same shape, without the library's calls: the
            angle's cosine and sine by rotation, e^x - 1 from the one at `from` by
            e^(x0 + d) - 1 = t0 + (1 + t0) (e^d - 1). False for a turn too large for the series. */
        template <Kind K>
        bool turnedAngles (const Angles& from, double turn, const Shape& shape, Angles& out) noexcept
        {
            double c = 1.0, s = 0.0;

            if (! smallTurn (turn, c, s))
                return false;

            out.w = from.w + turn;
            out.cosw = from.cosw * c - from.sinw * s;
            out.sinw = from.sinw * c + from.cosw * s;

            if constexpr (isBand<K>)
            {
                double e = 0.0;

                if (! smallExpm1 (bandExponent (shape, out.w, out.sinw) - bandExponent (shape, from.w, from.sinw), e))
                    return false;

                out.t = from.t + (1.0 + from.t) * e;
            }

            return true;
        }

        /** Sections for n samples of a glide, starting at sample `first` (see designGlide). While
            the frequency stays inside the clamp it moves by a constant angle per sample, so its
            cosine and sine follow by rotation from an exact start (a run is at most a few dozen
            samples: the drift stays near double rounding). Only what moves is recomputed. */
        template <Kind K>
        void designExactRun (const Params& from, const Params& step, int first, int n, Biquad* out) noexcept
        {
            constexpr int most = Filter::maxGlideRun;
            double w[most], cosw[most], sinw[most];
            n = std::min (n, most);

            const double rate = rateOf (from);
            const Params start = from.steppedBy (step, first), end = from.steppedBy (step, first + n - 1);
            const double lo = std::min (start[1], end[1]) / rate, hi = std::max (start[1], end[1]) / rate;

            if (lo >= lowestFraction && hi <= highestFraction)
            {
                const double dw = 2.0 * pi * (step[1] / rate);
                const double cd = std::cos (dw), sd = std::sin (dw);
                const double w0 = 2.0 * pi * clampedFraction (start[1], rate);
                double c = std::cos (w0), s = std::sin (w0);

                for (int j = 0; j < n; ++j)
                {
                    w[j] = w0 + j * dw;
                    cosw[j] = c;
                    sinw[j] = s;
                    const double nextC = c * cd - s * sd;
                    s = s * cd + c * sd;
                    c = nextC;
                }
            }
            else
            {
                for (int j = 0; j < n; ++j)
                {
                    w[j] = 2.0 * pi * clampedFraction (from[1] + (first + j) * step[1], rate);
                    cosw[j] = std::cos (w[j]);
                    sinw[j] = std::sin (w[j]);
                }
            }

            bool shapeMoves = false;

            for (int p = 2; p < maxParameters; ++p)
                shapeMoves = shapeMoves || step[p] != 0.0;

            Shape shapes[most];
            const Shape still = shapeOf<K> (start);

            if (shapeMoves)
                for (int j = 0; j < n; ++j)
                    shapes[j] = shapeOf<K> (from.steppedBy (step, first + j));

            const auto shapeAt = [&] (int j) -> const Shape& { return shapeMoves ? shapes[j] : still; };

            // Each step of the run's samples in a loop of its own: the divisions of one sample do
            // not wait on the library call of the one before (the same operations, in their order).
            double alpha[most];

            if constexpr (isBand<K>)
            {
                for (int j = 0; j < n; ++j)
                    alpha[j] = bandExponent (shapeAt (j), w[j], sinw[j]);

                for (int j = 0; j < n; ++j)
                    alpha[j] = std::expm1 (alpha[j]);

                for (int j = 0; j < n; ++j)
                    alpha[j] = bandAlpha (sinw[j], alpha[j]);
            }
            else
            {
                for (int j = 0; j < n; ++j)
                    alpha[j] = alphaOf<K> (shapeAt (j), w[j], sinw[j]);
            }

            for (int j = 0; j < n; ++j)
            {
                const Raw r = rawSection<K> (shapeAt (j), cosw[j], sinw[j], alpha[j]);
                const double scale = 1.0 / r.a0;
                out[j] = { r.b0 * scale, r.b1 * scale, r.b2 * scale, r.a1 * scale, r.a2 * scale };
            }
        }

        /** Exact designs every this many samples of a glide, and half way between; the samples
            between interpolate. */
        constexpr int interpolationSpan = 64;

        /** The most an interpolated coefficient may be off its exact design: relative to 1 for
            the feedback ones (at most 2 in size), to the largest of the three for the others. */
        constexpr double interpolationTolerance = 1.0e-8;

        /** Whether the section's poles keep this far inside the stability triangle
            (|a2| < 1, |a1| < 1 + a2), far beyond what an interpolation within the tolerance moves. */
        bool clearlyStable (const Biquad& b) noexcept
        {
            constexpr double margin = 1.0e-6;
            return std::abs (b.a2) < 1.0 - margin && std::abs (b.a1) < 1.0 + b.a2 - margin;
        }

        bool within (const Biquad& guess, const Biquad& exact) noexcept
        {
            const double feed = std::max ({ std::abs (exact.b0), std::abs (exact.b1), std::abs (exact.b2) });
            return std::abs (guess.b0 - exact.b0) <= interpolationTolerance * feed
                && std::abs (guess.b1 - exact.b1) <= interpolationTolerance * feed
                && std::abs (guess.b2 - exact.b2) <= interpolationTolerance * feed
                && std::abs (guess.a1 - exact.a1) <= interpolationTolerance
                && std::abs (guess.a2 - exact.a2) <= interpolationTolerance;
        }

        /** Sections for n samples of a glide from sample `first`, all within one span (a, a +
            interpolationSpan]: the span's ends are designed exactly, its middle turned on from
            the left end (or designed), and its samples follow the parabola through the three. Its error is mostly the cubic term, nearly as large
            at the quarter as anywhere; a span whose exact quarter lies further off than the
            tolerance (a fast glide, or one that meets a clamp), or whose designs come near the
            edge of stability, is designed sample by sample instead. An interpolated section
            depends only on its place in the glide, however the runs fall. The span's end is kept
            in `last`: a glide started anew each block from where the one before had got to
            begins there. */
        template <Kind K>
        void designRun (const Params& from, const Params& step, int first, int n, GlideRun& run, GlideAnchor& last) noexcept
        {
            constexpr int span = interpolationSpan;
            const int a = (first - 1) / span * span;
            const Params leftValues = from.steppedBy (step, a), rightValues = from.steppedBy (step, a + span);

            bool shapeMoves = false;

            for (int p = 2; p < maxParameters; ++p)
                shapeMoves = shapeMoves || step[p] != 0.0;

            // The right end is designed exactly and kept for the next span; the left one is the
            // span before's right end when that was kept.
            const Shape shape = shapeOf<K> (leftValues);
            const bool kept = last.valid && last.values == leftValues;
            const Angles leftAngles = kept ? last.angles : exactAngles<K> (leftValues, shape);
            const Biquad left = kept ? last.section : sectionFrom<K> (shape, leftAngles);
            const Shape rightShape = shapeMoves ? shapeOf<K> (rightValues) : shape;
            const Angles rightAngles = exactAngles<K> (rightValues, rightShape);
            const Biquad right = sectionFrom<K> (rightShape, rightAngles);

            // For a glide of the frequency alone that keeps inside the clamp, the middle and the
            // quarter turn on from the left end (the angle moves by the same step every sample);
            // otherwise they are designed.
            const double rate = rateOf (from);
            const double lo = std::min (leftValues[1], rightValues[1]) / rate, hi = std::max (leftValues[1], rightValues[1]) / rate;
            const bool turns = ! shapeMoves && lo >= lowestFraction && hi <= highestFraction;
            const double dw = 2.0 * pi * (step[1] / rate);

            const auto placeAt = [&] (int m)
            {
                Angles turned;

                if (turns && turnedAngles<K> (leftAngles, m * dw, shape, turned))
                    return sectionFrom<K> (shape, turned);

                return design<K> (from.steppedBy (step, a + m));
            };

            const Biquad middle = placeAt (span / 2);
            run.follow (left, middle, right, first - a, span);

            if (! (clearlyStable (left) && clearlyStable (middle) && clearlyStable (right)
                   && within (run.curveAt (0.25), placeAt (span / 4))))
            {
                designExactRun<K> (from, step, first, n, run.sections);
                run.curved = false;
            }

            last = { rightValues, right, rightAngles, true };
        }

        /** Calls f with the kind as a compile-time constant. */
        template <typename Function>
        auto withKind (Kind kind, Function&& f) noexcept
        {
            switch (kind)
            {
                case Kind::lowPass:     return f (std::integral_constant<Kind, Kind::lowPass>());
                case Kind::highPass:    return f (std::integral_constant<Kind, Kind::highPass>());
                case Kind::bandPass1:   return f (std::integral_constant<Kind, Kind::bandPass1>());
                case Kind::bandPass2:   return f (std::integral_constant<Kind, Kind::bandPass2>());
                case Kind::bandStop:    return f (std::integral_constant<Kind, Kind::bandStop>());
                case Kind::lowShelf:    return f (std::integral_constant<Kind, Kind::lowShelf>());
                case Kind::highShelf:   return f (std::integral_constant<Kind, Kind::highShelf>());
                case Kind::bandShelf:   return f (std::integral_constant<Kind, Kind::bandShelf>());
                case Kind::allPass:     break;
            }

            return f (std::integral_constant<Kind, Kind::allPass>());
        }
    } // namespace

    void Cookbook::doSetParams (const Params& values) noexcept
    {
        getStageStorage()[0] = withKind (kind, [&values] (auto k) { return design<decltype (k)::value> (values); });
        setNumStages (1);
    }

    bool Cookbook::designGlide (const Params& from, const Params& step, int first, int n, GlideRun& run) const noexcept
    {
        // The rate moving changes the angle's law; that rare glide redesigns sample by sample.
        constexpr int span = interpolationSpan;

        if (step[0] != 0.0 || n < 1 || n > maxGlideRun || first < 1 || (first - 1) / span != (first + n - 2) / span)
            return false;

        withKind (kind, [&] (auto k) { designRun<decltype (k)::value> (from, step, first, n, run, lastAnchor); });
        return true;
    }
} // namespace Dsp::RBJ::Design
