#pragma once

#include "LaunchButton.h"
#include "PlayModeToggle.h"
#include "WaveformViewer.h"

class SamplePlayer;
class PlayButton;
class StopButton;
class RecButton;
class StackButton;

//==============================================================================
/**
    The transport panel of one sampler deck, and the deck's own editor: the waveform viewer, the
    round launch button, Play, Stop, Record and Stack, and the play-mode badge; 300 x 180.
    Every button only sets a deck parameter; the deck acts on it. Message thread only; the deck
    must outlive the panel.
*/
class SamplePlayerUI : public juce::Button::Listener,
                       public ColorShiftingComponent,
                       public juce::TooltipClient,
                       public juce::ChangeListener
{
public:
    explicit SamplePlayerUI (SamplePlayer* deck);
    ~SamplePlayerUI() override;

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    WaveformViewer& getWaveformViewer() noexcept        { return waveform; }
    PlayModeToggle& getPlayModeToggle() noexcept        { return modeToggle; }
    LaunchButton& getLaunchButton() noexcept            { return launchButton; }
    PlayButton& getPlayButton() const noexcept          { return *playButton; }
    StopButton& getStopButton() const noexcept          { return *stopButton; }
    RecButton& getRecButton() const noexcept            { return *recButton; }
    StackButton& getStackButton() const noexcept        { return *stackButton; }
    juce::DrawableButton& getSaveButton() noexcept      { return saveButton; }

private:
    SamplePlayer* deck;
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageOnButtonBackground };
    WaveformViewer waveform;
    PlayModeToggle modeToggle;
    LaunchButton launchButton;
    std::unique_ptr<PlayButton> playButton;
    std::unique_ptr<StopButton> stopButton;
    std::unique_ptr<RecButton> recButton;
    std::unique_ptr<StackButton> stackButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
