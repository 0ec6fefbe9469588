#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DynFilterProcessor;
class FFTGraphView;
class MidiParam;

//==============================================================================
/**
    The dynamic filter editor's response display: the current design's magnitude response
    (goldenrod, 0 dB as a dark green line) over the spectrum of the filtered signal, and a marker
    the user drags to set the frequency knob (x) and one other knob (y).

    The curve is evaluated from the processor's message-thread twin of its design, under the
    processor's filter lock, which the audio thread never takes. Message thread only.
*/
class DynFilterDisplay : public juce::Component,
                         private juce::Timer
{
public:
    /** Starts the 50 ms timer. processor must outlive the display. */
    explicit DynFilterDisplay (DynFilterProcessor* processor);
    ~DynFilterDisplay() override;

    /** The two knobs the marker shows and drags; null keeps it still. */
    void setParams (MidiParam* x, MidiParam* y) noexcept     { xParam = x; yParam = y; }
    MidiParam* getXParam() const noexcept                    { return xParam; }
    MidiParam* getYParam() const noexcept                    { return yParam; }

    /** Rebuilds the response curve and its vertical scale from the design. */
    void update();

    float getYScale() const noexcept                         { return yScale; }
    const juce::Path& getResponsePath() const noexcept       { return responsePath; }

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void setFromMouse (juce::Point<float> position, bool clamp);

    DynFilterProcessor* processor;
    float yScale = 1.0f;
    juce::Path responsePath;
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;
    std::unique_ptr<FFTGraphView> spectrumView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterDisplay)
};
