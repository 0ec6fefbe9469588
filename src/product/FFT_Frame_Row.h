#pragma once

#include "FFT_Frame.h"
#include "ui/ColorShiftingComponent.h"

class BeatCorrelator;
class GrooveKilnProc;

//==============================================================================
/**
    One analysis frame in detail (the LEARN page's "Info" tab): a curve of one of its arrays chosen
    in "graph", markers for that array's centroid, power centroid and maximum, the MFCC strip and
    grid, the "FRAME STATS" line and the prints that matched at the frame's place in the loop.

    The row draws its own copy of a frame, never the processor's live frames: the editor copies in
    the frame picked on the bins graph (under the frame-array lock) or a print's captured frame
    (under the fingerprint lock).

    Message thread only.
*/
class FFT_Frame_Row : public ColorShiftingComponent,
                      public juce::Timer
{
public:
    /** The arrays "graph" offers, by item id. */
    enum Source
    {
        inputSource = 2,        ///< "Input": the frame's samples (first half)
        fftMagSource = 4,       ///< "FFT Mag": the magnitudes of the bins (first half)
        fftChangeSource = 6,    ///< "FFT Change": the spectral change
        melFFTSource = 7,       ///< "Mel FFT": the mel spectrum
        melChangeSource = 8,    ///< "Mel Change"
        mfccSource = 9,         ///< "MFCC": MFCC row 0
        mfccChangeSource = 10   ///< "MFCC Change": MFCC row 1
    };

    /** correlator (not owned) tells which prints matched where; null shows none. */
    explicit FFT_Frame_Row (BeatCorrelator* correlator);
    ~FFT_Frame_Row() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    /** Copies frame index of the processor's frame array, under its lock, at its resolution;
        false (the row unchanged) when the index lies beyond the array. */
    bool showAnalysisFrame (GrooveKilnProc& processor, int frameIndex);

    /** Copies print k's captured frame under the processor's fingerprint lock; false when there
        is no such print. */
    bool showPrintFrame (GrooveKilnProc& processor, int k);

    /** The selected source's array of frame into values and its statistics block (null for
        "Input" or an unknown source); false for an unknown source. Pure. */
    static bool sourceValues (const FFT_Frame& frame, int source, juce::Array<float>& values,
                              const FFT_Frame::FrameStats*& stats);

    /** "FRAME STATS: energy ..." for a statistics block; null gives the line of "Input". Pure. */
    static juce::String statisticsLine (const FFT_Frame::FrameStats* stats);

    /** "m: " followed by " k" for each matched print. Pure. */
    static juce::String matchText (const juce::Array<int>& matched);

    /** The hovered value's index for a mouse x on a row of width w over n values, at most n - 1;
        -1 when there are none. Pure. */
    static int hoverIndex (int mouseX, int n, int width) noexcept;

    BeatCorrelator* const correlator;
    FFT_Frame frame { 1024 };
    juce::ComboBox sourceBox { "graph" };

private:
    juce::Array<float> values;              ///< scratch of paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_Frame_Row)
};
