#pragma once

#include "DeckTransportButton.h"

/** The deck panel's Record (parameter 1): lit while the deck is not recording. Message thread only. */
class RecButton : public DeckTransportButton
{
public:
    explicit RecButton (SamplePlayer* owner) : DeckTransportButton (owner, Kind::record) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecButton)
};
