#pragma once

#include <array>
#include <complex>

namespace Dsp
{
    //==============================================================================
    /** What a design parameter stands for; a design lists the ones it has. */
    enum ParamID
    {
        idSampleRate = 0,
        idFrequency,
        idQ,
        idOrder,
        numParamIDs
    };

    //==============================================================================
    /**
        A filter design run as a cascade of biquad sections in direct form I, on up to two
        channels. A design sets its parameters (sample rate, frequency, Q or order) and rebuilds
        its sections from them; the state carries over a parameter change, so a design can be
        moved while it runs.

        Nothing here allocates: the sections live in a fixed array. Parameters and processing
        belong to one thread at a time (the owner's audio thread, or a design built elsewhere
        before it is handed over).
    */
    class Filter
    {
    public:
        static constexpr int maxChannels = 2;
        static constexpr int maxStages = 25;

        /** One normalised section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. */
        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

            /** The section's response at w radians per sample. */
            std::complex<double> response (double w) const noexcept;
        };

        virtual ~Filter() = default;

        /** The parameter's value; 0 for one the design does not have. */
        double getParam (ParamID id) const noexcept     { return params[(size_t) id]; }

        /** Stores a parameter and rebuilds the sections. Rates and frequencies of 0 or below are
            kept from before. */
        void setParam (ParamID id, double value) noexcept;

        /** Takes the parameters this design has from another design, then rebuilds. */
        void copyParamsFrom (const Filter& other) noexcept;

        /** Clears the state of every section and channel. */
        void reset() noexcept;

        /** Filters numChannels (up to 2) channels of numSamples in place. */
        void process (int numSamples, float* const* channels, int numChannels) noexcept;

        /** The cascade's response at frequencyHz for the design's sample rate. */
        std::complex<double> getResponse (double frequencyHz) const noexcept;

        int getNumStages() const noexcept               { return numStages; }
        const Biquad& getStage (int index) const noexcept { return stages[(size_t) index]; }

    protected:
        Filter();

        /** Rebuilds stages and numStages from params. */
        virtual void design() noexcept = 0;

        /** Whether the design has this parameter (copyParamsFrom takes only those). */
        virtual bool hasParam (ParamID id) const noexcept = 0;

        /** Sets a low- or high-pass second-order section from the bilinear transform (RBJ). */
        static Biquad makeSecondOrder (bool lowPass, double sampleRate, double frequency, double q) noexcept;

        std::array<double, (size_t) numParamIDs> params {};
        std::array<Biquad, (size_t) maxStages> stages {};
        int numStages = 0;

    private:
        struct State { double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0; };
        std::array<std::array<State, (size_t) maxStages>, (size_t) maxChannels> state {};
    };

    //==============================================================================
    namespace RBJ::Design
    {
        /** The cookbook's second-order low-pass: sample rate, cutoff "Fc" (Hz) and "Q". */
        class LowPass : public Filter
        {
        public:
            LowPass();

        protected:
            void design() noexcept override;
            bool hasParam (ParamID id) const noexcept override;
        };

        /** The cookbook's second-order all-pass: sample rate, "Fc" (Hz) and "Q". At Q = 1/sqrt 2
            it is the sum of a Linkwitz-Riley low- and high-pass pair at Fc. */
        class AllPass : public LowPass
        {
        public:
            AllPass();

        protected:
            void design() noexcept override;
        };
    } // namespace RBJ::Design

    //==============================================================================
    namespace Butterworth::Design
    {
        /** A Butterworth low- or high-pass of an even order up to MaxOrder (2 after construction),
            as cascaded second-order sections; odd orders round up. */
        template <int MaxOrder, bool IsLowPass>
        class PassFilter : public Filter
        {
        public:
            static_assert (MaxOrder >= 2 && MaxOrder <= 2 * maxStages, "order out of range");

            PassFilter();

        protected:
            void design() noexcept override;
            bool hasParam (ParamID id) const noexcept override;
        };

        template <int MaxOrder> using LowPass = PassFilter<MaxOrder, true>;
        template <int MaxOrder> using HighPass = PassFilter<MaxOrder, false>;

        extern template class PassFilter<50, true>;
        extern template class PassFilter<50, false>;
    } // namespace Butterworth::Design
} // namespace Dsp
