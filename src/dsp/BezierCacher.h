#pragma once

#include "WaveformCacher.h"

#include <juce_events/juce_events.h>

#include <atomic>

class MidiParam;
class MySharedData;

//==============================================================================
/**
    The curve table of one envelope segment: a quadratic Bezier that rises from 0 to 1 over
    `endPoint` (milliseconds), its control point at the height of a slope parameter's normalised
    value s, so value (t) = 2 s t (1 - t) + t^2 with t the position over the length. A slope of
    0 % (s = 0.5) is the straight line, +100 % (s = 1) starts fast and ends slow, -100 % (s = 0)
    starts slow; `inverted` mirrors the slope (the envelope's attack table uses it).

    Storage for the envelope's longest phase is reserved up front, so resetting and regrowing the
    table on the audio thread never allocates. The owner resets the table whenever the length or
    the slope changes (entries computed before keep the old shape until then).
*/
class BezierCacher : public WaveformCacher
{
public:
    /** Bound to slope (not owned; it must outlive the table); no entries, length 0. */
    explicit BezierCacher (MidiParam& slope);
    ~BezierCacher() override;

    /** Stores the length (ms, above 0), grows the table to at least ceil (length) + 1 entries
        (it never shrinks) and resets it. Any thread; never waits. */
    void setEndPoint (float length);

    /** The Bezier value at x, x clamped to 0..endPoint; 1.0 while the length is not above 0. */
    float calculateValueAt (float x) override;

    //==============================================================================
    /** Entries reserved at construction: the longest envelope phase, 10000 ms, and its end. */
    static constexpr int reservedEntries = 10001;

    juce::SharedResourcePointer<MySharedData> sharedData; ///< held for the table's lifetime
    MidiParam& slopeParam;                                ///< bends the curve; read without a lock
    std::atomic<float> endPoint { 0.0f };                 ///< the curve's length, ms
    bool inverted = false;                                ///< mirrors the slope; set by the owner before use

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BezierCacher)
};
