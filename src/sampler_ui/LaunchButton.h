#pragma once

#include "DeckParamHolder.h"
#include "ui/ZS_Button.h"

class SamplePlayer;
class MySharedData;

//==============================================================================
/**
    The large round launch button of a sampler deck: a button on the deck's "Launch" whose body
    colour and icon show what the deck does now, and which blinks while a start, a stop or a
    recording's end is pending (300 ms phases, or the odd quarter notes of the host's position
    when the deck has a host play head).

    The product editor builds one per deck and rebinds it with setSamplePlayer.
    Message thread only; the deck's state and levels are atomics written by the audio thread.
*/
class LaunchButton : private DeckParamHolder,
                     public ZS_Button,
                     public juce::Timer
{
public:
    /** On the deck's "Launch" (a private parameter for a null deck), made momentary. */
    explicit LaunchButton (SamplePlayer* deck);
    ~LaunchButton() override;

    /** Rebinds the button to another deck (null: none): listener and parameter move with it. */
    void setSamplePlayer (SamplePlayer* newDeck);
    SamplePlayer* getSamplePlayer() const noexcept      { return deck; }

    //==============================================================================
    /** What the look depends on, read from a deck. */
    struct Facts
    {
        int state = 0;                  ///< SamplePlayer::TransportState
        bool recording = false, playing = false, looping = false, loaded = false;
        bool busy = false;              ///< loading or saving
        bool downloading = false;
        bool armToRec = false;
        bool longClip = false;          ///< more than 60 s at the shared sample rate
        bool beforeEnd = false;         ///< the clip is longer than the play position
        bool focused = false;
        float meanLevel = 0.0f;         ///< mean of the two output levels
    };

    enum class Icon
    {
        greyPlay, armedRecord, record, loopRed, loopYellowGreen, loopGreen, stop, playing, play
    };

    static Facts factsOf (SamplePlayer& deck);

    /** The icon the facts call for. Pure. */
    static Icon iconFor (const Facts& f) noexcept;

    /** True while the state is a pending one (the button blinks). Pure. */
    static bool blinks (int state) noexcept;

    /** The blink phase: with a host play head the odd whole quarter notes of ppq, else the odd
        300 ms spans since the blink started. Pure. */
    static bool blinkPhaseOn (bool hasHostPlayHead, double ppq, juce::uint32 msSinceStart) noexcept;

    /** The body colour when not blinking, before the mouse-over brightening. Pure. */
    static juce::Colour steadyColour (const Facts& f, juce::Colour base, juce::Colour panel) noexcept;

    /** The body colour of a blink phase. Pure. */
    static juce::Colour blinkColour (const Facts& f, bool on, juce::Colour ownPanel) noexcept;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    const juce::DrawablePath* iconPath (Icon icon);

    SamplePlayer* deck = nullptr;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::uint32 blinkStart = 0;
    std::unique_ptr<juce::DrawablePath> redLoop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaunchButton)
};
