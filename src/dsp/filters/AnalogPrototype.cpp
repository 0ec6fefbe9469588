/*
 * Turns an analog prototype's poles and zeros into digital biquad sections. toBiquads pre-warps
 * the frequencies and has a Mapper carry both root sets through the frequency and bilinear
 * transforms. It then groups the digital poles into first- and second-order sections, gives them
 * zeros through takeNearest, and scales the first section so the cascade has the prototype's
 * normalising gain. The root sets have a fixed capacity and store one member of a conjugate pair,
 * a convention the mapping and the grouping both rely on.
 */
#include "AnalogPrototype.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
    namespace
    {
        using Complex = AnalogPrototype::Complex;
        using RootSet = AnalogPrototype::RootSet;
        constexpr double pi = 3.14159265358979323846;

        /** Keeps a normalised frequency clear of 0 and of Nyquist, where the pre-warp fails. */
        double safeNormalised (double hz, double rate) noexcept
        {
            // A rate that is zero, negative or NaN is replaced, so the division stays defined.
            const double r = rate > 0.0 ? rate : 44100.0;
            // NaN has to be caught before std::clamp, which would pass it on. As an example of the
            // upper limit, 30000 Hz at a rate of 48000 is 0.625 and is held to 0.4999.
            return std::clamp (std::isfinite (hz) ? hz / r : 0.25, 1.0e-6, 0.4999);
        }

        // The left half plane lands inside the unit circle, so stable poles stay stable. s = 0
        // goes to z = 1, infinity to z = -1, and s = jW to the angle 2 atan W, which is the bend
        // that the tan pre-warp undoes.
        Complex bilinear (Complex s) noexcept       { return (1.0 + s) / (1.0 - s); }

        /** Both roots of s^2 - b s + c = 0 (b complex, c real). */
        void quadraticRoots (Complex b, double c, Complex& r1, Complex& r2) noexcept
        {
            const Complex d = std::sqrt (b * b - 4.0 * c);
            r1 = (b + d) * 0.5;
            r2 = (b - d) * 0.5;
        }

        /** Maps the analog roots (plus `atInfinity` roots at infinity) of a prototype through the
            frequency transform and the bilinear transform into digital roots. */
        struct Mapper
        {
            Response response;
            // Pre-warped analog frequencies: omega is the cutoff of the low and high responses,
            // omega0 and width are the centre and edge distance of the band responses.
            double omega = 1.0, omega0 = 1.0, width = 1.0;

            void map (const RootSet& analog, int atInfinity, RootSet& digital) const noexcept
            {
                digital.clear();

                for (int i = 0; i < analog.getNumPairs(); ++i)
                    mapRoot (analog.getPair (i), true, digital);

                for (int i = 0; i < analog.getNumReals(); ++i)
                    mapRoot (analog.getReal (i), false, digital);

                // A root at infinity has no finite value to send through mapRoot, so its image is
                // written directly. For band-stop that is a pair on the unit circle at the centre,
                // which makes the notch.
                for (int i = 0; i < atInfinity; ++i)
                {
                    switch (response)
                    {
                        case Response::lowPass:
                        case Response::lowShelf:    digital.addReal (-1.0); break;
                        case Response::highPass:
                        case Response::highShelf:   digital.addReal (1.0); break;
                        case Response::bandPass:
                        case Response::bandShelf:   digital.addReal (1.0); digital.addReal (-1.0); break;
                        case Response::bandStop:    digital.addPair (bilinear ({ 0.0, omega0 })); break;
                    }
                }
            }

            void mapRoot (Complex r, bool isPair, RootSet& digital) const noexcept
            {
                auto add = [&] (Complex s)
                {
                    const Complex z = bilinear (s);

                    if (isPair)
                        digital.addPair (z);
                    else
                        digital.addRoot (z);
                };

                switch (response)
                {
                    case Response::lowPass:
                    case Response::lowShelf:    add (r * omega); return;
                    // Dividing by the root swaps zero and infinity, which turns a low response
                    // into a high one.
                    case Response::highPass:
                    case Response::highShelf:   add (omega / r); return;
                    case Response::bandPass:
                    case Response::bandShelf:
                    case Response::bandStop:    break;
                }

                // A band transform replaces s by (s^2 + omega0^2) / (width s), or by its
                // reciprocal for band-stop. Solving that for one prototype root gives two roots
                // whose product is omega0^2, hence the doubled order.
                const Complex b = response == Response::bandStop ? width / r : r * width;
                Complex s1, s2;
                quadraticRoots (b, omega0 * omega0, s1, s2);

                if (isPair)
                {
                    // The conjugate of r would give the conjugates of s1 and s2, so two stored
                    // pairs cover all four roots.
                    add (s1);
                    add (s2);
                }
                else if (std::abs (s1.imag()) > 0.0)
                {
                    // A real root that became a conjugate pair.
                    digital.addPair (bilinear (s1));
                }
                else
                {
                    // The band is wide enough here for two separate real roots. With r = -1 and
                    // omega0 = 1, a width of 3 gives s = -0.382 and -2.618, so z = 0.447 and
                    // -0.447; a width of 1 gives a conjugate pair instead.
                    digital.addReal (bilinear (s1).real());
                    digital.addReal (bilinear (s2).real());
                }
            }
        };

        /** Takes the root (pair, or up to two reals) nearest to `target`, degree `degree`. */
        int takeNearest (RootSet& pool, std::array<bool, 100>& pairUsed, std::array<bool, 100>& realUsed,
                         Complex target, int degree, Complex& a, Complex& b) noexcept
        {
            if (degree == 2)
            {
                int best = -1;
                double bestDistance = 0.0;

                for (int i = 0; i < pool.getNumPairs(); ++i)
                    if (! pairUsed[(size_t) i])
                        if (const double d = std::abs (pool.getPair (i) - target); best < 0 || d < bestDistance)
                            best = i, bestDistance = d;

                if (best >= 0)
                {
                    pairUsed[(size_t) best] = true;
                    a = pool.getPair (best);
                    b = std::conj (a);
                    return 2;
                }
            }

            // Reached for degree 1, or when no unused pair is left. A pair is never split, and the
            // count returned may fall short of the degree when the real roots run out.
            int found = 0;

            for (int n = 0; n < degree; ++n)
            {
                int best = -1;
                double bestDistance = 0.0;

                for (int i = 0; i < pool.getNumReals(); ++i)
                    if (! realUsed[(size_t) i])
                        if (const double d = std::abs (pool.getReal (i) - target); best < 0 || d < bestDistance)
                            best = i, bestDistance = d;

                if (best < 0)
                    break;

                realUsed[(size_t) best] = true;
                (n == 0 ? a : b) = pool.getReal (best);
                ++found;
            }

            return found;
        }
    } // namespace

    //==============================================================================
    void RootSet::addPair (Complex c) noexcept
    {
        // The member with the non-negative imaginary part is kept, so distances to pairs compare
        // roots from the same half plane. A pair beyond the capacity is dropped.
        if (numPairs < (int) pairs.size())
            pairs[(size_t) numPairs++] = c.imag() < 0.0 ? std::conj (c) : c;
    }

    void RootSet::addReal (double r) noexcept
    {
        if (numReals < (int) reals.size())
            reals[(size_t) numReals++] = r;
    }

    void RootSet::addRoot (Complex c) noexcept
    {
        if (c.imag() == 0.0)
            addReal (c.real());
        else
            addPair (c);
    }

    void RootSet::scale (double k) noexcept
    {
        for (int i = 0; i < numPairs; ++i)
            pairs[(size_t) i] *= k;

        for (int i = 0; i < numReals; ++i)
            reals[(size_t) i] *= k;
    }

    void AnalogPrototype::invert() noexcept
    {
        std::swap (poles, zeros);
        // The inverse response has the reciprocal gain; a gain of 0 has none and becomes 1.
        normalGain = normalGain != 0.0 ? 1.0 / normalGain : 1.0;
    }

    //==============================================================================
    int AnalogPrototype::toBiquads (Response response, double sampleRate, double frequency, double bandwidthHz,
                                   Biquad* sections, int capacity) const noexcept
    {
        Mapper mapper { response };
        const double fc = safeNormalised (frequency, sampleRate);
        double normalW = 0.0;

        if (isBandResponse (response))
        {
            // Band edges on either side of the pre-warped centre, their distance on the digital
            // axis exactly the asked width: tan (w2 - w1) = 2 W0 sinh a / (1 + W0^2).
            // Edges closer to 0 Hz or Nyquist than this would put poles on the circle in double
            // precision, so a band too wide for its centre is narrowed around it.
            constexpr double edgeMargin = 2.0e-5;
            // The centre is held two margins above 0 Hz so that `widest` stays positive. Example:
            // centre 12000 Hz and width 6000 Hz at 48000 give w0 = 1, sinh a = tan (pi / 8) =
            // 0.414 and a = 0.403. The analog edges w0 exp (-a) = 0.668 and w0 exp (a) = 1.497 are
            // then 9000 and 15000 Hz.
            const double bw = safeNormalised (bandwidthHz, sampleRate);
            const double w0 = std::tan (pi * std::clamp (fc, 2.0 * edgeMargin, 0.4999));
            const double widest = std::min (std::log (w0 / std::tan (pi * edgeMargin)),
                                            std::log (std::tan (pi * (0.5 - edgeMargin)) / w0));
            const double a = std::min (std::asinh (std::tan (pi * bw) * (1.0 + w0 * w0) / (2.0 * w0)), widest);
            mapper.omega0 = w0;
            mapper.width = w0 * (std::exp (a) - std::exp (-a));
        }
        else
        {
            mapper.omega = std::tan (pi * fc);
        }

        // Where the prototype's normalising point (s = 0 or infinity) lands on the digital axis.
        const double centre = 2.0 * std::atan (mapper.omega0);

        // The gain has to be measured where the transform puts the normalising point: s = 0 moves
        // to Nyquist for a high-pass and to the centre for a band-pass, while for a band-stop it
        // is infinity that lands on the centre.
        switch (response)
        {
            case Response::lowPass:
            case Response::lowShelf:    normalW = normalAtInfinity ? pi : 0.0; break;
            case Response::highPass:
            case Response::highShelf:   normalW = normalAtInfinity ? 0.0 : pi; break;
            case Response::bandPass:
            case Response::bandShelf:   normalW = normalAtInfinity ? 0.0 : centre; break;
            case Response::bandStop:    normalW = normalAtInfinity ? centre : 0.0; break;
        }

        RootSet zPoles, zZeros;
        mapper.map (poles, 0, zPoles);
        // Zeros missing against the poles lie at infinity. A shelf has as many zeros as poles, so
        // it adds none here.
        mapper.map (zeros, poles.getDegree() - zeros.getDegree(), zZeros);

        // Sections: the single real pole first, then pole pairs, then real poles two by two,
        // each with the zeros nearest to it.
        std::array<bool, 100> pairUsed {}, realUsed {}, poleRealUsed {};
        int n = 0;

        auto emit = [&] (int degree, Complex p1, Complex p2)
        {
            if (n >= capacity)
                return;

            Complex z1 (0.0), z2 (0.0);
            // For a pole pair the target is its upper member, the same half plane the stored zeros
            // use. Zeros taken here are marked, so later sections choose from what remains.
            const int zeroDegree = takeNearest (zZeros, pairUsed, realUsed, p1, degree, z1, z2);

            Biquad s;
            // Expanding (1 - p1 / z)(1 - p2 / z) gives a1 = -(p1 + p2) and a2 = p1 p2: poles at
            // 0.5 +/- 0.5j become a1 = -1 and a2 = 0.5. The zeros fill b1 and b2 likewise, with b0
            // left at 1.
            s.a1 = degree == 2 ? -(p1 + p2).real() : -p1.real();
            s.a2 = degree == 2 ? (p1 * p2).real() : 0.0;
            s.b1 = zeroDegree == 2 ? -(z1 + z2).real() : (zeroDegree == 1 ? -z1.real() : 0.0);
            s.b2 = zeroDegree == 2 ? (z1 * z2).real() : 0.0;
            sections[n++] = s;
        };

        if (zPoles.getNumReals() % 2 == 1)
        {
            // Taking the last real pole leaves an even number in front of it for the pairing loop
            // below.
            poleRealUsed[(size_t) zPoles.getNumReals() - 1] = true;
            emit (1, zPoles.getReal (zPoles.getNumReals() - 1), 0.0);
        }

        for (int i = 0; i < zPoles.getNumPairs(); ++i)
            emit (2, zPoles.getPair (i), std::conj (zPoles.getPair (i)));

        for (int i = 0; i + 1 < zPoles.getNumReals(); i += 2)
            if (! poleRealUsed[(size_t) i] && ! poleRealUsed[(size_t) i + 1])
                emit (2, zPoles.getReal (i), zPoles.getReal (i + 1));

        // The overall gain goes into the first section's numerator.
        std::complex<double> h (1.0);

        // With b0 = 1 throughout, the cascade's gain is still arbitrary, so it is measured as the
        // product of the section responses.
        for (int i = 0; i < n; ++i)
            h *= sections[i].response (normalW);

        // Only the magnitude is corrected: a measured 4 with a wanted gain of 1 scales the
        // numerator by 0.25. A zero or non-finite measurement leaves the sections unscaled.
        if (n > 0 && std::abs (h) > 0.0 && std::isfinite (std::abs (h)))
            sections[0] = sections[0].scaled (normalGain / std::abs (h));

        return n;
    }
} // namespace Dsp
