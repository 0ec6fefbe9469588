#pragma once

#include "AudioClip.h"
#include "bpmShifter.h"
#include "core/InternalPlugin.h"
#include "core/MpscQueue.h"

class ScannerPresetUploader;

#include <array>
#include <atomic>
#include <memory>

class SamplePlayerEffectsHost;
class SamplePlayerMidiAdaptor;
class LoopRecordHelper;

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

    /** Renders the clip into the channel strip through the triggers, the stretcher, the strip and
        the chain; the block buffer is the recording input and is left silent. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::Component* createNativeUI() override;

    //==============================================================================
    // Transport, play modes and tempo sync (SamplePlayerTransport.cpp).

    /** Starts the clip at `position` (clip samples; -1 = the first cue) with a velocity 0..1.
        The jump is handed to the audio thread and lands `blockOffset` samples into the next
        block it renders. Any thread; never waits. */
    void play (int position, float velocity, int blockOffset = 0);

    /** Jumps the read position to `position` (clip samples) at once, with the stretcher's
        crossfade (a scrub of the waveform). Holds the clip while the old position's tail reads
        it, and that tail reads only the samples a recording has appended so far: the audio
        thread appends behind them without the clip lock. Not the audio thread. */
    void jumpReadPosition (double position);

    /** A note-off for the deck: the next block it renders releases the envelope from its level
        (and ends the play) in Drum mode, and in the other modes only a play that has run past the
        clip's end. A release asked for in the block that also starts a note waits for the block
        after. Any thread; never waits. */
    void releaseNote() noexcept                     { releaseRequested.store (true); }

    /** Whether the clip sounds; the block's own thread also ends a finished play. Any thread:
        only the audio thread takes the stretcher's lock (a try-lock), others read atomics. */
    bool isPlaying();

    /** Re-derives the play mode and the envelope set-up from the clip length and "looping". */
    void refreshMode();

    /** Switches "looping" and the play mode between Loop and Sample. */
    void setLooping (bool shouldLoop);

    /** The stretcher tempo that locks the clip to the host. */
    double calculateSyncTempo();

    /** Sets the free position to where the clip would be had it followed the host since its
        start, and returns it. */
    float resetSlipPosToMaster();

    /** Restores tempo, pitch and position lock to the host. */
    void resync();

    /** Moves the read position to the free position. */
    void syncPosition();

    /** Sets the loop length in host measures and resyncs. */
    void setSyncedLength (float measures);

    /** Disables "Tempo", "Pitch" and "Speed" while they are under sync lock. */
    void refreshState();

    /** The tempo the clip implies as a loop (120 without a clip, 0 for a long clip). */
    float getBPM();

    /** Empties the deck. Not the audio thread: there the trigger handling posts it to the message
        thread. */
    void clear();

    /** Makes this deck the one the interface shows; re-posts itself from other threads. */
    void focus();

    /** The host measure in samples from the shared transport (44100 without a sample rate or a
        time signature). Any thread. */
    int getMeasureLength() const;

    /** The clip's sample count; 0 while there is no clip or it loads. Any thread. */
    int getClipLength() const;

    /** True when the clip holds more than a minute at the shared sample rate. */
    bool isLongClip() const;

    /** What the summary state is made of. */
    struct TransportFlags
    {
        bool stopRecordPending = false, recording = false, hostPlaying = false, stacking = false;
        bool playing = false, playRequested = false, releasing = false;
        bool sounding = false, looping = false, longClip = false, loaded = false;
    };

    /** The summary state of a set of flags: the first that holds of RecordStopPending,
        Recording, Stacking, Changing, PlayingLoop, PlayingTrack, PlayingOneShot, Loaded, Empty. */
    static TransportState transportStateFor (const TransportFlags& flags) noexcept;

    //==============================================================================
    // Loop recording and stacking (SamplePlayerRecording.cpp, LoopRecordHelper).

    /** Empties the clip and starts a recording into a reserve that grows in place. Allocates:
        on the message thread it runs at once, from any other thread it is handed to it. */
    void recordNewClip();

    /** Asks a running recording to stop, at the loop's end while "looping" is on. Any thread;
        never waits. */
    void triggerStopRecording();

    /** Ends the recording now; a looping one of at least a measure is closed by the record
        worker, which is started from the message thread. Any thread; never waits. */
    void stopRecording();

    /** Switches stacking (overdub). Ignored while the clip loads. Stacking onto an empty clip
        first makes a measure of silence: from threads other than the message thread that is
        handed to it. Any thread; never waits. */
    void setStacking (bool shouldStack);

    /** The "title" of the preset metadata, or the processor's name. Message thread. */
    juce::String getTrackTitle() const;

    //==============================================================================
    // The clip and its metadata (SamplePlayerClip.cpp).

    /** True while recording; false while the clip loads; else whether the clip names an existing
        file or holds samples. Any thread. */
    bool isLoaded();

    /** Loads a clip file through the clip's loader: nothing for the file already loaded (but
        the preset turns dirty); a file of another name clears the deck first; a store preview
        "x_p" gives way to a full clip "x" lying beside it (the preset then counts as owned).
        Message thread or a worker. */
    void loadAudio (juce::File file) override;

    /** Ends the play with a release of the envelope at the next block, as a Drum pad's release
        does (the platter's release on a stopped Drum deck). Any thread; never waits. */
    void releasePlaySoon() noexcept                 { playReleasePosted.store (true); }

    /** Reacts to the clip (writing its metadata and asking the store about it), the record
        worker, the shared library and the chain. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** True unless the clip's file (an existing file) is a store preview: its name without
        extension ends in "_p". A deck without a clip file counts as owned. Message thread. */
    bool isPresetOwned() override;

    /** Writes "owned" into the preset metadata, then checkOwnership. Message thread. */
    void setPresetOwned (bool owned) override;

    /** While loaded: when the user owns the clip but the deck plays its preview, asks for the
        full clip (the store decides what it serves). Message thread. */
    void checkOwnership();

    /** Asks the store about the clip: by its "asset" id, else by its file name (queued). */
    void refreshAssetMeta (bool synchronous);

    /** Uploads the clip file to the store when the store does not know it yet, on a thread of
        its own (the message thread never waits for it). */
    void uploadAssets (bool isAdministrator) override;

    /** A clip-information answer is merged into the "asset" metadata. Message thread. */
    void API_InfoFinished (API_Adaptor::Response response) override;

    /** A finished download of this deck's client: a ".fx" file loads as a preset, an audio file
        as the clip. Message thread. */
    void API_DownloadFinished (API_Adaptor::Response response) override;

    //==============================================================================
    // The scene (SamplePlayerScene.cpp).

    void saveScene (juce::ValueTree scene) override;
    void loadScene (juce::ValueTree scene) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    //==============================================================================
    // The load menu (SamplePlayerLoadMenu.cpp).

    /** The load menu: "Samples" and "Tracks" of the library by artist (item id = the clip's
        UID + 100000; a clip without one is numbered here), then "Open File" (217), "Scan for
        Audio" (219) and "Browse Online" (220); for an administrator also "Upload Scan Folder"
        (223), the bulk upload of the desktop folder "Sample Player". Message thread. */
    juce::PopupMenu getLoadMenu();

    /** Acts on an item of the load menu; 0 and unknown ids do nothing. Message thread. */
    void loadMenuCallback (int result);

    /** Opens the "Load Audio" file chooser (the deck keeps at most one). Message thread. */
    void triggerLoadDialog();

    /** Asks for a file in place of the chooser (tests): called with the completion. */
    using FileChoice = std::function<void (std::function<void (const juce::File&)>)>;
    static void setFileChoice (FileChoice choice);

    /** The deck's number in the process, from 0. */
    int getIndex() const noexcept                   { return index; }

    /** PlayMode. Any thread. */
    int getPlayMode() const noexcept                { return playMode.load(); }
    void setPlayMode (int newMode) noexcept         { playMode.store (juce::jlimit ((int) loopMode, (int) trackMode, newMode)); }

    /** TransportState. Any thread. */
    int getTransportState() const noexcept          { return transportState.load(); }

    bool isRecording() const noexcept               { return recording.load(); }
    bool isStacking() const noexcept                { return stacking.load(); }
    bool isPlayRequested() const noexcept           { return playRequested.load(); }
    float getVelocityGain() const noexcept          { return velocityGain.load(); }

    /** Cue k (0..7) as a fraction of the clip, -1 when unset. Any thread. */
    float getCue (int k) const noexcept;
    void setCue (int k, float fraction) noexcept;

    /** The loop start (0) and end (1) as fractions of the clip; not host parameters. */
    MidiParam& getLoopPoint (int which) const       { return *loopPoints.getUnchecked (which); }

    /** Set while the user drags the waveform. Any thread. */
    void setScrubbing (bool isScrubbing) noexcept   { scrubbing.store (isScrubbing); }

    BPMShifter& getStretcher() noexcept             { return stretcher; }
    AudioClip& getClip() const noexcept             { return *clip; }

    /** The deck's chain: installed at construction and kept for the deck's whole life. */
    SamplePlayerEffectsHost& getDeckEffectsHost() const noexcept { return *deckEffectsHost; }

    /** Starts a loop (0) at once, or otherwise at the loop's offset within the host measure. */
    int entranceType = 1;
    bool soloEntranceType = false;
    int tempoEntranceType = 1;
    bool doubleLaunchStacks = true;

private:
    friend class SamplePlayerMidiAdaptor;
    friend class LoopRecordHelper;

    void createParams();
    MidiParam* addButtonParam (const juce::String& id, const juce::String& shownName,
                               juce::NormalisableRange<float> range, int triggerMode);
    MidiParam* addLinkedParam (const juce::String& id, const juce::String& shownName, MidiParam& source);

    // The block's steps (SamplePlayerProcess.cpp).
    void handleTriggers (int numSamples, double sampleRate);
    void updateTransportState();

    //==============================================================================
    // Transport (SamplePlayerTransport.cpp, SamplePlayerProcess.cpp).
    /** The host measure and where the host is within it, from the shared transport. */
    struct HostMeasure
    {
        int length = 44100;     ///< samples
        int position = 0;       ///< samples into the measure
    };

    HostMeasure getHostMeasure() const;
    bool isLoopingOn() const noexcept;
    bool isSyncLockOn() const noexcept;
    float valueOf (int paramIndex) const noexcept;
    bool isLongLength (int length) const noexcept;

    static float gainForVelocity (float velocity) noexcept;

    /** Stores a real value, notifying, only when it differs. */
    static void setWhenDifferent (MidiParam& p, float realValue);

    /** The deck's change message: sent at once on the message thread, else handed to it. */
    void postChangeMessage();

    /** True on the thread that runs the deck's blocks (learnt by each block). */
    bool isAudioThread() const noexcept;

    /** True on the message thread, unless it is running the deck's block just now (tests run
        blocks there). */
    bool isMessageThreadOutsideBlock() const noexcept;

    /** True where work that allocates or waits must go to the message thread instead. */
    bool mustHandOver() const noexcept;

    /** Jumps the read position without a sound of its own (resync, sync position): at once
        inside the block, else posted to the next block. Any thread; never waits. */
    void moveReadPosition (double position);
    void moveReadPositionLocked (double position);    // holding the stretcher lock

    void drainPostedJumps() noexcept;
    void playClip (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& strip, int numSamples);
    void renderClip (juce::AudioBuffer<float>& strip, int numSamples, int length);
    void applyEntranceAndExit (const HostMeasure& measure, int numSamples, double advance);
    void followSyncTempo();
    void stopWithRelease();
    void applyRequestedRelease();
    void applyVelocityGain (float velocity);
    void resetEnvelopeNow();
    void learnStripAndChainMidi (juce::MidiBuffer& midi);

    // The block's own mirror of the clip length (read under the clip lock), for every thread.
    std::atomic<int> clipLength { 0 };

    /** Jumps asked for by play() from any thread, and moves of the read position asked for
        outside the block (the latest wins); the block takes both over. */
    MpscQueue<JumpRequest, 64> postedJumps;
    std::atomic<double> postedMove { 0.0 };
    std::atomic<bool> movePosted { false };

    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    std::atomic<bool> insideBlock { false };
    bool inLockedBlock = false;                 // audio thread: the block holds both locks
    bool stripRendered = false;                 // audio thread: this block wrote the clip into the strip

    std::array<ParameterValueObject::RealTimeCurve, 2 * ParameterValueObject::maxRealTimePoints> launchPoints {};
    std::array<ParameterValueObject::RealTimeCurve, ParameterValueObject::maxRealTimePoints> cuePoints {};
    juce::Array<float> rateHead, rateTail;      // audio thread (sized in prepare)
    juce::MidiBuffer learnScratch;              // audio thread (sized in prepare)

    // Work handed to the message thread: bits of pendingWork, run by one notifier (reset first
    // in the destructor).
    enum MessageThreadWork
    {
        changeMessageWork = 1,
        clearWork = 2,
        focusWork = 4,
        refreshModeWork = 8,
        refreshStateWork = 16
    };

    void postToMessageThread (int work) noexcept;
    void runMessageThreadWork();

    std::atomic<int> pendingWork { 0 };
    std::unique_ptr<MessageThreadNotifier> messageThreadWork;

    // The block's recording steps (SamplePlayerRecording.cpp): the loop-end stop and the input.
    // Audio thread: they only try-lock the clip and never allocate.
    void checkLoopRecordStop (int hostPosition, int measure, int numSamples, double advance);
    void writeInputToClip (const juce::AudioBuffer<float>& input, int numSamples);

    /** A block that found the clip busy while not recording (a recording takes its input all the
        same): a stacking pass's input is lost, but the write position moves on as though it had
        been written, so later blocks land where the host is. */
    void keepWritePositionInStep (int numSamples) noexcept;

    // Recording (SamplePlayerRecording.cpp).
    /** "Record" and "Stack" values the deck stored without notifying (-1: none pending): the
        adaptor drops the one host notice each such update still sends. */
    std::array<std::atomic<float>, 2> quietEcho { { -1.0f, -1.0f } };
    bool isQuietEcho (int paramIndex, float newValue) noexcept
    {
        if (paramIndex != recordParam && paramIndex != stackParam)
            return false;

        float expected = newValue;
        return quietEcho[paramIndex == recordParam ? 0 : 1].compare_exchange_strong (expected, -1.0f);
    }
    friend struct SamplePlayerRecordingSteps;   // tests drive the block's recording steps
    void recordInput (const juce::AudioBuffer<float>& input, int numSamples);
    void stackInput (const juce::AudioBuffer<float>& input, int numSamples);
    void cutRecordingTo (int length);
    /** The deck's change message: at once on the message thread, else handed to it. */
    void sendRecordingChange();

    /** Releases the envelope from its current level. Audio thread, or wherever no block runs. */
    void releaseEnvelope();

    /** Asks the block for a release of the envelope (the adaptor's "Stop"): the envelope is the
        block's, so other threads only post. Any thread; never waits. */
    void postRelease() noexcept                     { releasePosted.store (true); }

    //==============================================================================
    BPMShifter stretcher;
    std::unique_ptr<AudioClip> clip;
    juce::OwnedArray<MidiParam> loopPoints;       // "In" and "Out"
    std::array<std::atomic<float>, numCues> cues {};
    juce::Array<float> rateCurve;                 // audio thread (sized in prepare)
    SamplePlayerEffectsHost* deckEffectsHost = nullptr; // owned by the base as its effects host
    std::unique_ptr<SamplePlayerMidiAdaptor> adaptor;
    std::unique_ptr<LoopRecordHelper> recordHelper;

    const int index;

    // Transport state, shared by the audio thread, the message thread, workers and the threads
    // that deliver parameter notices: atomics only.
    std::atomic<int> playMode { sampleMode };
    std::atomic<int> transportState { Empty };
    std::atomic<bool> playing { false };
    std::atomic<bool> playRequested { false };
    std::atomic<bool> recording { false };
    std::atomic<bool> stacking { false };
    std::atomic<bool> stopRecordAtLoopEnd { false };
    std::atomic<bool> stackAfterRecording { false };
    std::atomic<float> velocityGain { 1.0f };
    std::atomic<int> recordStartOffset { 0 };
    std::atomic<bool> scrubbing { false };
    std::atomic<bool> releaseRequested { false };   // any thread asks, the block acts
    std::atomic<bool> releasePosted { false };      // set by postRelease, taken by the block
    std::atomic<bool> playReleasePosted { false };  // set by releasePlaySoon, taken by the block

    /** Writes the metadata table of a loaded clip file into the preset metadata. */
    void writeClipMetadata (const juce::File& file);

    std::unique_ptr<ScannerPresetUploader> scanner;   // message thread: the administrator's bulk upload

    float clipBPM = 120.0f;

    // Audio thread.
    juce::uint32 lastLaunchTime = 0;
    float sliceStart = -1.0f;
    float rate = 1.0f, lastRate = 1.0f;
    float stackAmount = 0.0f;
    MidiParam* lastTriggerParam = nullptr;

    //==============================================================================
    // Scene (SamplePlayerScene.cpp)

    /** The clip file a restored scene names, when it may be loaded: an existing audio file of
        an accepted extension inside the user's folders. An empty File otherwise. */
    static juce::File sceneClipFile (const juce::ValueTree& node);

    /** Where an unsaved recording goes: media folder / user id / pack / title ".wav", each
        part made a plain folder or file name, never a file the deck did not write itself. */
    juce::File recordingTarget();

    /** The store work of a restore, on the message thread once the restore has let go of the
        processor: the by-name look-up of a store clip and the asset download. */
    void lookUpStoreAsset();

    /** What a restore leaves to the message thread: the envelope's ranges and phase lengths and
        the restored play mode's set-up. Message thread. */
    void applyRestoredModes();

    std::unique_ptr<juce::FileChooser> fileChooser;   // message thread

    juce::CriticalSection sceneLock;
    juce::String pendingLookupName;       // under sceneLock: the restored clip's file name
    std::atomic<int> restoredMode { -1 }; // the play mode a restore read, until it is applied (-1: none)
    MessageThreadNotifier restoredModes { [this] { applyRestoredModes(); } };
    juce::File savedRecording;            // the last recording file this deck wrote (saving thread)
    MessageThreadNotifier storeLookup { [this] { lookUpStoreAsset(); } }; // last: goes first

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplePlayer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
