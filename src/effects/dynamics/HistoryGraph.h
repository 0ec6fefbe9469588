#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

class CompressorProcessor;

//==============================================================================
/**
    A scrolling history of a compressor's detector level, the level after its gain and the gain
    change, for detector channel 0, drawn column by column into an image that scrolls left. A
    drag sets Threshold; the ZoomButton child sets how many points a second the compressor
    produces; hovering shows the values under the mouse. Message thread; a 40 ms timer repaints,
    and a paint drains the compressor's queues once ten values wait.
*/
class HistoryGraph : public ColorShiftingComponent,
                     private juce::Timer
{
public:
    /** Drag to set the compressor's historyRate: right or up raises it by 10 a pixel. */
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor* processor);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;

        /** (dx + startRate / 10 - dy) x 10 within 100..2000. */
        static float rateFor (float startRate, int dx, int dy) noexcept;

    private:
        CompressorProcessor* processor;
        float rateAtDown = 200.0f;
    };

    explicit HistoryGraph (CompressorProcessor* processor);
    ~HistoryGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** The history's write position (for tests). */
    int getWritePosition() const noexcept       { return writePosition; }

    ZoomButton zoom;

private:
    void timerCallback() override;
    int drainQueues();
    void drawNewColumns (int n, int oldPosition);

    CompressorProcessor* processor;
    juce::Image image { juce::Image::ARGB, 400, 400, true };
    std::unique_ptr<juce::Graphics> imageGraphics;
    juce::Array<float> levelHistory, resultHistory, gainHistory;
    int historyLength = 500, writePosition = 0;
    float lastLevel = 100.0f, lastResult = 100.0f, lastGain = 100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
