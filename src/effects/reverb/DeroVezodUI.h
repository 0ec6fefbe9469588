#pragma once

#include "effects/shared/DynamicsCurveGraph.h"
#include "effects/filters/MultiBandEQ_UI.h"
#include "browser/SearchLayout.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"
#include "ui/Style.h"
#include "ui/ZS_Slider.h"

#include <functional>
#include <memory>

class DeroVezodProcessor;

//==============================================================================
/**
    The convolution reverb's panel (920 x 460): the picture of the space fills it; "Show
    Controls" opens the slider panel and the output meter, "Show Browser" the preset and audio
    browser at the right (built for the processor, so a preset chosen there loads into it) with
    the button that loads an own impulse response. Administrators in debug view
    also get the picture upload, the compressor's curve and the EQ's panel. Overlays report a
    remembered response file that has gone ("-= Not Loaded =-") and the feedback mute.

    The picture is looked up through the panel's own web client's queue, never waiting on the
    message thread; the picture upload runs on a thread of its own. Chooser results go to
    loadOwnImpulseResponse and uploadPicture, which tests call directly. Message thread.
*/
class DeroVezodUI : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener
{
public:
    //==============================================================================
    /** The panel of sliders: "Mix", "Push" and "PreDelay" in tall rows, the four EQ gains below;
        the last parameter ("Out") is carried by the meter. */
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (DeroVezodProcessor& processor);

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::OwnedArray<ZS_Slider> sliders;

    private:
        DeroVezodProcessor& processor;
    };

    //==============================================================================
    /** The feedback alert: shows itself when the processor mutes, and a click lifts the mute. */
    class FeedbackAlert : public juce::Component,
                          public juce::Timer
    {
    public:
        FeedbackAlert (DeroVezodProcessor& processor, std::function<void()> onMuteSeen);

        void timerCallback() override;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        DeroVezodProcessor& processor;
        std::function<void()> onMuteSeen;
    };

    //==============================================================================
    explicit DeroVezodUI (DeroVezodProcessor& processor);
    ~DeroVezodUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Shows the picture of the current preset's clip: asked of the service through the queue
        (its "thumb_link", in its download place), else a picture of the preset's name in the
        media folder, else none. Clears it while the remembered response file has gone. */
    void refreshUI();

    /** The first chooser's result: a "wav", "aif", "aiff" or "mp3" file becomes the response and
        the preset's metadata starts afresh under its name; administrators save and share the
        preset. Anything else changes nothing. Returns whether the file was taken. */
    bool loadOwnImpulseResponse (const juce::File& file);

    /** The second chooser's result: a "png", "jpg" or "jpeg" picture is shown and, for a store
        clip and at most maxPictureBytes, uploaded as its picture. Returns whether it was sent. */
    bool uploadPicture (const juce::File& file);

    /** Whether the administrator tools are shown now (administrator and debug view). */
    bool showsAdminTools() const;

    static constexpr juce::int64 maxPictureBytes = 20000000;

    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton imageButton { "art", juce::DrawableButton::ImageFitted };
    AudioLevelIndicator outputMeter;
    juce::DrawableButton controlsToggle { "controls", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browserToggle { "controls", juce::DrawableButton::ImageFitted };
    ImageBox spaceImage;

    /** Where the preset and audio browser goes (right of the picture). */
    juce::Rectangle<int> getBrowserArea() const noexcept    { return browserArea; }
    SearchLayout& getBrowser() noexcept                     { return browser; }

    ParamPanel& getParamPanel() noexcept                    { return paramPanel; }
    FeedbackAlert& getFeedbackAlert() noexcept              { return feedbackAlert; }
    API_Adaptor& getWebClient() noexcept                    { return webClient; }
    juce::Component* getCurveGraph() const noexcept         { return curveGraph.get(); }
    juce::Component* getEqPanel() const noexcept            { return eqPanel.get(); }

private:
    void showPictureFromAnswer (const API_Adaptor::Response& answer);
    void showPictureOfPresetName();
    void updateMeterGlow();
    void setIcon (juce::DrawableButton& button, juce::DrawablePath StyleSheet::*icon, juce::Colour colour);

    DeroVezodProcessor& processor;
    API_Adaptor webClient;
    SearchLayout browser;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    std::unique_ptr<juce::Component> eqPanel;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect meterGlow;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<int> browserArea;
    int askedClipId = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeroVezodUI)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeroVezodUI)
};
