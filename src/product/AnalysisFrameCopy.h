#pragma once

#include <juce_core/juce_core.h>

class FFT_Frame;
class GrooveKilnProc;

//==============================================================================
/**
    What the analysis views draw of one frame, copied while the frame's owner keeps it still: its
    place in the loop, the sum of its mel spectrum, its mel change and the two onset measures. The
    worker may rebuild the frame array at any time, so the views read frames only through copies
    taken under the frame-array lock (and print frames under the fingerprint lock), never through a
    pointer kept after the lock is gone.

    The copy owns room for 128 bands from its construction, so copying allocates nothing. Message
    thread (one copy is not shared between threads).
*/
class AnalysisFrameCopy
{
public:
    AnalysisFrameCopy();

    /** Copies frame index of the processor's frame array under the frame-array lock; false (and
        the copy marked invalid) when the index lies beyond the array. */
    bool copyFrom (GrooveKilnProc& processor, int index);

    /** Copies a frame the caller holds still (under the lock that guards it). */
    void copyFrom (const FFT_Frame& frame);

    /** Copies nothing when the frame is null: the copy is then invalid. */
    bool copyFromFrame (const FFT_Frame* frame);

    /** The number of frames in the processor's array, read under its lock. */
    static int numFramesOf (GrooveKilnProc& processor);

    bool valid = false;
    float position = 0.0f;          ///< start, fraction of the loop
    float length = 0.0f;            ///< length, fraction of the loop
    float melSum = 0.0f;            ///< the sum of the mel spectrum
    float magnitudeMeasure = -100.0f; ///< the onset magnitude measure: mel change level of its positive part, dB
    float varianceMeasure = -100.0f;  ///< the onset variance measure: mel spectrum flatness, dB
    juce::Array<float> melChange;   ///< one value per mel band
};
