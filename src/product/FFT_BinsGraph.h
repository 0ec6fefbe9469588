#pragma once

#include "AnalysisFrameCopy.h"
#include "FramePin.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class GrooveKilnProc;
class MySharedData;

//==============================================================================
/**
    The wide strip over the LEARN page: the whole analysed loop from left to right, one column per
    analysis frame. It fills the loop's energy (each frame's mel sum) as an outline whose colour
    marks, in 256 steps, where onsets were found and which fingerprints matched there, shows the
    display position as a gold line and, while the host is stopped, shades everything outside the
    pinned frame. Each paint advances the processor's display position, which the smoke graph
    follows. A press clears the focused fingerprint; the editor then picks and pins the frame under
    the mouse.

    The graph does not repaint on hover: its own 50 ms timer repaints it.

    Message thread only. Frames are read through copies taken under the frame-array lock, the
    prints' colours under the fingerprint-array lock; positions, onset flags and the focused print
    are atomics.
*/
class FFT_BinsGraph : public ColorShiftingComponent,
                      public juce::Timer
{
public:
    explicit FFT_BinsGraph (GrooveKilnProc* processor);
    ~FFT_BinsGraph() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}

    /** Clears the focused fingerprint and sends the processor's change message. */
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    /** Repaints (every 50 ms). */
    void timerCallback() override;

    //==============================================================================
    /** Pins frame index of the processor's current frame array (the editor does, on a click while
        the host is stopped); a negative index clears the pin. */
    void setPinnedFrame (int frameIndex);
    void clearPinnedFrame()                         { pinnedFrame.clear(); }

    /** The pinned frame's index, or -1 when none is pinned or the array has been rebuilt since. */
    int getPinnedFrameIndex() const;

    //==============================================================================
    /** The frame under x on a graph of width w over numFrames frames: (int)(x / w F - 1 + F) mod F,
        so x = 0 picks the last frame. -1 when there are no frames or no width. Pure. */
    static int frameIndexAt (int x, int width, int numFrames) noexcept;

    /** The loop length in samples the step widths are measured with: 44100 without a sample rate
        or time signature, else rate x clamp (numerator, 2, 20) x seconds per beat (60 / tempo, or
        0.5 without a tempo). Pure. */
    static int loopLengthFor (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept;

    /** The width of one step's marks: one frame's width less one pixel. Pure. */
    static float stepWidthFor (float width, int loopLength, float hop) noexcept;

    /** How one of the 256 steps is drawn. */
    struct Step
    {
        bool drawn = false;         ///< it has an onset or matches: gets its marks
        bool coloured = false;      ///< it adds a colour to the outline's fill
        juce::Colour colour;
        bool fromPrints = false;    ///< the flag for the next step: the last colour came from prints
    };

    /** The step with an onset flag and matched prints (their colours by index), for a focused print
        (-1: none) and the flag the previous step left. An onset-only step after a matched one adds
        no colour, so the matched colour carries on; after an empty step it is grey. Pure. */
    static Step stepFor (bool onset, const juce::Array<int>& matched, int focusedIndex,
                         bool previousFromPrints, const juce::Array<juce::Colour>& printColours);

    /** "  Listening  " between 0-3 dots on each side, one more every 250 ms of the second. Pure. */
    static juce::String listeningText (juce::int64 milliseconds);

    /** Milliseconds for the "Listening" dots; tests replace it. */
    std::function<juce::int64()> clock;

    GrooveKilnProc* const processor;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    void paintOutline (juce::Graphics& g, int analysisPosition);
    juce::Colour colourOfPrint (int k) const;

    FramePin pinnedFrame;
    AnalysisFrameCopy frameCopy;                ///< scratch for the frame being read

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_BinsGraph)
};
