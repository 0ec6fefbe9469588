#pragma once

#include "Filter.h"

#include <type_traits>

namespace Dsp
{
    //==============================================================================
    /**
        The design class DesignClass run on Channels channels in a direct form (DirectFormI or
        DirectFormII). Parameter changes take effect at once.
    */
    template <class DesignClass, int Channels, class StateType = DirectFormII>
    class FilterDesign : public DesignClass
    {
    public:
        static_assert (Channels >= 1, "a design runs at least one channel");

        FilterDesign() = default;

        int getNumChannels() const noexcept override    { return Channels; }
        void reset() noexcept override                  { state.reset(); }

        bool getSteadySection (SteadySection& s) noexcept override
        {
            if constexpr (std::is_same_v<StateType, DirectFormI> && Channels == 2)
            {
                if (this->getNumStages() != 1 || ! state.getFirstPair (s.left, s.right))
                    return false;

                s.section = this->getStage (0);
                return true;
            }
            else
            {
                (void) s;
                return false;
            }
        }

    protected:
        void processChannels (int n, float* const* channels, int numChannels) noexcept override
        {
            state.process (n, channels, numChannels, &this->getStage (0), this->getNumStages());
        }

        void stagesAdded (int firstNewStage) noexcept override  { state.clearFrom (firstNewStage); }

        /** Runs samples [start, start + n) through the first section, with run.at (j) as its
            coefficients for sample start + j; gives the last one's. */
        Biquad processVaryingSection (int start, int n, float* const* channels, int numChannels, const GlideRun& run) noexcept
        {
            return state.processVarying (start, n, channels, numChannels, run);
        }

        /** Runs sample i of every channel once, for a design that redesigns between samples. */
        void processOneSample (int i, float* const* channels, int numChannels) noexcept
        {
            state.processSample (i, channels, numChannels, &this->getStage (0), this->getNumStages());
        }

    private:
        CascadeState<StateType, Channels, DesignClass::maxStageCount> state;
    };

    //==============================================================================
    /**
        A FilterDesign that glides from one parameter set to the next: each new set (setParams,
        setParam) becomes a target that every parameter reaches linearly, sample by sample, over
        the transition length; the sections are redesigned every sample of the glide, and the
        values are exactly the target's once it ends. A new target during a glide starts from the
        values reached so far. The first set after construction applies without a glide.

        Sample k of a glide (1..length) takes the values from + k x (target - from) / length;
        the last takes the target itself. A design with a glide shortcut (designGlide) designs a
        run of samples at once and runs them together; others redesign sample by sample. Either
        way the output does not depend on how the glide is cut into blocks.

        getParams() reports the target; the response is that of the sections now running.
    */
    template <class DesignClass, int Channels, class StateType = DirectFormI>
    class SmoothedFilterDesign : public FilterDesign<DesignClass, Channels, StateType>
    {
    public:
        explicit SmoothedFilterDesign (int transitionSamples) noexcept
            : transitionLength (std::max (1, transitionSamples))
        {
            current = this->getParams();
        }

        int getTransitionSamples() const noexcept       { return transitionLength; }

        bool getSteadySection (SteadySection& s) noexcept override
        {
            return remaining == 0 && FilterDesign<DesignClass, Channels, StateType>::getSteadySection (s);
        }

        bool handOverGlide (int n, GlidingSection& g) noexcept override
        {
            // What processChannels would run as one curved run from its first sample.
            SteadySection s;

            if (remaining <= n || n < 1 || ! FilterDesign<DesignClass, Channels, StateType>::getSteadySection (s))
                return false;

            constexpr int runLength = Filter::maxGlideRun;
            const int k = transitionLength - remaining + 1;

            if (n > runLength - (k - 1) % runLength || ! this->designGlide (from, step, k, n, glideRun) || ! glideRun.curved)
                return false;

            g.start = glideRun.curveAtPlace (glideRun.origin);

            for (int i = 0; i < 5; ++i)
                g.stepChange[i] = glideRun.stepChange[i];

            g.last = this->getStageStorage();
            g.left = s.left;
            g.right = s.right;
            remaining -= n;
            return true;
        }

        /** Samples left in the running glide; 0 when the sections stand on the target. */
        int getRemainingTransitionSamples() const noexcept { return remaining; }

        void setParams (const Params& newParams) noexcept override
        {
            // A glide under way is left where it has got to.
            if (remaining > 0)
                current = from.steppedBy (step, transitionLength - remaining, this->getNumParams());

            this->params = newParams;

            if (! hasBeenSet || newParams == current)
            {
                hasBeenSet = true;
                current = newParams;
                remaining = 0;
                this->designFrom (current);
                return;
            }

            from = current;

            for (int p = 0; p < this->getNumParams(); ++p)
                step[p] = (newParams[p] - from[p]) / transitionLength;

            remaining = transitionLength;
        }

        void setParamsAtOnce (const Params& newParams) noexcept override
        {
            this->params = newParams;
            hasBeenSet = true;
            current = newParams;
            remaining = 0;
            this->designFrom (current);
        }

    protected:
        void processChannels (int n, float* const* channels, int numChannels) noexcept override
        {
            int i = 0;

            while (i < n && remaining > 0)
            {
                const int k = transitionLength - remaining + 1;     // the glide's sample at i

                if (remaining == 1)
                {
                    remaining = 0;
                    current = this->params;
                    this->designFrom (current);
                    this->processOneSample (i++, channels, numChannels);
                    continue;
                }

                // Runs end at fixed places in the glide (and before its last sample), so the
                // output is the same however the blocks fall.
                constexpr int runLength = Filter::maxGlideRun;
                const int run = std::min ({ n - i, remaining - 1, runLength - (k - 1) % runLength });

                if (this->getNumStages() == 1 && this->designGlide (from, step, k, run, glideRun))
                {
                    this->getStageStorage()[0] = this->processVaryingSection (i, run, channels, numChannels, glideRun);
                }
                else
                {
                    for (int j = 0; j < run; ++j)
                    {
                        this->designFrom (from.steppedBy (step, k + j, this->getNumParams()));
                        this->processOneSample (i + j, channels, numChannels);
                    }
                }

                i += run;
                remaining -= run;
            }

            if (i < n)
            {
                std::array<float*, (size_t) Channels> rest {};

                for (int c = 0; c < std::min (numChannels, Channels); ++c)
                    rest[(size_t) c] = channels[c] + i;

                FilterDesign<DesignClass, Channels, StateType>::processChannels (n - i, rest.data(), numChannels);
            }
        }

    private:
        // The thread that owns the design (the audio thread once it is installed).
        const int transitionLength;
        Params current, from, step;
        int remaining = 0;
        bool hasBeenSet = false;
        GlideRun glideRun;    // one run's sections, scratch
    };
} // namespace Dsp
