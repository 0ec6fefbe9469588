#pragma once

#include "Filter.h"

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

    protected:
        void processChannels (int n, float* const* channels, int numChannels) noexcept override
        {
            state.process (n, channels, numChannels, &this->getStage (0), this->getNumStages());
        }

        void stagesAdded (int firstNewStage) noexcept override  { state.clearFrom (firstNewStage); }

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

        /** Samples left in the running glide; 0 when the sections stand on the target. */
        int getRemainingTransitionSamples() const noexcept { return remaining; }

        void setParams (const Params& newParams) noexcept override
        {
            this->params = newParams;

            if (! hasBeenSet || newParams == current)
            {
                hasBeenSet = true;
                current = newParams;
                remaining = 0;
                this->designFrom (current);
                return;
            }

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

            for (; i < n && remaining > 0; ++i)
            {
                const double step = 1.0 / remaining;

                for (int p = 0; p < this->getNumParams(); ++p)
                    current[p] += (this->params[p] - current[p]) * step;

                if (--remaining == 0)
                    current = this->params;

                this->designFrom (current);
                this->processOneSample (i, channels, numChannels);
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
        const int transitionLength;
        Params current;
        int remaining = 0;
        bool hasBeenSet = false;
    };
} // namespace Dsp
