#pragma once

#include "DeckTransportButton.h"

/** The deck panel's Stack (parameter 4): lit unless the deck stacks while it plays. Message thread only. */
class StackButton : public DeckTransportButton
{
public:
    explicit StackButton (SamplePlayer* owner) : DeckTransportButton (owner, Kind::stack) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StackButton)
};
