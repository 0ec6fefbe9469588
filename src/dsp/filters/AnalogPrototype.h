#pragma once

#include "Biquad.h"

#include <array>
#include <complex>

namespace Dsp
{
    /** How an analog prototype becomes a digital design. */
    enum class Response { lowPass, highPass, bandPass, bandStop, lowShelf, highShelf, bandShelf };

    /** Whether a response doubles the prototype's order (the band transforms do). */
    constexpr bool isBandResponse (Response r) noexcept
    {
        return r == Response::bandPass || r == Response::bandStop || r == Response::bandShelf;
    }

    //==============================================================================
    /**
        An analog prototype normalised to 1 rad/s (a low-pass, or a low shelf with its gain at
        low frequencies): its poles, its finite zeros (the rest are at infinity), and the gain it
        must have at s = 0, or at infinity. toBiquads turns it into digital sections through the
        low-pass, high-pass, band-pass or band-stop transform and the bilinear transform,
        pre-warped so the cutoff, or the band's edges, fall where asked.

        Sized for prototypes of order 50, band designs of order 100; lives on the stack of a
        redesign and never allocates.
    */
    class AnalogPrototype
    {
    public:
        using Complex = std::complex<double>;
        static constexpr int maxDegree = 100;

        /** The roots of a real polynomial: a complex root stands for itself and its conjugate. */
        class RootSet
        {
        public:
            void clear() noexcept                               { numPairs = numReals = 0; }
            void addPair (Complex c) noexcept;
            void addReal (double r) noexcept;

            /** Adds a root given by one member of its conjugate pair (a real one when its
                imaginary part is 0). */
            void addRoot (Complex c) noexcept;

            int getNumPairs() const noexcept                    { return numPairs; }
            int getNumReals() const noexcept                    { return numReals; }
            int getDegree() const noexcept                      { return 2 * numPairs + numReals; }
            Complex getPair (int i) const noexcept              { return pairs[(size_t) i]; }
            double getReal (int i) const noexcept               { return reals[(size_t) i]; }

            /** Multiplies every root by k (a frequency scale). */
            void scale (double k) noexcept;

        private:
            std::array<Complex, (size_t) maxDegree / 2> pairs {};
            std::array<double, (size_t) maxDegree> reals {};
            int numPairs = 0, numReals = 0;
        };

        RootSet poles, zeros;

        /** The gain the prototype has at s = 0 (or at infinity when normalAtInfinity is set). */
        double normalGain = 1.0;
        bool normalAtInfinity = false;

        /** Swaps poles and zeros (the inverse response, a cut from a boost); both must have the
            same degree. */
        void invert() noexcept;

        /** The digital sections for `response` at sampleRate: cutoff or centre `frequency`,
            band width `bandwidthHz` for the band responses. Returns the number of sections
            written (at most capacity). */
        int toBiquads (Response response, double sampleRate, double frequency, double bandwidthHz,
                       Biquad* sections, int capacity) const noexcept;
    };
} // namespace Dsp
