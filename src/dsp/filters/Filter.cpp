#include "Filter.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
    }

    //==============================================================================
    std::complex<double> Filter::Biquad::response (double w) const noexcept
    {
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }

    Filter::Filter()
    {
        params[idSampleRate] = 44100.0;
    }

    void Filter::setParam (ParamID id, double value) noexcept
    {
        if ((id == idSampleRate || id == idFrequency) && ! (value > 0.0))
            return;

        params[(size_t) id] = value;
        design();
    }

    void Filter::copyParamsFrom (const Filter& other) noexcept
    {
        for (int id = 0; id < numParamIDs; ++id)
            if (hasParam ((ParamID) id) && other.hasParam ((ParamID) id))
                params[(size_t) id] = other.params[(size_t) id];

        design();
    }

    void Filter::reset() noexcept
    {
        for (auto& channel : state)
            channel.fill ({});
    }

    void Filter::process (int numSamples, float* const* channels, int numChannels) noexcept
    {
        numChannels = std::min (numChannels, maxChannels);

        for (int c = 0; c < numChannels; ++c)
        {
            float* data = channels[c];

            for (int s = 0; s < numStages; ++s)
            {
                const auto& q = stages[(size_t) s];
                auto st = state[(size_t) c][(size_t) s];

                for (int i = 0; i < numSamples; ++i)
                {
                    const double x = data[i];
                    const double y = q.b0 * x + q.b1 * st.x1 + q.b2 * st.x2 - q.a1 * st.y1 - q.a2 * st.y2;
                    st.x2 = st.x1; st.x1 = x;
                    st.y2 = st.y1; st.y1 = y;
                    data[i] = (float) y;
                }

                // Keeps a decayed tail from running on as denormals.
                if (std::abs (st.y1) < 1.0e-20) st.y1 = 0.0;
                if (std::abs (st.y2) < 1.0e-20) st.y2 = 0.0;

                state[(size_t) c][(size_t) s] = st;
            }
        }
    }

    std::complex<double> Filter::getResponse (double frequencyHz) const noexcept
    {
        const double w = 2.0 * pi * frequencyHz / params[idSampleRate];
        std::complex<double> h (1.0, 0.0);

        for (int s = 0; s < numStages; ++s)
            h *= stages[(size_t) s].response (w);

        return h;
    }

    Filter::Biquad Filter::makeSecondOrder (bool lowPass, double sampleRate, double frequency, double q) noexcept
    {
        // Audio EQ Cookbook (R. Bristow-Johnson), LPF and HPF.
        const double f = std::clamp (frequency, 1.0, sampleRate * 0.499);
        const double w0 = 2.0 * pi * f / sampleRate;
        const double cosw = std::cos (w0);
        const double alpha = std::sin (w0) / (2.0 * std::max (q, 1.0e-3));
        const double a0 = 1.0 + alpha;

        Biquad b;
        b.b1 = (lowPass ? 1.0 - cosw : -(1.0 + cosw)) / a0;
        b.b0 = b.b2 = (lowPass ? b.b1 : -b.b1) * 0.5;
        b.a1 = -2.0 * cosw / a0;
        b.a2 = (1.0 - alpha) / a0;
        return b;
    }

    //==============================================================================
    namespace RBJ::Design
    {
        LowPass::LowPass()
        {
            params[idFrequency] = 1000.0;
            params[idQ] = 1.0 / std::sqrt (2.0);
            design();
        }

        void LowPass::design() noexcept
        {
            stages[0] = makeSecondOrder (true, params[idSampleRate], params[idFrequency], params[idQ]);
            numStages = 1;
        }

        bool LowPass::hasParam (ParamID id) const noexcept
        {
            return id == idSampleRate || id == idFrequency || id == idQ;
        }
        AllPass::AllPass()
        {
            design();
        }

        void AllPass::design() noexcept
        {
            const double rate = params[idSampleRate];
            const double f = std::clamp (params[idFrequency], 1.0, rate * 0.499);
            const double w0 = 2.0 * pi * f / rate, cosw = std::cos (w0);
            const double alpha = std::sin (w0) / (2.0 * std::max (params[idQ], 1.0e-3));
            const double a0 = 1.0 + alpha;

            auto& b = stages[0];
            b.b0 = b.a2 = (1.0 - alpha) / a0;
            b.b1 = b.a1 = -2.0 * cosw / a0;
            b.b2 = 1.0;
            numStages = 1;
        }
    } // namespace RBJ::Design

    //==============================================================================
    namespace Butterworth::Design
    {
        template <int MaxOrder, bool IsLowPass>
        PassFilter<MaxOrder, IsLowPass>::PassFilter()
        {
            params[idFrequency] = 1000.0;
            params[idOrder] = 2.0;
            design();
        }

        template <int MaxOrder, bool IsLowPass>
        void PassFilter<MaxOrder, IsLowPass>::design() noexcept
        {
            const int order = std::clamp (((int) std::lround (params[idOrder]) + 1) / 2 * 2, 2, MaxOrder / 2 * 2);
            numStages = order / 2;

            // Pole pair k of an order-N Butterworth has Q = 1 / (2 cos ((2k + 1) pi / 2N)).
            for (int k = 0; k < numStages; ++k)
            {
                const double q = 1.0 / (2.0 * std::cos ((2 * k + 1) * pi / (2.0 * order)));
                stages[(size_t) k] = makeSecondOrder (IsLowPass, params[idSampleRate], params[idFrequency], q);
            }
        }

        template <int MaxOrder, bool IsLowPass>
        bool PassFilter<MaxOrder, IsLowPass>::hasParam (ParamID id) const noexcept
        {
            return id == idSampleRate || id == idFrequency || id == idOrder;
        }

        template class PassFilter<50, true>;
        template class PassFilter<50, false>;
    } // namespace Butterworth::Design
} // namespace Dsp
