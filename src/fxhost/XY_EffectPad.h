#pragma once

#include "ui/ColorShiftingComponent.h"

class MidiParam;

//==============================================================================
/** A two-parameter pad: x and y of the dot are the normalised values of its two parameters
    (not owned; either may be null). Message thread only. */
class XY_EffectPad : public ColorShiftingComponent
{
public:
    XY_EffectPad (MidiParam* x, MidiParam* y);

    /** Binds the pad to other parameters. */
    void setParams (MidiParam* x, MidiParam* y);
    MidiParam* getX() const noexcept    { return xParam; }
    MidiParam* getY() const noexcept    { return yParam; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override {}
    void paint (juce::Graphics&) override;

private:
    void setFromMouse (const juce::MouseEvent& e);

    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_EffectPad)
};
