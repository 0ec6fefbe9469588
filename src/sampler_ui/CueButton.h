#pragma once

#include "DeckParamHolder.h"
#include "ui/ZS_Button.h"

class SamplePlayer;

//==============================================================================
/** A hot-cue or clear-cue button of the cue page: a square-cornered button on one deck
    parameter, lit while its slot holds a cue. Message thread only. */
class CueButton : private DeckParamHolder,
                  public ZS_Button
{
public:
    CueButton (SamplePlayer* deck, int paramIndex);

    void paint (juce::Graphics&) override;

    bool hasCue = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueButton)
};
