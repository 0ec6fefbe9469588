#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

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
    bar's start and the bar count is derived from what it gave and from where the transport was.
    The time alone gives the place in the bar only while the tempo and the meter have held since
    the timeline's start; after a change the host announces a tempo and a bar but not where the
    beats went on the way, so the place comes from the position carried on to the host's frame
    (the transport rolled on from where it was), or, after a jump (a locate, a loop), from the
    tempo map the host's earlier positions showed (anchors: the place of a frame at a tempo and
    meter), and only then from the time (completed). A host that counts its musical time in ticks
    (Ardour: 1920 to the beat) rounds every block's PPQ position, so that the blocks seem to jump
    back and forth by a few samples: a position within that rounding of where the last block ended
    is taken as following on from it (followedOn).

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

    /** The position with the PPQ position derived where the host gave none and nothing else
        places it: from the time in samples (or seconds) at the tempo where that lies in the bar
        the host gave, or else the start of the host's bar (the tempo changed on the way, so the
        time tells nothing of the place in it); from the bar alone, its start; then the last bar's
        start and the bar count from the PPQ position and the time signature (4/4 when none). A
        position with none of these keeps no PPQ position. */
    static PositionInfo completed (PositionInfo position, double sampleRate) noexcept;

    /** The host's position completed from a reference, a position of the same timeline known to be
        right (the last block's carried on, or an anchor): the PPQ position of the host's frame or
        time from the reference's at the host's tempo where the host gave none, and the bar's start
        and count from the reference's bar lines where the host gave none. Where the reference does
        not fit (no frame, another tempo on the way, a bar that is not the host's), nothing. */
    static juce::Optional<PositionInfo> placedFrom (const PositionInfo& position, const PositionInfo& reference,
                                                    double sampleRate) noexcept;

    /** A playing position moved on by numSamples at sampleRate: time, PPQ position (with a
        tempo), the last bar's start and the bar count (with a time signature). */
    static PositionInfo movedOn (PositionInfo position, int numSamples, double sampleRate) noexcept;

    /** The host's position for a block, with the PPQ position of expected (the last block's
        moved on) where the host's lies within followOnTolerance of it at the same tempo, both
        playing: the host rounded it. Further away, stopped or at another tempo, the host's. */
    static PositionInfo followedOn (PositionInfo position, const PositionInfo& expected) noexcept;

    /** Beats: twice the most that rounding to 960 ticks a beat moves one block against the last. */
    static constexpr double followOnTolerance = 1.0 / 480.0;

    /** Beats a derived place may lie outside the host's bar and still be taken as in it, at its
        line: what a tempo change within a block (of up to 4096 samples, at 48 kHz, 120 to 60 BPM)
        moves the carried position. */
    static constexpr double barLineTolerance = 0.1;

private:
    /** The host's position completed from the last block's carried on, the anchors, or alone. */
    PositionInfo completedFromHistory (const PositionInfo& position, const juce::Optional<PositionInfo>& expected,
                                       double sampleRate) const noexcept;
    void remember (const PositionInfo& position, double sampleRate) noexcept;

    // The host's tempo map as its positions showed it, by frame: a fixed room, no allocation.
    static constexpr int maxAnchors = 32;
    std::array<PositionInfo, maxAnchors> anchors;   // audio thread
    int numAnchors = 0;                             // audio thread

    juce::AudioPlayHead* source = nullptr;
    juce::Optional<PositionInfo> current;   // audio thread
    int lastBlockLength = 0;                // audio thread
    bool started = false;                   // audio thread: a block has taken a position

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContinuingPlayHead)
};
