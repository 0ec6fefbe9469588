#pragma once

#include "effects/shared/BrickWallChart.h"
#include "effects/shared/DynamicsCurveGraph.h"
#include "effects/dynamics/HistoryGraph.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

#include <atomic>
#include <memory>

class CompressorProcessor;

//==============================================================================
/**
    The compressor's panel: meters, level history, transfer curve, detector filter chart, the
    gain computer's knobs, mode buttons (compress or expand, up or down), stereo or mid/side
    routing, the detector's input, the shapers, three level read-outs and the shaper light.
    600 x 500 at first; a full layout from 300 x 300, a compact one down to 150 x 100.

    Message thread only. The callbacks write the processor's mode fields (atomics the audio
    thread reads); the read-outs read the meters the audio thread writes.
*/
class CompressorUI : public ColorShiftingComponent,
                     private juce::ChangeListener
{
public:
    /** A numeric read-out of a left and right level in dB. Repaints every 50 ms. */
    class RMSLabel : public juce::Component,
                     private juce::Timer
    {
    public:
        RMSLabel (const std::atomic<float>* left, const std::atomic<float>* right);
        void paint (juce::Graphics& g) override;

        /** "-100.0" for 0 and below, one decimal place otherwise. */
        static juce::String format (float level);

    private:
        void timerCallback() override    { repaint(); }
        const std::atomic<float>* left;
        const std::atomic<float>* right;
    };

    /** A light as bright as the shapers' activity. Repaints every 50 ms. */
    class ShaperLED : public juce::Component,
                      private juce::Timer
    {
    public:
        explicit ShaperLED (const std::atomic<float>* activity);
        void paint (juce::Graphics& g) override;

    private:
        void timerCallback() override    { repaint(); }
        const std::atomic<float>* activity;
    };

    explicit CompressorUI (CompressorProcessor* processor);
    ~CompressorUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Brings the mode-dependent controls in line with the processor. */
    void refreshUI();

    /** Slider i, bound to parameter i. */
    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }

    juce::TextButton compressButton { "Compress" }, expandButton { "Expand" }, upButton { "Up" }, downButton { "Down" };
    juce::TextButton midToMidButton { "M" }, midToSideButton { "S" }, sideToMidButton { "M" }, sideToSideButton { "S" };
    juce::TextButton stereoModeButton, softButton { "Soft" }, tradButton { "Trad" }, tapeButton { "Tape" };
    juce::TextButton auditionButton { "audition" };
    juce::ComboBox inputSelector;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void makeModeButton (juce::TextButton& b, juce::Colour colour, std::function<int()> modeOnClick);
    void makeRoutingButton (juce::TextButton& b, int edges, const char* tip, std::atomic<int>& target, int value);
    void makeShaperButton (juce::TextButton& b, int parameterIndex, const char* tip);
    void layoutCompact (int w, int h);
    void layoutFull (int w, int h);

    CompressorProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    HistoryGraph historyGraph;
    AudioLevelIndicator inMeter, outMeter;
    ZS_Button autoReleaseButton, feedbackButton, peakButton, detectorEqButton, autoMakeupButton;
    ShaperLED shaperLed;
    RMSLabel inLabel, outLabel, grLabel;
    ZS_Slider ratioSlider, thresholdSlider;
    std::unique_ptr<BrickWallChart> detectorChart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
