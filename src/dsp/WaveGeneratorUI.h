#pragma once

#include "WaveGenerator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_IconComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class MySharedData;

//==============================================================================
/**
    The wave-shape chooser of an LFO: six icons in wave-type order, five traced from the
    oscillator's own value function (four cycles across the chooser) and the style sheet's random
    icon for the random walk. The icons are built once, at the first non-empty size.
    Message thread only.
*/
class WaveformComboBox : public ZS_IconComboBox
{
public:
    WaveformComboBox();
    ~WaveformComboBox() override;

    /** Rebuilds the six icons at the chooser's size (nothing while it has none). */
    void redrawIcons();

    /** Keeps the height at most half the width and builds the icons when there are none yet. */
    void resized() override;

    /** The icon line of wave type k (0..4) over a w x h chooser: one point per column, at -h x the
        wave's value. Pure apart from the random walk, which it is never asked for. */
    static juce::Path traceWave (WaveGenerator& tracer, int waveType, int w, int h);

    /** Traces the icons only; never changes after construction apart from its wave type. */
    WaveGenerator iconGenerator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};

//==============================================================================
/**
    The editor widget of one LFO: its recent output as a trace scrolling from right to left, a
    marker whose position sets two parameters at once (horizontal: rate, vertical: depth, which
    also scales the trace), and the wave chooser in the top-right corner, shown while the mouse is
    over the graph.

    Owners set `generator`, `rateParam`, `depthParam` and `hideChooserWhileDragging` directly,
    make the chooser visible, and call refreshUI() after changing the generator. The graph owns
    neither the generator nor the parameters; they must outlive it or be cleared first.

    Threads: message thread only. The oscillator's output arrives through its display queue
    (lock-free, this graph its one reader) and its wave type is an atomic; a new wave type is
    handed to the audio side without waiting for any lock it holds.
*/
class WaveGeneratorGraph : public ColorShiftingComponent,
                           public juce::Timer,
                           public juce::ChangeListener
{
public:
    /** generator may be null (a plain background, the chooser does nothing). */
    explicit WaveGeneratorGraph (WaveGenerator* generator);
    ~WaveGeneratorGraph() override;

    /** The chooser follows the generator's wave type. */
    void refreshUI();

    //==============================================================================
    /** Pixels an image iw wide scrolls for n new values of a history of historyLength. */
    static int scrollStep (int iw, int n, int historyLength) noexcept;

    /** Image y of a display value at a depth (0..1) in an image ih high: +1 at full depth a
        quarter of the height from the top, -1 three quarters down, 0 in the middle. */
    static float traceY (float value, float depth, int ih) noexcept;

    /** Rate and depth (0..1 each, clamped) a pointer at pos gives on a w x h pad. */
    static juce::Point<float> padValues (juce::Point<float> pos, int w, int h) noexcept;

    /** Centre of the marker for a rate and depth (0..1) on a w x h graph. */
    static juce::Point<float> markerCentre (float rate, float depth, int w, int h) noexcept;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** A new chooser index becomes the generator's wave type. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    WaveGenerator* generator = nullptr;
    juce::Image waveImage { juce::Image::ARGB, 400, 20, true };
    float lastPlotY = 0.0f;
    MidiParam* rateParam = nullptr;
    MidiParam* depthParam = nullptr;
    WaveformComboBox waveChooser;
    bool hideChooserWhileDragging = true;
    juce::ComponentAnimator chooserAnimator;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Array<float> displayHistory;
    int historyWritePos = 0;
    int historySize = 512;

    /** Fewer queued values than this leave the trace as it was. */
    static constexpr int minValuesToDraw = 11;

private:
    int syncedIndex = 0;    // the wave type chooser and generator last agreed on

    void advanceTrace();
    void paintMarker (juce::Graphics&);
    void applyPad (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
