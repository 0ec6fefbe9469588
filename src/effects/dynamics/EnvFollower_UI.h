#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class EnvFollowerProcessor;
class MidiParam;

//==============================================================================
/**
    A scrolling graph of an envelope follower's detected level (lower two thirds, above a floor
    15 dB under the bound parameter) and its envelope (upper band). A click or drag sets the bound
    parameter (an owner's copy of "Threshold"); without one the floor is -100 dB. Message thread:
    the 40 ms timer repaints and the paint drains the follower's two queues.
*/
class EnvGraph : public ColorShiftingComponent,
                 private juce::Timer
{
public:
    static constexpr int historySize = 300;

    EnvGraph (EnvFollowerProcessor* processor, MidiParam* dragParam);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** The level floor in dB: the bound parameter's value - 15 within -100..0, else -100. */
    float getFloor() const;

    int getLevelWritePosition() const noexcept      { return levelWritePos; }

private:
    void timerCallback() override                   { repaint(); }
    void setFromMouse (const juce::MouseEvent& e);

    EnvFollowerProcessor* processor;
    MidiParam* dragParam;
    juce::Array<float> levelHistory, envelopeHistory;
    int levelWritePos = 0, envelopeWritePos = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};

//==============================================================================
/** The follower's editor: its EnvGraph over one row of knobs, one per parameter. */
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor* processor);
    ~EnvFollowerUI() override;

    void resized() override;

    EnvGraph graph;

private:
    EnvFollowerProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
