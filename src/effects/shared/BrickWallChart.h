#pragma once

#include "product/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_IconComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AutoFilterProcessor;
class MidiParam;

//==============================================================================
/**
    The response chart of an auto filter: the magnitude of its design across 20 Hz..20 kHz on
    "Freq"'s mel scale over the filter's analyser spectrum, a handle at ("Freq", "Res") that a
    press or drag moves, and a small chooser of filter shapes (hidden until the mouse is over the
    chart, unless an owner keeps it shown).

    The chooser's icons are low-pass, high-pass, band-pass, band-stop, low shelf, high shelf and
    band shelf (types 1, 2, 4, 5, 6, 7, 8); types 3 and 4 both show the band-pass icon and type 9
    none. Only a user's pick changes the filter: following the processor moves the chooser
    without a change message, so showing a filter never changes it.

    Threads: message thread only. The curve comes from the filter's display design (a copy of its
    message-thread twin at the cutoff its audio thread published); the chart never touches what
    the audio thread runs. The owner creates, places and deletes it; the filter must outlive it.
*/
class BrickWallChart : public ColorShiftingComponent,
                       public juce::Timer,
                       public juce::ChangeListener
{
public:
    explicit BrickWallChart (AutoFilterProcessor* processor);
    ~BrickWallChart() override;

    /** Puts the chooser on the icon of the processor's type (no change message). */
    void refreshUI();

    /** The filter type an icon stands for, and the icon of a type (-1: none; type 0 or less or
        above 9 gives -2: leave the chooser where it is). */
    static int typeForIndex (int index) noexcept;
    static int indexForType (int type) noexcept;

    /** The curve as paint builds it, in units: x 0..1 across, y = -|H| (larger magnitudes upward),
        with the two points that keep 0.5..1.5 in view; empty (but for those points) while the
        design gives no number. */
    juce::Path buildResponsePath (int numPoints) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void focusLost (FocusChangeType cause) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    ZS_IconComboBox shapeSelector { {} };
    bool keepShapesShown = false;

private:
    void setFromMouse (const juce::MouseEvent& e);
    void endGestures();
    void hideSelector (int fadeMs);
    void showSelector (int fadeMs);

    AutoFilterProcessor* processor;
    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;
    std::unique_ptr<FFTGraphView> spectrumView;
    juce::ComponentAnimator animator;
    bool gesturesOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrickWallChart)
};
