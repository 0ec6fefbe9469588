#pragma once

#include "ColorShiftingComponent.h"
#include "ParamLinkableComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MidiParam;
class ParameterValueObject;

//==============================================================================
/**
    The widget kit's push and toggle button, a view and controller of one MidiParam.

    A press toggles the parameter (or, for a momentary parameter, sets it to 1 until the
    release sets it back to 0). Every change is written with notification inside a gesture, so
    the host records it and the parameter's listeners hear it; a right-click opens the
    parameter's MIDI-learn menu. Colour, icon and glow come from the parameter's value object.

    Message thread only.
*/
class ZS_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    /** param must not be null. */
    explicit ZS_Button (MidiParam* param);
    ~ZS_Button() override;

    /** Rebinds the button; a parameter that is not momentary becomes a toggle. */
    void setMidiParam (MidiParam* param);

    /** The bound parameter; without one, a private "button" parameter kept for the button's life. */
    MidiParam* getMidiParam();

    /** Stores the edge flags; any flag set makes the corners square (property "square"). */
    void setConnectedEdges (int edgeFlags);
    int getConnectedEdges() const noexcept      { return connectedEdges; }

    /** Glow, colours and name from the parameter; repaints. */
    void refreshUI();

    float getGlowRadius() const noexcept        { return glowRadius; }
    juce::Colour getGlowColour() const noexcept { return glowColour; }

    /** The value object's icon (on: its alternate icon) as a drawable stroked in its colour. */
    static std::unique_ptr<juce::DrawablePath> makeIcon (const ParameterValueObject& pvo, bool on);

    /** The body's fill colour for a base colour and state, before the position's hue shift. Pure. */
    static juce::Colour bodyColour (juce::Colour base, bool hot, bool enabled, bool lit);

    /** The icon and label colour for a content colour t, with the scheme's seed and the value. Pure. */
    static juce::Colour contentColour (juce::Colour t, juce::Colour seed, bool withIcon, bool on, bool offHighlight);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyStateChanged (bool, juce::Component*) override     { return false; }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }

private:
    bool isMomentary() const;
    void attach();

    MidiParam* midiParam = nullptr;
    std::unique_ptr<MidiParam> privateParam;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    juce::GlowEffect glow;
    float glowRadius = 2.0f;
    juce::Colour glowColour { juce::Colours::white };
    int connectedEdges = 12;
    bool pressWentToMenu = false;
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZS_Button)
};
