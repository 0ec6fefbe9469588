#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ConvolutionProcessor;

//==============================================================================
/**
    The impulse-response strip of the engine's panel: a framed outline whose colours follow the
    raised colour, brighter while the mouse is over it and again while it has the focus. It draws
    no data of the engine. Repaints on its timer. Message thread.
*/
class IR_Histogram : public juce::Component,
                     public juce::Timer
{
public:
    explicit IR_Histogram (ConvolutionProcessor* processor);
    ~IR_Histogram() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The two colours of the outline's gradient for a strip width wide: near is at the corner,
        far at the edge point; hover and focus brighten them. Pure. */
    static std::pair<juce::Colour, juce::Colour> gradientColours (juce::Colour raised, int width, bool hovered, bool focused);

private:
    ConvolutionProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};
