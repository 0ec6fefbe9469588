#pragma once

#include "Biquad.h"
#include "DirectForms.h"
#include "GlideRun.h"
#include "GlidingPair.h"
#include "ParamInfo.h"
#include "Params.h"

#include <algorithm>
#include <array>
#include <complex>

namespace Dsp
{
    //==============================================================================
    /** A design's one section while its coefficients stand still, with the direct form I states
        of its two channels: what a caller needs to run the section inside a loop of its own, with
        process()'s arithmetic (DirectFormI::process per channel, then flushDenormals). */
    struct SteadySection
    {
        Biquad section;
        DirectFormI* left = nullptr;
        DirectFormI* right = nullptr;
    };

    /** One curved run of a glide handed to a caller that runs it inside a loop of its own, with
        a GlidingPair from `start` (the curve at the block's first sample) and `stepChange`; the
        caller then writes the last sample's section to *last (the design's running section). */
    struct GlidingSection
    {
        GlideRun::Curve start {};
        double stepChange[5] {};
        Biquad* last = nullptr;
        DirectFormI* left = nullptr;
        DirectFormI* right = nullptr;
    };

    //==============================================================================
    /**
        A filter design: a list of parameters (its layout, index 0 the sample rate) and the
        cascade of second-order sections it designs from their values, with the state to run it.

        Parameters are set by index (setParam (int, double), setParams) or by id
        (setParam (ParamID, double)); every change redesigns the sections at once, without
        allocating. The state carries over a redesign, so a design can be moved while it runs.

        A design class (RBJ::Design::LowPass, Butterworth::Design::LowPass<50>, ...) runs two
        channels in direct form I by itself; FilterDesign and SmoothedFilterDesign choose the
        channel count and the direct form, and the smoothed one glides between parameter sets.

        Parameters and processing belong to one thread at a time (the audio thread once a design
        is installed; any thread while it is being built).
    */
    class Filter
    {
    public:
        using Biquad = Dsp::Biquad;

        /** The most samples a glide asks designGlide for at once. */
        static constexpr int maxGlideRun = GlideRun::capacity;

        /** Every parameter value by id: the design's own, the kinds' defaults for the rest. */
        using ValuesById = std::array<double, (size_t) numParamIDs>;

        /** The channels a design class runs by itself. */
        static constexpr int maxChannels = 2;

        /** Sections of the largest low- or high-pass (order 50); band designs of order 50 have
            twice as many. */
        static constexpr int maxStages = 25;

        virtual ~Filter() = default;

        /** The design's name, e.g. "Butterworth Low Pass". */
        virtual const char* getName() const noexcept = 0;

        //==============================================================================
        int getNumParams() const noexcept                       { return numParams; }
        const ParamInfo& getParamInfo (int index) const noexcept { return layout[index]; }

        /** The index of the parameter with this id, or -1 when the design has none. */
        int findParamId (int paramId) const noexcept;

        /** Every parameter at its default. */
        Params getDefaultParams() const noexcept;

        /** The values last set (a smoothed design's target). */
        const Params& getParams() const noexcept                { return params; }

        /** The value at a parameter index. */
        double getParam (int index) const noexcept              { return params[index]; }

        /** The value of the parameter with this id; 0 for one the design does not have. */
        double getParam (ParamID id) const noexcept;

        /** Takes a whole parameter set and redesigns (a smoothed design starts a glide). */
        virtual void setParams (const Params& newParams) noexcept;

        /** Takes a whole parameter set and redesigns at once: a smoothed design ends any glide
            there (a new sample rate at a preparation, say). */
        virtual void setParamsAtOnce (const Params& newParams) noexcept  { setParams (newParams); }

        /** Sets the parameter at an index, native units, and redesigns. Non-finite values are ignored. */
        void setParam (int index, double nativeValue) noexcept;

        /** Sets the parameter with this id, if the design has it. Rates and frequencies of 0 or
            below are kept from before. */
        void setParam (ParamID id, double nativeValue) noexcept;

        /** Defaults first; then each parameter takes the value of the first parameter of `other`
            with the same id, clamped into this parameter's range. Null copies nothing but the
            defaults. Redesigns. */
        void copyParamsFrom (const Filter* other) noexcept;

        /** Takes the values of the parameters both designs have, clamped into this design's
            ranges, and keeps its own values for the others. Redesigns. */
        void copyParamsFrom (const Filter& other) noexcept;

        //==============================================================================
        /** The channels process (n, channels) runs. */
        virtual int getNumChannels() const noexcept             { return maxChannels; }

        /** Clears the state of every section and channel. */
        virtual void reset() noexcept = 0;

        /** Filters getNumChannels() channels of numSamples in place. */
        void process (int numSamples, float* const* channels) noexcept
        {
            processChannels (numSamples, channels, getNumChannels());
        }

        /** Filters the first numChannels channels (no more than the design has) in place. */
        void process (int numSamples, float* const* channels, int numChannels) noexcept
        {
            processChannels (numSamples, channels, std::min (numChannels, getNumChannels()));
        }

        /** True, with the section and the states, when the next samples would run one section
            with fixed coefficients on two channels in direct form I (no glide under way); the
            caller then runs them in process()'s place. */
        virtual bool getSteadySection (SteadySection&) noexcept     { return false; }

        /** True, with the run in `glide`, when the next n samples of two channels in direct form
            I would run as one curved run of a one-section glide; the design then counts them as
            run, and the caller must run exactly those n samples in process()'s place. */
        virtual bool handOverGlide (int, GlidingSection&) noexcept  { return false; }

        //==============================================================================
        /** The complex response at a frequency given as a fraction of the sample rate (0..0.5). */
        std::complex<double> response (double normalisedFrequency) const noexcept;

        /** The response at frequencyHz for the design's sample rate. */
        std::complex<double> getResponse (double frequencyHz) const noexcept;

        int getNumStages() const noexcept                       { return numStages; }
        const Biquad& getStage (int index) const noexcept       { return stages[index]; }

    protected:
        Filter (const ParamInfo* layoutToUse, int numParamsInLayout, Biquad* stageStorage, int stageCapacity) noexcept;

        /** Designs the sections from a parameter set (which need not be getParams() while a
            smoothed design glides): writes getStageStorage() and setNumStages(). Must not allocate. */
        virtual void doSetParams (const Params& values) noexcept = 0;

        virtual void processChannels (int numSamples, float* const* channels, int numChannels) noexcept = 0;

        /** A shortcut for a glide of a one-section design: describes in `run` the sections for
            the values from + (first + j) x step (j < n <= maxGlideRun; the run does not cross a
            multiple of maxGlideRun in the glide), as doSetParams would design them up to
            rounding or a bound the design keeps (the cookbook's follow parabolas within 1e-8),
            and returns true. The default returns false and writes nothing: the glide then
            redesigns sample by sample. Must not allocate. */
        virtual bool designGlide (const Params& from, const Params& step, int first, int n, GlideRun& run) const noexcept;

        /** Called after a redesign grew the cascade: sections from firstNewStage on start clear. */
        virtual void stagesAdded (int firstNewStage) noexcept = 0;

        /** Redesigns from `values`, telling the state about sections that came in. */
        void designFrom (const Params& values) noexcept;

        ValuesById valuesById (const Params& values) const noexcept;

        Biquad* getStageStorage() noexcept                      { return stages; }
        int getStageCapacity() const noexcept                   { return capacity; }
        void setNumStages (int n) noexcept                      { numStages = std::clamp (n, 0, capacity); }

        Params params;

    private:
        const ParamInfo* layout;
        int numParams;
        Biquad* stages;
        int capacity;
        int numStages = 0;
    };

    //==============================================================================
    /** The state of a cascade of up to MaxStages sections on Channels channels in one direct form. */
    template <typename Form, int Channels, int MaxStages>
    class CascadeState
    {
    public:
        void reset() noexcept
        {
            for (auto& channel : state)
                for (auto& s : channel)
                    s.reset();
        }

        void clearFrom (int firstStage) noexcept
        {
            for (auto& channel : state)
                for (int s = std::max (0, firstStage); s < MaxStages; ++s)
                    channel[(size_t) s].reset();
        }

        void process (int numSamples, float* const* channels, int numChannels,
                      const Biquad* stages, int numStages) noexcept
        {
            // Section by section over chunks held in double precision: each section's
            // coefficients and state stay in registers for a whole chunk.
            constexpr int chunk = 64;

           #if defined (__SSE2__)
            if constexpr (Channels == 2)
            {
                if (numChannels == 2 && channels[0] != channels[1])
                {
                    processPair (numSamples, channels[0], channels[1], stages, numStages);
                    return;
                }
            }
           #endif

            double work[chunk];

            for (int c = 0; c < std::min (numChannels, Channels); ++c)
            {
                auto& st = state[(size_t) c];
                float* data = channels[c];

                for (int start = 0; start < numSamples; start += chunk)
                {
                    const int n = std::min (chunk, numSamples - start);

                    for (int i = 0; i < n; ++i)
                        work[i] = data[start + i];

                    for (int s = 0; s < numStages; ++s)
                    {
                        Form f = st[(size_t) s];
                        const Biquad q = stages[s];

                        for (int i = 0; i < n; ++i)
                            work[i] = f.process (work[i], q);

                        st[(size_t) s] = f;
                    }

                    for (int i = 0; i < n; ++i)
                        data[start + i] = (float) work[i];
                }

                for (int s = 0; s < numStages; ++s)
                    st[(size_t) s].flushDenormals();
            }
        }

        /** Runs samples [start, start + n) of every channel through the first section alone,
            sample start + j with the section run.at (j), and gives the last sample's section:
            what a glide of a one-section design runs. Two distinct channels go together, each lane doing the one-channel arithmetic;
            a curved run's coefficients are worked out beside the recursion, which they do not
            wait on. */
        Biquad processVarying (int start, int n, float* const* channels, int numChannels, const GlideRun& run) noexcept
        {
           #if defined (__SSE2__)
            if constexpr (Channels == 2)
            {
                if (numChannels == 2 && channels[0] != channels[1])
                {
                    if (! run.curved)
                    {
                        processVaryingPair (channels[0] + start, channels[1] + start, n, run.sections);
                        return run.sections[n - 1];
                    }

                    return processCurvedPair (channels[0] + start, channels[1] + start, n, run);
                }
            }
           #endif

            Biquad last = numChannels < 1 ? run.at (n - 1) : Biquad {};

            for (int c = 0; c < std::min (numChannels, Channels); ++c)
            {
                auto& st = state[(size_t) c][0];
                float* data = channels[c] + start;

                if (run.curved)
                {
                    auto curve = run.curveAtPlace (run.origin);

                    for (int j = 0; j < n; ++j)
                    {
                        last = GlideRun::sectionOf (curve);
                        data[j] = (float) st.process ((double) data[j], last);
                        run.advance (curve);
                    }
                }
                else
                {
                    for (int j = 0; j < n; ++j)
                        data[j] = (float) st.process ((double) data[j], run.sections[j]);

                    last = run.sections[n - 1];
                }
            }

            return last;
        }

        /** The first section's states of channels 0 and 1. */
        bool getFirstPair (Form*& left, Form*& right) noexcept
        {
            if constexpr (Channels != 2)
                return false;

            left = &state[0][0];
            right = &state[Channels - 1][0];
            return true;
        }

        /** Runs sample i of every channel through the cascade. */
        void processSample (int i, float* const* channels, int numChannels, const Biquad* stages, int numStages) noexcept
        {
            for (int c = 0; c < std::min (numChannels, Channels); ++c)
            {
                auto& st = state[(size_t) c];
                double x = channels[c][i];

                for (int s = 0; s < numStages; ++s)
                    x = st[(size_t) s].process (x, stages[s]);

                channels[c][i] = (float) x;
            }
        }

    private:
       #if defined (__SSE2__)
        static void storePair (__m128d y, float* left, float* right) noexcept
        {
            const __m128 narrowed = _mm_cvtpd_ps (y);
            *left = _mm_cvtss_f32 (narrowed);
            *right = _mm_cvtss_f32 (_mm_shuffle_ps (narrowed, narrowed, 1));
        }

        void processVaryingPair (float* left, float* right, int n, const Biquad* sections) noexcept
        {
            __m128d work[GlideRun::capacity];
            n = std::min (n, GlideRun::capacity);
            toPairs (left, right, n, work);
            typename Form::Pair f (state[0][0], state[1][0]);

            for (int j = 0; j < n; ++j)
            {
                const Biquad& b = sections[j];
                const __m128d q[5] { _mm_set1_pd (b.b0), _mm_set1_pd (b.b1), _mm_set1_pd (b.b2),
                                     _mm_set1_pd (b.a1), _mm_set1_pd (b.a2) };
                work[j] = f.process (work[j], q);
            }

            f.store (state[0][0], state[1][0]);
            fromPairs (work, n, left, right);
        }

        /** A curved run, both channels together through a GlidingPair. */
        Biquad processCurvedPair (float* left, float* right, int n, const GlideRun& run) noexcept
        {
            __m128d work[GlideRun::capacity];
            n = std::min (n, GlideRun::capacity);
            toPairs (left, right, n, work);

            GlidingPair glide (run.curveAtPlace (run.origin), run.stepChange, state[0][0], state[1][0]);

            for (int j = 0; j + 1 < n; ++j)
                work[j] = glide.process (work[j]);

            if (n > 0)
                work[n - 1] = glide.processLast (work[n - 1]);

            glide.store (state[0][0], state[1][0]);
            fromPairs (work, n, left, right);
            return glide.lastSection();
        }

        /** Two channels' floats into (left, right) pairs of doubles, four samples at a time. */
        static void toPairs (const float* l4, const float* r4, int n, __m128d* work) noexcept
        {
            int i = 0;

            for (; i + 4 <= n; i += 4)
            {
                const __m128 lo = _mm_unpacklo_ps (_mm_loadu_ps (l4 + i), _mm_loadu_ps (r4 + i));
                const __m128 hi = _mm_unpackhi_ps (_mm_loadu_ps (l4 + i), _mm_loadu_ps (r4 + i));
                work[i] = _mm_cvtps_pd (lo);
                work[i + 1] = _mm_cvtps_pd (_mm_movehl_ps (lo, lo));
                work[i + 2] = _mm_cvtps_pd (hi);
                work[i + 3] = _mm_cvtps_pd (_mm_movehl_ps (hi, hi));
            }

            for (; i < n; ++i)
                work[i] = _mm_set_pd ((double) r4[i], (double) l4[i]);
        }

        /** Back in fours: (l0 r0 l1 r1) and (l2 r2 l3 r3) split into each channel's four. */
        static void fromPairs (const __m128d* work, int n, float* lOut, float* rOut) noexcept
        {
            int i = 0;

            for (; i + 4 <= n; i += 4)
            {
                const __m128 a = _mm_movelh_ps (_mm_cvtpd_ps (work[i]), _mm_cvtpd_ps (work[i + 1]));
                const __m128 b = _mm_movelh_ps (_mm_cvtpd_ps (work[i + 2]), _mm_cvtpd_ps (work[i + 3]));
                _mm_storeu_ps (lOut + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
                _mm_storeu_ps (rOut + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
            }

            for (; i < n; ++i)
                storePair (work[i], lOut + i, rOut + i);
        }

        /** process() for two distinct channels at once, one in each lane of an SSE2 register:
            each lane does the one-channel loop's arithmetic, so the samples are the same. */
        void processPair (int numSamples, float* left, float* right, const Biquad* stages, int numStages) noexcept
        {
            constexpr int chunk = 64;
            __m128d work[chunk];
            auto& l = state[0];
            auto& r = state[1];

            for (int start = 0; start < numSamples; start += chunk)
            {
                const int n = std::min (chunk, numSamples - start);

                toPairs (left + start, right + start, n, work);

                for (int s = 0; s < numStages; ++s)
                {
                    typename Form::Pair f (l[(size_t) s], r[(size_t) s]);
                    const Biquad& b = stages[s];
                    const __m128d q[5] { _mm_set1_pd (b.b0), _mm_set1_pd (b.b1), _mm_set1_pd (b.b2),
                                         _mm_set1_pd (b.a1), _mm_set1_pd (b.a2) };

                    for (int j = 0; j < n; ++j)
                        work[j] = f.process (work[j], q);

                    f.store (l[(size_t) s], r[(size_t) s]);
                }

                fromPairs (work, n, left + start, right + start);
            }

            for (int s = 0; s < numStages; ++s)
            {
                l[(size_t) s].flushDenormals();
                r[(size_t) s].flushDenormals();
            }
        }
       #endif

        std::array<std::array<Form, (size_t) MaxStages>, (size_t) Channels> state {};
    };

    //==============================================================================
    /** What every design class is built on: storage for MaxStages sections and the two-channel
        direct form I state it runs by itself. */
    template <int MaxStages>
    class DesignBase : public Filter
    {
    public:
        static constexpr int maxStageCount = MaxStages;

        void reset() noexcept override                          { ownState.reset(); }

    protected:
        DesignBase (const ParamInfo* layoutToUse, int numParamsInLayout) noexcept
            : Filter (layoutToUse, numParamsInLayout, storage.data(), MaxStages) {}

        void processChannels (int n, float* const* channels, int numChannels) noexcept override
        {
            ownState.process (n, channels, numChannels, &getStage (0), getNumStages());
        }

        void stagesAdded (int firstNewStage) noexcept override  { ownState.clearFrom (firstNewStage); }

    public:
        bool getSteadySection (SteadySection& s) noexcept override
        {
            if (getNumStages() != 1 || ! ownState.getFirstPair (s.left, s.right))
                return false;

            s.section = getStage (0);
            return true;
        }

    private:
        std::array<Biquad, (size_t) MaxStages> storage {};
        CascadeState<DirectFormI, maxChannels, MaxStages> ownState;
    };
} // namespace Dsp

// The cookbook and Butterworth designs have always come with this header.
#include "Butterworth.h"
#include "RBJ.h"
