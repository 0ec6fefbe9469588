#pragma once

#include "ui/ColorShiftingComponent.h"

#include <array>

class LimiterProcessor;
class MySharedData;

//==============================================================================
/**
    The limiter's level display. Stage-row mode (viewButton on): each stage's level and reduced
    level in a band of its own with its threshold mark. Trail mode (off): the compressor and Exp
    stages' levels as trails drawn at the left edge and pushed right and down a little every
    paint. Drains the stages' first-channel level queues; repaints every 40 ms only while the host
    plays. Message thread.
*/
class LimiterGraph : public ColorShiftingComponent,
                     private juce::Timer
{
public:
    static constexpr int historySize = 300;

    explicit LimiterGraph (LimiterProcessor* processor);
    ~LimiterGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The y of a stage's threshold mark for the threshold's normalised value t. */
    static float thresholdY (int stage, float t, float h) noexcept;

    juce::DrawableButton viewButton { "timeGraph", juce::DrawableButton::ImageFitted };

private:
    void timerCallback() override;
    void paintStageRows (juce::Graphics& g);
    void paintTrails (juce::Graphics& g);
    void paintThresholdsAndVignette (juce::Graphics& g, bool rows);

    LimiterProcessor* processor;
    std::array<juce::Array<float>, 6> histories;
    std::array<int, 6> writePositions {};
    std::array<juce::Point<float>, 6> lastPoints {};
    juce::Image trailA { juce::Image::ARGB, 400, 400, true }, trailB { juce::Image::ARGB, 400, 400, true };
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterGraph)
};
