#pragma once

#include "DeckTransportButton.h"

/** The deck panel's Stop (parameter 3): lit while the deck does not play. Message thread only. */
class StopButton : public DeckTransportButton
{
public:
    explicit StopButton (SamplePlayer* owner) : DeckTransportButton (owner, Kind::stop) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StopButton)
};
