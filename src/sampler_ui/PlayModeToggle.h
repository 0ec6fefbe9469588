#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

//==============================================================================
/**
    The badge that shows a deck's play mode (Loop, Sample, Drum or Track) and steps it on a
    click: Loop to Sample to Drum, and Drum back to Loop for a clip of at least 0.8 measure (else
    to Sample); a Track stays a Track. It holds the deck weakly and goes quiet once the deck is
    gone. The product editor builds one per deck and rebinds it with setSamplePlayer.
    Message thread only.
*/
class PlayModeToggle : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::ChangeListener
{
public:
    explicit PlayModeToggle (SamplePlayer* deck);
    ~PlayModeToggle() override;

    /** Rebinds the badge to another deck (null: none), moving its listener. */
    void setSamplePlayer (SamplePlayer* newDeck);
    SamplePlayer* getSamplePlayer() const;

    /** The mode a click leads to from mode, for a clip of clipLength samples and a measure of
        measureLength samples. Pure. */
    static int nextPlayMode (int mode, int clipLength, int measureLength) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::WeakReference<SamplePlayer> deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayModeToggle)
};
