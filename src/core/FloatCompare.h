#pragma once

#include <cmath>
#include <limits>

//==============================================================================
/**
    True when a and b differ by at most the type's epsilon times the larger magnitude, or by at most
    the smallest normal number.

    This is the test the ramps and smoothers of the system use. JUCE 7.0.5's approximatelyEqual
    scales by max (a, b) rather than by the larger magnitude, which fails for negative values.
*/
template <typename Type>
constexpr bool approximatelyEqualRelative (Type a, Type b) noexcept
{
    const Type diff = a > b ? a - b : b - a;
    const Type magA = a < 0 ? -a : a;
    const Type magB = b < 0 ? -b : b;
    const Type larger = magA > magB ? magA : magB;

    return diff <= std::numeric_limits<Type>::epsilon() * larger
        || diff <= std::numeric_limits<Type>::min();
}
