#include "dsp/filters/ParamInfo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Dsp;

// The three laws, both ways: logarithmic lo (hi / lo)^p, power of two 2^(lo + p (hi - lo)),
// linear lo + p (hi - lo); the order rounds; clamping holds a value between positions 0 and 1.
TEST (DspParamInfo, ConvertsControlPositionsByEachLaw)
{
    const auto& fc = ParamInfo::forId (idFrequency);
    const auto& q = ParamInfo::forId (idQ);
    const auto& gain = ParamInfo::forId (idGain);
    const auto order = ParamInfo::order (50);

    for (double p : { 0.0, 0.25, 0.3866, 0.5, 1.0 })
    {
        EXPECT_NEAR (fc.toNativeValue (p), 10.0 * std::pow (2204.0, p), 1.0e-9) << p;
        EXPECT_NEAR (q.toNativeValue (p), std::pow (2.0, 8.0 * p - 4.0), 1.0e-12) << p;
        EXPECT_NEAR (gain.toNativeValue (p), -24.0 + 48.0 * p, 1.0e-12) << p;

        for (const ParamInfo* info : { &fc, &q, &gain })
            EXPECT_NEAR (info->toControlValue (info->toNativeValue (p)), p, 1.0e-12);
    }

    EXPECT_NEAR (fc.Log_toNativeValue (0.3866), 196.2, 0.1);
    EXPECT_DOUBLE_EQ (fc.toNativeValue (1.0), 22040.0);
    EXPECT_DOUBLE_EQ (order.toNativeValue (0.51), 26.0);
    EXPECT_DOUBLE_EQ (ParamInfo::forId (idSlope).toNativeValue (1.0), 4.0);

    EXPECT_DOUBLE_EQ (q.clampValue (100.0), 16.0);
    EXPECT_DOUBLE_EQ (q.clampValue (0.0), 1.0 / 16.0);
    EXPECT_DOUBLE_EQ (fc.clampValue (5.0), 10.0);
    EXPECT_DOUBLE_EQ (gain.clampValue (std::nan ("")), -6.0);
}
