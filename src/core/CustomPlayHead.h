#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

//==============================================================================
/**
    The shared transport: the play head every processor of a plug-in instance reads, so that the
    effects in slots, the LFOs and the sampler decks all follow the same tempo and position.

    The owner writes `position` directly; the top-level processor's block frame copies the host's
    position into it every block. It is written on the audio thread without a lock, so a reader
    on another thread may see fields from two consecutive blocks: fine for display and tempo
    following, which is all it is used for.
*/
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    /** Starts at 120 BPM in 4/4, stopped, at the start of the timeline. */
    CustomPlayHead();
    ~CustomPlayHead() override = default;

    /** A copy of the stored position; always present, whatever its fields hold. Any thread. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** The shared position. Written by the owner and the top-level block frame. */
    PositionInfo position;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
