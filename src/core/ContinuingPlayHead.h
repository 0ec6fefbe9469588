#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    The host's play head as the blocks of a processor read it, for hosts that announce the
    transport only when it changes.

    An LV2 host sends a time position when the transport starts, stops, jumps or changes tempo,
    and leaves the plug-in to carry it on between (JUCE's LV2 wrapper answers only in the block
    that brought one, and nothing in the others). This play head answers with the host's
    position when there is one, and otherwise with the last one moved on by the blocks played
    since, so that every block of a rolling transport knows where it is. A stopped position
    stays where it is.

    Hosts give different parts of a position: an LV2 host sends the bar, the beat within it, the
    meter, the tempo, the frame and the speed but seldom the running beat count (and JUCE's LV2
    wrapper passes the bar, the meter, the tempo, the frame and the speed on, without the beat in
    the bar); a VST3 host fills in the musical time; some give only a tempo and a sample position.
    Each position the host gives is completed first: what is missing of the PPQ position, the last
    bar's start and the bar count is derived from what it gave (completed). A host that counts its
    musical time in ticks (Ardour: 1920 to the beat) rounds every block's PPQ position, so that
    the blocks seem to jump back and forth by a few samples: a position within that rounding of
    where the last block ended is taken as following on from it (followedOn).

    Audio thread: startBlock, then any number of getPosition calls during the block. A thread
    that holds the processor's callback lock (a prepare) may read it as well.
*/
class ContinuingPlayHead : public juce::AudioPlayHead
{
public:
    ContinuingPlayHead() = default;

    /** The host's play head; null leaves this one without a position. Before blocks run or
        under the callback lock. */
    void setSource (juce::AudioPlayHead* hostPlayHead) noexcept;
    juce::AudioPlayHead* getSource() const noexcept        { return source; }

    /** Takes the position for the block about to run (numSamples long, at sampleRate): the
        host's when it gives one, else the last one moved on by the block before. */
    void startBlock (int numSamples, double sampleRate) noexcept;

    /** The current block's position; the host's own answer before the first block. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** The position with the PPQ position derived where the host gave none: from the time in
        samples (or seconds) at the tempo, placed in the bar the host gave when it gave one, or
        from the bar alone (its start); then the last bar's start and the bar count from the PPQ
        position and the time signature (4/4 when none). A position with none of these keeps no
        PPQ position. */
    static PositionInfo completed (PositionInfo position, double sampleRate) noexcept;

    /** A playing position moved on by numSamples at sampleRate: time, PPQ position (with a
        tempo), the last bar's start and the bar count (with a time signature). */
    static PositionInfo movedOn (PositionInfo position, int numSamples, double sampleRate) noexcept;

    /** The host's position for a block, with the PPQ position of expected (the last block's
        moved on) where the host's lies within followOnTolerance of it at the same tempo, both
        playing: the host rounded it. Further away, stopped or at another tempo, the host's. */
    static PositionInfo followedOn (PositionInfo position, const PositionInfo& expected) noexcept;

    /** Beats: twice the most that rounding to 960 ticks a beat moves one block against the last. */
    static constexpr double followOnTolerance = 1.0 / 480.0;

private:
    juce::AudioPlayHead* source = nullptr;
    juce::Optional<PositionInfo> current;   // audio thread
    int lastBlockLength = 0;                // audio thread
    bool started = false;                   // audio thread: a block has taken a position

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContinuingPlayHead)
};
