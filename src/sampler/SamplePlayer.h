#pragma once

#include "AudioClip.h"
#include "bpmShifter.h"
#include "core/InternalPlugin.h"

#include <array>
#include <atomic>
#include <memory>

class SamplePlayerEffectsHost;

//==============================================================================
/**
    The sampler deck: a processor that holds one audio clip and plays it as a loop, a one-shot
    sample, a drum hit or a long track, with eight cue points, slice repeats, tempo sync through
    its time-stretch stage, an envelope, its own channel strip and its own effects chain. The
    product owns six; a deck can also run on its own as "Sample Player".

    Every deck takes its number from a process-wide counter that is never reset, so decks of
    different plug-in instances in one host process never share a number; its chain is named
    after it ("Sampler0", shown "Sampler 1").

    The 42 parameters have fixed indices (ParamIndex) that views and the MIDI adaptor rely on;
    all of them are saved with every scene and preset. Launch, Play and the cues record each
    value they are given as a timed point, which the block consumes.

    Threads: construction, destruction and the editor on the message thread; the block on the
    audio thread; setPlayHead before blocks run.
*/
class SamplePlayer : public InternalPlugin
{
public:
    /** How the clip plays. */
    enum PlayMode
    {
        loopMode = 0,
        sampleMode = 1,
        drumMode = 2,
        trackMode = 3
    };

    /** The deck's summary state, recomputed after every block. */
    enum TransportState
    {
        Empty = 0,
        Loaded,
        PlayingOneShot,
        PlayingLoop,
        PlayingTrack,
        Recording,
        Stacking,
        Changing,
        RecordStopPending
    };

    /** The indices of the parameter array. */
    enum ParamIndex
    {
        launchParam = 0,
        recordParam,
        playParam,
        stopParam,
        stackParam,
        clearParam,
        firstCueParam,                          ///< "Cue1" .. "Cue8"
        firstClearCueParam = firstCueParam + 8, ///< "Clear Cue1" .. "Clear Cue8"
        volumeParam = firstClearCueParam + 8,
        panParam,
        muteParam,
        soloParam,
        stackDecayParam,
        attackParam,
        decayParam,
        sustainParam,
        releaseParam,
        tempoParam,
        pitchParam,
        speedParam,
        freqParam,
        syncedLengthParam,
        sliceTriggerParam,
        sliceLengthParam,
        sliceOffsetParam,
        resyncParam,
        syncPositionParam,
        syncLockParam,
        numDeckParams
    };

    static constexpr int numCues = 8;

    SamplePlayer();
    ~SamplePlayer() override;

    //==============================================================================
    /** "Sample Player". */
    const juce::String getName() const override;
    void releaseResources() override;
    bool hasEditor() const override;

    /** Keeps a new non-null play head, and hands the given one (null too) to the effect loaded in
        every slot of the chain. Message thread, before blocks run. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** True while the load/save worker applies a state or the settings, or the clip loads. Any
        thread, lock-free. */
    bool isLoading() override;

    void prepareToPlay_internal (double newSampleRate, int maximumBlockSize) override;

    /** For now the block leaves the audio as it is. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::Component* createNativeUI() override;

    //==============================================================================
    /** Makes this deck the focused one of its owner. Message thread. */
    void focus();

    /** The deck's number in the process, from 0. */
    int getIndex() const noexcept                   { return index; }

    /** PlayMode. Any thread. */
    int getPlayMode() const noexcept                { return playMode.load(); }

    /** TransportState. Any thread. */
    int getTransportState() const noexcept          { return transportState.load(); }

    /** Cue k (0..7) as a fraction of the clip, -1 when unset. Message thread. */
    float getCue (int k) const noexcept;

    /** The loop start (0) and end (1) as fractions of the clip; not host parameters. */
    MidiParam& getLoopPoint (int which) const       { return *loopPoints.getUnchecked (which); }

    BPMShifter& getStretcher() noexcept             { return stretcher; }
    AudioClip& getClip() const noexcept             { return *clip; }

    /** The deck's chain: installed at construction and kept for the deck's whole life. */
    SamplePlayerEffectsHost& getDeckEffectsHost() const noexcept { return *deckEffectsHost; }

private:
    void createParams();
    MidiParam* addButtonParam (const juce::String& id, const juce::String& shownName,
                               juce::NormalisableRange<float> range, int triggerMode);
    MidiParam* addLinkedParam (const juce::String& id, const juce::String& shownName, MidiParam& source);

    //==============================================================================
    BPMShifter stretcher;
    std::unique_ptr<AudioClip> clip;
    juce::OwnedArray<MidiParam> loopPoints;       // "In" and "Out"
    std::array<float, numCues> cues {};           // message thread
    juce::Array<float> rateCurve;                 // audio thread (sized in prepare)
    SamplePlayerEffectsHost* deckEffectsHost = nullptr; // owned by the base as its effects host

    const int index;

    // Transport state: written by the audio thread, read by views and the owner.
    std::atomic<int> playMode { sampleMode };
    std::atomic<int> transportState { Empty };
    std::atomic<bool> playing { false };
    std::atomic<bool> playRequested { false };
    std::atomic<bool> recording { false };
    std::atomic<bool> stacking { false };
    std::atomic<bool> stopRecordAtLoopEnd { false };

    // Settings of the scene: message thread (the load/save worker while it applies a scene).
    int entranceType = 1;
    bool soloEntranceType = false;
    int tempoEntranceType = 1;
    bool doubleLaunchStacks = true;
    float clipBPM = 120.0f;

    // Audio thread.
    juce::uint32 lastLaunchTime = 0;
    int recordStartOffset = 0;
    float velocityGain = 1.0f;
    float sliceStart = -1.0f;
    float rate = 1.0f, lastRate = 1.0f;
    float stackAmount = 0.0f;
    MidiParam* lastTriggerParam = nullptr;

    std::atomic<bool> scrubbing { false };        // set by the waveform view

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplePlayer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
