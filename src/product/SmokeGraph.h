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
    The large analysis view of the LEARN page.

    In modes 1 (bars) and 0 (dots) each frame the bins graph has shown is drawn as one bar or dot
    per mel band across the bottom of a cached image, which every 33 ms fades and, while the host
    plays, is redrawn slightly enlarged and shifted up, so that the loop's spectra rise like smoke.
    While the host is stopped it keeps drawing one frame: the focused print's, or the pinned one.
    Along the bottom lies the band selector (CentroidAdjust): with a focused print it shows and
    edits that print's band, without one it is a free band that the "Send To FingerPrint" menu
    sends, with the pinned frame, to any of the six prints.

    Mode 2 (the "Thresholds" page) plots the onset magnitude measure of every frame in the upper
    half and the variance measure in the lower half, each with its threshold as a line the user
    drags up and down.

    Message thread only. Frames are read through copies taken under the frame-array lock; a print's
    frame is copied or changed under the processor's fingerprint lock (taken after the frame-array
    lock, never before it); prints are looked up under the fingerprint-array lock; their bands,
    thresholds and flags are atomics.
*/
class SmokeGraph : public ColorShiftingComponent,
                   public juce::Timer
{
public:
    //==============================================================================
    /** The band selector along the graph's bottom; its gestures are handled by the graph. It paints
        in its raisedColourId, which the graph sets on every tick. */
    class CentroidAdjust : public juce::Component
    {
    public:
        CentroidAdjust() = default;

        void mouseMove (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CentroidAdjust)
    };

    //==============================================================================
    explicit SmokeGraph (GrooveKilnProc* processor);
    ~SmokeGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Every 33 ms: places the selector and buttons, fades and moves the image, draws the frames
        shown since the last tick (or the threshold plot), repaints. */
    void timerCallback() override;

    /** Draws one frame's mel change into the image through g. */
    void drawFrame (const AnalysisFrameCopy& frame, juce::Graphics& g, juce::Colour colour);

    //==============================================================================
    /** Pins frame index of the processor's current frame array; a negative index clears it. The
        editor pins on a click on the bins graph while the host is stopped; a tick while the host
        plays clears the pin. */
    void setPinnedFrame (int frameIndex);
    void clearPinnedFrame()                         { pinnedFrame.clear(); }

    /** The pinned frame's index, or -1 when none is pinned or the array has been rebuilt since. */
    int getPinnedFrameIndex() const;
    bool hasPinnedFrame() const                     { return getPinnedFrameIndex() >= 0; }

    /** Places the graph in area; on the "Thresholds" page it leaves thresholdSliderRoom pixels at
        the bottom for the two threshold sliders the editor puts right below it. */
    void setGraphBounds (juce::Rectangle<int> area, bool roomForThresholdSliders);
    static constexpr int thresholdSliderRoom = 29;

    /** Sends the selector's band (and the pinned frame, when there is one) to print k (0..5) and
        focuses it: what "Send to k + 1" of the menu does. */
    void sendToPrint (int k);

    //==============================================================================
    /** Where a band fraction f lies on a graph of width w: 10 + f (w - 20). The selector is drawn,
        edited and sent through this one mapping. Pure. */
    static float bandToX (float fraction, int width) noexcept;

    /** Its inverse, clamped to 0..1. Pure. */
    static float xToBand (float x, int width) noexcept;

    /** The band a selector drag makes of a centre and a width (fractions): half a width of 0.025
        under 0.05, else min (width, 0.9) / 2; slid inside 0..1. Pure. */
    static juce::Range<float> bandAround (float centre, float width) noexcept;

    /** The move of one playing tick for an image of w x h: scale 1.002 x 1.001 about (w / 2, h),
        then by (4, -4) in mode 1 or (2 (r - 0.5), -3.5) in mode 0 (r in 0..1). Pure. */
    static juce::AffineTransform smokeShift (int w, int h, int mode, float r) noexcept;

    /** The play position 0..1 of the gold line of the threshold plot. Pure. */
    static float playPosition (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** " scan " between 0-2 dots on each side, one more every 450 ms. Pure. */
    static juce::String scanText (juce::uint32 milliseconds);

    //==============================================================================
    GrooveKilnProc* const processor;
    juce::Image smokeImage;
    int lastDrawnFrame = 0;             ///< the next frame of the processor's array to draw

    juce::DrawableButton sendButton { "Chart", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };
    juce::DrawableButton testButton { "Test", juce::DrawableButton::ImageFitted };

    float dragCentre = -1.0f, dragWidth = -1.0f, dragMagnitude = -1.0f, dragVariance = -1.0f;

    juce::ColourGradient barGradient;
    CentroidAdjust centroidAdjust;
    juce::DrawableButton modeToggle { "Chart", juce::DrawableButton::ImageFitted };
    juce::SharedResourcePointer<MySharedData> sharedData;

    bool chartFlag = false;             ///< written by the mode toggle, read by the editor's "Spectrum" tab
    int displayMode = 1;                ///< 0 dots, 1 bars, 2 thresholds; takes effect at the next tick

    /** Milliseconds for the " scan " dots, and the sideways jitter of the dots mode (0..1); tests
        replace them. */
    std::function<juce::uint32()> clock;
    std::function<float()> random;

private:
    void placeSelectorAndButtons();
    void drawThresholdPlot (juce::Graphics& g);
    void showSendMenu();
    void refreshFocusedPrint();
    void runTest();
    bool copyPrintFrame (int k);
    void onModeToggle();
    int focusedIndex() const;
    juce::Range<float> selectorBand() const;

    FramePin pinnedFrame;
    AnalysisFrameCopy frameCopy;        ///< scratch for the frame being drawn
    AnalysisFrameCopy printCopy;        ///< the focused print's frame as last copied
    int printCopyIndex = -1;            ///< the print printCopy was taken of
    juce::Image shiftCopy;              ///< the image as it was before a tick's shift (reused)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmokeGraph)
};

/** The send menu's answer: result k + 1 sends the graph's band to print k; the graph may be gone
    (the menu holds it by a safe pointer). */
void myMenuCallback (int result, SmokeGraph* graph);
