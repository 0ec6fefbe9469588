/*
 * Sizes one envelope segment's curve table and works out its points from the length and slope
 * current at the call.
 */
#include "BezierCacher.h"

#include "core/MySharedData.h"
#include "params/ParameterReferencer.h"

#include <cmath>

BezierCacher::BezierCacher (MidiParam& slope)
    : slopeParam (slope)
{
    values.ensureStorageAllocated (reservedEntries);
}

BezierCacher::~BezierCacher() = default;

void BezierCacher::setEndPoint (float length)
{
    endPoint = length;

    // A length that is not a positive number needs no more than the end entry.
    const float needed = length > 0.0f ? std::ceil (length) + 1.0f : 1.0f;
    // The cap keeps the cast within int's range; a length of 2.5 asks for 4 entries.
    resetWithAtLeast ((int) juce::jmin (needed, (float) std::numeric_limits<int>::max() / 2.0f));
}

float BezierCacher::calculateValueAt (float x)
{
    const float length = endPoint.load();

    // Negated so that a NaN length leaves here too, before the division.
    if (! (length > 0.0f))
        return 1.0f;

    const auto* holder = slopeParam.param.get();
    float s = holder != nullptr ? slopeParam.convertTo0to1 (holder->getValue()) : 0.5f;

    if (inverted)
        s = 1.0f - s;

    const float t = juce::jlimit (0.0f, 1.0f, juce::jlimit (0.0f, length, x) / length);
    // With s = 0.5 and t = 0.5 this gives 0.125 + 0.375 = 0.5, on the straight line.
    return (1.0f - t) * (s * t) + t * ((1.0f - t) * s + t);
}
