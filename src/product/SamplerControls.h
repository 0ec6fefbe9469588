#pragma once

#include "dsp/ADSR_UI.h"
#include "fxhost/EffectPanel.h"
#include "sampler_ui/DeckParamHolder.h"
#include "sampler_ui/LaunchButton.h"
#include "sampler_ui/PlayModeToggle.h"
#include "sampler_ui/WaveformViewer.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

#include <memory>

class SamplePlayer;

//==============================================================================
/**
    The controls of one sampler deck on the BUILD page: waveform, launch, play, stop, record and
    stack buttons, play mode, envelope, level meter with volume, the speed control and the deck's
    first effect slot. The editor builds it on deck 0 and points it at the focused print's deck.

    Message thread only. The deck must outlive the strip or the next showSamplePlayer.
*/
class SamplerControls : public juce::Component
{
public:
    /** deck may be null: the controls are then bound to nothing. */
    explicit SamplerControls (SamplePlayer* deck);
    ~SamplerControls() override;

    /** Points every control, the effect panel included, at another deck. */
    void showSamplePlayer (SamplePlayer* newDeck);
    SamplePlayer* getSamplePlayer() const noexcept  { return deck; }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    // The parameters the four deck buttons are built on (a spare each while there is no deck);
    // declared before the buttons, which use them.
    DeckParamHolder playHolder, stopHolder, recordHolder, stackHolder;

public:
    //==============================================================================
    SamplePlayer* deck = nullptr;
    WaveformViewer waveform;
    LaunchButton launchButton;
    ZS_Button playButton, stopButton, recordButton, stackButton;
    PlayModeToggle modeToggle;
    juce::OwnedArray<ZS_Slider> sliders;        ///< one per deck parameter; only "Speed" is shown
    ADSR_ControlUI envelope;
    AudioLevelIndicator meter;
    std::unique_ptr<EffectPanel> effectPanel;   ///< slot 0 of the deck's effects host

private:
    void showEffectSlotOf (SamplePlayer* d);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerControls)
};
