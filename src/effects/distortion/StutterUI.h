#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class MidiParam;
class StutterProcessor;

//==============================================================================
/**
    The Stutter's editor: the recorded bar with the current grain, on which a press picks the
    grain (and, in Live mode, holds the stutter while it lasts), the "Gate" and "Dynamics"
    buttons and the six grain knobs. Message thread; it never outlives its processor.
*/
class StutterUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::Button::Listener
{
public:
    //==============================================================================
    /**
        The bar view: the level history of the recording, mirrored about the middle line, the
        write position, the grain and the window and grain grids. x picks "Grain Position", y
        "Grain Length" (top: longest).

        The history is drawn from the level summary the processor publishes, never from its
        buffers, which the audio thread may replace.
    */
    class MeasureViewer : public ColorShiftingComponent,
                          public juce::Timer,
                          public juce::ChangeListener
    {
    public:
        explicit MeasureViewer (StutterProcessor* processor);
        ~MeasureViewer() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void timerCallback() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        const juce::Image& getPicture() const noexcept  { return picture; }
        int getLastDrawnPosition() const noexcept       { return lastDrawnPosition; }

        /** Bar samples per column of the picture (0 while it has no width). */
        int getSamplesPerColumn() const noexcept;

    private:
        void pickGrain (const juce::MouseEvent& e);
        void startAgain();

        StutterProcessor* processor;
        int lastDrawnPosition = 0;
        juce::Point<float> lastPoint;
        juce::Image picture;
        MidiParam* positionParam;
        MidiParam* lengthParam;
        MidiParam* enableParam;
        int shownBarLength = 0;
        juce::uint32 shownGeneration = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasureViewer)
    };

    //==============================================================================
    explicit StutterUI (StutterProcessor* processor);
    ~StutterUI() override;

    void paint (juce::Graphics&) override   {}
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void valueChanged (juce::Value&) override;

    MeasureViewer& getBarView() noexcept                            { return barView; }
    juce::TextButton& getGateButton() noexcept                      { return gateButton; }
    juce::TextButton& getDynamicsButton() noexcept                  { return dynamicsButton; }
    const juce::OwnedArray<ZS_Slider>& getSliders() const noexcept  { return sliders; }

private:
    StutterProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;
    MeasureViewer barView;
    juce::TextButton gateButton { "Gate" };
    juce::TextButton dynamicsButton { "Dynamics" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
