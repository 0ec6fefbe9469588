#pragma once

#include "DeckTransportButton.h"

/** The deck panel's Play (parameter 2): lit while the deck plays. Message thread only. */
class PlayButton : public DeckTransportButton
{
public:
    explicit PlayButton (SamplePlayer* owner) : DeckTransportButton (owner, Kind::play) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayButton)
};
