// Filter.h brings this header with it, so it is included ahead of the guard.
#include "Filter.h"

#ifndef GK_DSP_RBJ_H
#define GK_DSP_RBJ_H

#include "Filter.h"

namespace Dsp
{
    /**
        The second-order designs of R. Bristow-Johnson's "Cookbook formulae for audio EQ biquad
        filter coefficients": one section each, by the bilinear transform with the frequency
        pre-warped.
    */
    namespace RBJ::Design
    {
        /** The nine cookbook responses. */
        enum class Kind { lowPass, highPass, bandPass1, bandPass2, bandStop, lowShelf, highShelf, bandShelf, allPass };

        /** The angle of a design (radians per sample), its cosine and sine, and for the band
            kinds e^x - 1 of their exponent x. */
        struct Angles
        {
            double w = 0.0, cosw = 1.0, sinw = 0.0, t = 0.0;
        };

        /** An exact design at a glide's values and its angles, kept to be used again. */
        struct GlideAnchor
        {
            Params values;
            Biquad section;
            Angles angles;
            bool valid = false;
        };

        /** What the nine designs share: the layout for their kind and the cookbook formulae. */
        class Cookbook : public DesignBase<1>
        {
        public:
            Kind getKind() const noexcept                   { return kind; }
            const char* getName() const noexcept override;

        protected:
            explicit Cookbook (Kind) noexcept;
            void doSetParams (const Params&) noexcept override;
            bool designGlide (const Params& from, const Params& step, int first, int n, GlideRun& run) const noexcept override;

        private:
            const Kind kind;
            mutable GlideAnchor lastAnchor;     // the glide's last exact design, kept for the next run
        };

        /** Low-pass: "Fc" (Hz), "Q"; -3.01 dB at Fc for Q = 1/sqrt 2, Q itself at Fc in general. */
        class LowPass : public Cookbook { public: LowPass() noexcept : Cookbook (Kind::lowPass) {} };

        /** High-pass: "Fc", "Q". */
        class HighPass : public Cookbook { public: HighPass() noexcept : Cookbook (Kind::highPass) {} };

        /** Band-pass of constant skirt gain (peak gain Q): centre "Fc", "BW" in octaves. */
        class BandPass1 : public Cookbook { public: BandPass1() noexcept : Cookbook (Kind::bandPass1) {} };

        /** Band-pass of constant 0 dB peak gain: centre "Fc", "BW" in octaves. */
        class BandPass2 : public Cookbook { public: BandPass2() noexcept : Cookbook (Kind::bandPass2) {} };

        /** Notch: centre "Fc", "BW" in octaves. */
        class BandStop : public Cookbook { public: BandStop() noexcept : Cookbook (Kind::bandStop) {} };

        /** Low shelf: "Fc" (the dB midpoint), "Gain" (dB), "Slope" (1 the steepest without overshoot). */
        class LowShelf : public Cookbook { public: LowShelf() noexcept : Cookbook (Kind::lowShelf) {} };

        /** High shelf: "Fc", "Gain", "Slope". */
        class HighShelf : public Cookbook { public: HighShelf() noexcept : Cookbook (Kind::highShelf) {} };

        /** Peaking EQ: centre "Fc", "Gain" at the centre, "BW" in octaves. */
        class BandShelf : public Cookbook { public: BandShelf() noexcept : Cookbook (Kind::bandShelf) {} };

        /** All-pass: "Fc", "Q". At Q = 1/sqrt 2 it is the sum of a Linkwitz-Riley low- and
            high-pass pair at Fc. */
        class AllPass : public Cookbook { public: AllPass() noexcept : Cookbook (Kind::allPass) {} };
    } // namespace RBJ::Design
} // namespace Dsp

#endif
