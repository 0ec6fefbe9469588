#pragma once

#include <array>

namespace Dsp
{
    /** The most parameters a design lists (an elliptic band design or a Chebyshev band shelf has 6). */
    constexpr int maxParameters = 8;

    //==============================================================================
    /** A design's parameter values in native units, by parameter index (index 0 is always the
        sample rate). A plain value: copied freely between designs of the same layout. */
    struct Params
    {
        std::array<double, (size_t) maxParameters> value {};

        double& operator[] (int index) noexcept             { return value[(size_t) index]; }
        double operator[] (int index) const noexcept        { return value[(size_t) index]; }

        bool operator== (const Params& other) const noexcept { return value == other.value; }
        bool operator!= (const Params& other) const noexcept { return value != other.value; }

        /** These values plus k steps, over the first numParams: a glide's values at its k-th
            sample. */
        Params steppedBy (const Params& step, int k, int numParams = maxParameters) const noexcept
        {
            Params v = *this;

            for (int p = 0; p < numParams; ++p)
                v[p] += k * step[p];

            return v;
        }
    };
} // namespace Dsp
