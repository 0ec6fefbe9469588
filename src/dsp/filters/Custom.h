#pragma once

#include "Filter.h"

namespace Dsp
{
    /** Designs given directly by their poles and zeros, scaled by "Gain" (dB). */
    namespace Custom::Design
    {
        /** One conjugate pole pair and one zero pair, each by distance ("Pd", 0..1) and angle
            ("Pa", 0..pi). A pole distance of 1 would ring for ever; it is held at 0.9999. */
        class TwoPole : public DesignBase<1>
        {
        public:
            TwoPole() noexcept;
            const char* getName() const noexcept override   { return "Custom Two-Pole"; }

        protected:
            void doSetParams (const Params&) noexcept override;
        };

        /** One real pole ("A1") and one real zero ("B1"), -1..1; the pole is held inside +-0.9999. */
        class OnePole : public DesignBase<1>
        {
        public:
            OnePole() noexcept;
            const char* getName() const noexcept override   { return "Custom One-Pole"; }

        protected:
            void doSetParams (const Params&) noexcept override;
        };
    } // namespace Custom::Design
} // namespace Dsp
