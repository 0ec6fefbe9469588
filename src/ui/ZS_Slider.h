#pragma once

#include "ColorShiftingComponent.h"
#include "NameAndValueLabel.h"
#include "ParamLinkableComponent.h"
#include "SliderGeometry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MidiParam;

//==============================================================================
/**
    The widget kit's continuous control, bound to one MidiParam and holding no value of its own.

    Dragging, double-clicking and typing write the parameter through MidiParam::updateValue
    (inside startGesture/endGesture for mouse gestures), and the slider repaints from the
    parameter's change messages and a ParameterAttachment, so changes from the host, MIDI,
    automation or a linked parameter show at once. Style 7 (the default) draws a knob, a
    horizontal bar or a vertical bar by its proportions; other styles draw faders. A right-click
    opens the parameter menu (MIDI learn and the MIDI monitor, linking, quantisation, inversion);
    command-click types a value into the label.

    Values are taken and given as the parameter shows them (getValue(), mirrored when inverted),
    so an inverted parameter drags, resets and takes typed values without jumping.

    Message thread only.
*/
class ZS_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener
{
public:
    /** Binds param; null gives the slider a private parameter named "none" over 0..1. */
    explicit ZS_Slider (MidiParam* param);
    ~ZS_Slider() override;

    /** Rebinds the slider, its repaint attachment and its label to p. */
    void setMidiParam (MidiParam* p);

    MidiParam* getMidiParam() const noexcept        { return param; }

    /** Name, glow, label and enabled state from the parameter; repaints. */
    void refreshUI();

    /** Creates the value label once and lays it out. */
    void showLabels();

    NameAndValueLabel* getLabel() const noexcept    { return label.get(); }

    /** Flips the parameter's inversion and repaints. */
    void toggleInverted();

    /** Turns a mouse position into the parameter's value (the drag path). */
    void updateValue (const juce::MouseEvent& e);

    //==============================================================================
    /** The parameter menu as it would open now. */
    juce::PopupMenu buildContextMenu();

    /** Carries out a menu choice; nothing for a dismissed menu or a deleted slider. */
    static void myMenuCallback (int result, ZS_Slider* slider);

    /** Menu ids beyond the quantisation lists. */
    enum MenuIds
    {
        invertItem = 11,
        addTriggerItem = 221,
        clearShortcutsItem = 222,
        midiMonitorItem = 223,
        linkItemBase = 30000,
        mappingItemBase = 70000
    };

    /** The current glow: radius 3 green (armed, no mappings) or orange (armed with mappings),
        else radius 0. */
    float getGlowRadius() const noexcept            { return glowRadius; }
    juce::Colour getGlowColour() const noexcept     { return glowColour; }

    /** The shape this slider takes at its current size. */
    SliderGeometry::Shape getShape() const noexcept;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

    void labelTextChanged (juce::Label*) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    int style = SliderGeometry::automaticStyle;
    bool keepKnob = false;

    /** Drawn by the bars; written by paint. */
    juce::Colour panelColour, raisedColour, baseColour;

    void paint_bar_horizontal (juce::Graphics&);
    void paint_bar_vertical (juce::Graphics&);

private:
    void bindAttachment();
    void copyColoursToLabel();
    bool canEdit() const;
    bool isEnabledWithParents() const;
    float shownToStored (float normalised) const;
    void paintKnob (juce::Graphics&);
    void paintHorizontalFader (juce::Graphics&);
    void paintVerticalFader (juce::Graphics&);

    juce::GlowEffect glow;
    float glowRadius = 0.0f;
    juce::Colour glowColour { juce::Colours::lightblue };

    std::unique_ptr<MidiParam> privateParam;       // released last
    MidiParam* param = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::unique_ptr<NameAndValueLabel> label;
    float dragStartValue = 0.0f;
    float lastLabelValue = std::numeric_limits<float>::quiet_NaN();
    bool gestureOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZS_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZS_Slider)
};
