#pragma once

#include "ADSR_Generator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

//==============================================================================
/**
    The envelope's shape: attack, decay, sustain and release drawn over the graph's width, the
    running segment highlighted with a glow that travels along it, and vertical drags over a
    segment that bend its curve (attack, decay, release) or move the sustain level. The segment
    times are set elsewhere (the panel's sliders).

    The horizontal layout gives each segment a share of the width in proportion to its time, the
    sustain a fixed fifth; the pure functions below hold that arithmetic and the drag's.

    Threads: message thread only. The envelope's running state is read only through its published
    display state (an atomic) and its level; parameters through their value holders.
*/
class ADSR_GenGraph : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    /** The segments, as `hoveredSegment` counts them. */
    enum Segment
    {
        noSegment = 0,
        attackSegment,
        decaySegment,
        sustainSegment,
        releaseSegment
    };

    /** Shows envelope (not owned; it must outlive the graph); 150 x 200, a 50 ms repaint. */
    explicit ADSR_GenGraph (ADSR_Generator* envelope);
    ~ADSR_GenGraph() override;

    /** Shows another envelope (may be null): the change listener moves to it. */
    void setGenerator (ADSR_Generator* envelope);

    //==============================================================================
    /** The share of the width each segment takes and how far down the sustain level lies. */
    struct Layout
    {
        std::array<float, 4> widths {};  ///< attack, decay, sustain, release: fractions of the width
        float sustainDepth = 0.0f;       ///< sustain line below the top, as a fraction of the height
        float total = 0.0f;              ///< the sum of the times the shares come from

        /** The right end of segment s (1..4) as a fraction of the width. */
        float endOf (int s) const noexcept;
    };

    /** Times a, d and r (each in its own units) and the sustain's normalised value: with the
        decay stage 80 % of the width is shared by the three times and 20 % is the sustain; without
        it attack and release share the whole width. A total of 0 gives empty widths. */
    static Layout computeLayout (float a, float d, float r, float sustainNormalised, bool decayEnabled) noexcept;

    /** The segment under x (whole pixels) of a graph width wide; beyond the last segment the
        previous answer stands. */
    static int segmentAt (int x, int width, const Layout& layout, int previous) noexcept;

    /** The normalised value a drag of dy pixels (downward positive) gives the segment's parameter,
        pressed at start: 100 px span the range; dragging up raises the sustain and lowers the
        slopes. Limited to 0..1. */
    static float dragValue (int segment, float start, int dy) noexcept;

    /** The parameter a segment's drag sets: the attack, decay or release slope, or the sustain. */
    MidiParam* getDragParameter (int segment) const noexcept;

    /** The envelope's layout from its parameters now. */
    Layout getCurrentLayout() const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ADSR_Generator* generator = nullptr;
    int hoveredSegment = noSegment;
    std::array<float, 4> segmentWidths {};    ///< as the last paint laid them out
    std::array<float, 4> dragStartValues {};  ///< attack slope, decay slope, sustain, release slope at the press

private:
    MidiParam* gestureParam = nullptr;   // the parameter whose gesture a drag opened

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};

//==============================================================================
/**
    The complete envelope panel: the graph above one row of four sliders for "Attack", "Decay",
    "Sustain" and "Release". The "Decay" and "Sustain" sliders are enabled exactly while the
    envelope's decay stage is on. Message thread only.
*/
class ADSR_ControlUI : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    /** Shows envelope (not owned; it must outlive the panel); 150 x 200. */
    explicit ADSR_ControlUI (ADSR_Generator* envelope);
    ~ADSR_ControlUI() override;

    /** Shows another envelope (not owned; may be null): the change listeners move to it and the
        four sliders are rebound to its attack, decay, sustain and release. */
    void setGenerator (ADSR_Generator* envelope);

    /** Where the panel puts its parts at a size. */
    struct PanelLayout
    {
        juce::Rectangle<int> graph;
        std::array<juce::Rectangle<int>, 4> sliders;
        bool knobs = true;   ///< the sliders keep their knob look (a panel at least 111 high)
    };

    /** The graph gets 60 % of the height (80 % under 111 px, where the sliders turn into bars);
        the four sliders share the row below it. Pure. */
    static PanelLayout computeLayout (int width, int height) noexcept;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ADSR_GenGraph graph;
    juce::OwnedArray<ZS_Slider> sliders;   ///< "Attack", "Decay", "Sustain", "Release"
    ADSR_Generator* generator = nullptr;

private:
    void refreshEnablement();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
