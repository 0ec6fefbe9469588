#pragma once

#include "AnalysisNoteQueue.h"
#include "BeatCorrelator.h"
#include "FFTEngine.h"
#include "FFT_Frame.h"
#include "core/AudioNode.h"
#include "core/AudioThreadSignal.h"
#include "core/InternalPlugin.h"
#include "core/ScopedMessageManagerLock.h"
#include "effects/filters/MultiBandEQ.h"
#include "sampler/MidiClip.h"
#include "sampler/SamplePlayer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// The plug-in creation entry createPluginFilter() (declared by JUCE) is defined with the processor:
// a new product processor, marked top level, with its effects host "FXHost" of 4 slots and its
// settings load requested. The caller (the plug-in wrapper) owns it.

//==============================================================================
/**
    The product processor: the one processor the host talks to. It keeps the last loop of its input
    in a ring that follows the host's beat, analyses it on its worker "GK Allocator" into frames,
    onsets and fingerprint matches, writes the matches into the one-bar beat pattern, plays them
    through six sampler decks, and crossfades the delayed input ("Thru") with the decks ("Beats"),
    each through its own band EQ and one effect slot.

    Threads and what they share:
    - the audio thread records the input into the loop ring and the analysis recording, marks the
      frames whose audio has arrived (only when it gets the frame-array lock at once; otherwise the
      marks wait for the next block), plays the pattern or the analysis notes and renders the decks;
    - the worker rebuilds the frame array off the audio thread and swaps it in under the frame-array
      lock, analyses frames, teaches and matches fingerprints under the fingerprint lock, writes the
      pattern and hands its notes to the audio thread through a lock-free queue;
    - a session restore (load/save worker) and a session save take the fingerprint lock, so neither
      meets the worker half-way through a fingerprint.
    The worker never takes the callback lock, so the audio thread never waits for it.
*/
/** Holds the message-manager lock from the moment the processor's destructor takes it until the
    last of its bases is gone. The Linux wrappers may delete the processor on the host's thread
    while the plug-in's own message thread still runs timers and change messages; destroyed last
    (it is the first base), this keeps that thread out of the whole teardown. */
struct TeardownMessageLock
{
    std::optional<ScopedMessageManagerLock> lock;
};

class GrooveKilnProc : private TeardownMessageLock,
                       public InternalPlugin
{
public:
    //==============================================================================
    /**
        The analysis worker: rebuilds the frame array when asked, analyses fingerprints restored
        from a session, then every frame whose audio is complete; writes the pattern, queues the
        notes and waits to be woken (by a block that completed a frame, a rebuild or room asked
        for, a stop) before its next pass. It works on its owner's members.
    */
    class GK_Allocator : public juce::Thread,
                         private juce::Thread::Listener
    {
    public:
        explicit GK_Allocator (GrooveKilnProc& owner);

        /** How long a stop waits for the worker: it ends between two frames, and a thread that
            JUCE kills after the wait could leave the frame array's lock held. */
        static constexpr int workerStopMs = 10000;

        /** Stops the thread, waiting up to workerStopMs. */
        ~GK_Allocator() override;

        void run() override;

        GrooveKilnProc& owner;
        std::atomic<float> spacing { 0.0078125f };  ///< frame spacing (fraction of the loop) for the next rebuild
        std::atomic<float> windowSize { 1024.0f };  ///< FFT size for the next rebuild
        std::atomic<bool> rebuildRequested { true };

        /** Builds the frame array asked for on the calling thread, the worker being stopped: a
            prepare does, so that the first block records into frames, live as offline. */
        void buildFramesNow();

        /** Passes finished since construction. An offline host that waits, after its block, until
            two more have ended knows that one whole pass has seen that block. Any thread. */
        int getNumPasses() const noexcept           { return numPasses.load(); }

        /** Has the worker run a pass soon. Never blocks, locks or allocates: the live audio thread
            calls it for each block that completed a frame. Any thread. */
        void wake() noexcept                        { workToDo.signal(); }

        /** Wakes the worker until done() holds after one of its passes, or the worker is told to
            stop, or timeoutMs have passed; returns done(). done is read between passes. For a
            thread that may wait (an offline block, a host): never the live audio thread. */
        template <typename Done>
        bool waitUntil (Done&& done, int timeoutMs)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
            std::unique_lock<std::mutex> lock (passLock);

            while (! done() && isThreadRunning() && ! threadShouldExit())
            {
                wake();

                if (passEnded.wait_until (lock, until) == std::cv_status::timeout)
                    break;
            }

            return done();
        }

        /** Wakes the worker until passes more passes have ended (at most timeoutMs); false on the
            time-out. As waitUntil. */
        bool waitForPasses (int passes, int timeoutMs)
        {
            const int start = getNumPasses();
            return waitUntil ([this, start, passes] { return getNumPasses() - start >= passes; }, timeoutMs);
        }

    private:
        void exitSignalSent() override              { wake(); }
        void endPass (int blocks);

        void rebuildFrames();
        void analyseRestoredFingerprints();
        void analyseRecordedFrames();
        void writeNotes (int frameIndex, int start, int end);

        /** The longest the worker waits unwoken between passes (ms). */
        static constexpr int idleWaitMs = 100;

        int seenGeneration = -1;    ///< the recording the analysis follows
        bool firstOfRecording = false;  ///< the next frame analysed is the first of a recording begun mid-sound
        std::atomic<int> numPasses { 0 };
        AudioThreadSignal workToDo;             ///< the worker waits on it between passes
        std::mutex passLock;                    ///< held where a pass ends and by the threads waiting for one
        std::condition_variable passEnded;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GK_Allocator)
    };

    //==============================================================================
    static constexpr int numDecks = 6;
    static constexpr int loNote = 64;

    /** The indices of the parameter array. */
    enum ParamIndex
    {
        enabledIndex = 0,
        thruIndex,
        beatsIndex,
        crossfadeIndex,
        magThresholdIndex,
        varThresholdIndex,
        thruLoIndex,
        beatsLoIndex = thruLoIndex + 4,
        numProductParams = beatsLoIndex + 4
    };

    GrooveKilnProc();
    ~GrooveKilnProc() override;

    //==============================================================================
    /** "Groove Kiln". */
    const juce::String getName() const override;
    void releaseResources() override;
    juce::AudioProcessorEditor* createEditor() override;

    /** Keeps a new non-null play head and hands it to the EQs and every deck. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Sizes the loop, prepares decks, EQs and analysis, and (re)starts the worker with a rebuild.
        Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int maximumBlockSize) override;

    /** The product block. Audio thread; allocates nothing once prepared (a loop longer than the
        prepared room suspends the analysis until the next prepare). */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The product editor (GrooveKiln_Editor) on this processor. */
    juce::Component* createNativeUI() override;

    /** Nothing: the product loads audio through its decks. */
    void loadAudio (juce::File) override;

    /** One child "Sampler" + k per deck holding the deck's state tree. */
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    /** "recMidi" and one child "FP" + k per fingerprint. */
    void loadSession (juce::ValueTree session) override;
    void saveSession (juce::ValueTree session) override;

    /** A deck's change may mark it owned; then the base's handling. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    /** Deck k (0..5), or null. */
    SamplePlayer* getPlayer (int k)                     { return players[k]; }
    MidiClip& getMidiClip() noexcept                    { return midiClip; }
    BeatCorrelator& getCorrelator() noexcept            { return correlator; }

    /** How often the analysis restarted on a new loop length since construction (a tempo ramp
        restarts it once, when the tempo has settled). Any thread. */
    int getNumLoopRestarts() const noexcept             { return numLoopRestarts.load(); }

    /** True while the loop is longer than the room the ring and the recording have; the worker is
        making a larger one. Any thread. */
    bool isWaitingForLoopRoom() const noexcept          { return loopTooLong.load(); }

    /** Makes the larger room a long loop asked for and hands it to the block; frees the room the
        block gave back. False while a hand-over is pending (the recording must not be read then).
        Worker. */
    bool prepareLoopRoom();

    /** Frames the worker has analysed since construction. Any thread. */
    int getNumFramesAnalysed() const noexcept           { return numFramesAnalysed.load(); }

    /** Blocks handed to the analysis that no finished pass of the worker has seen yet: live, a
        block starts with 0 when the worker had its turn for the one before. Any thread. */
    int getNumBlocksNotAnalysed() const noexcept
    {
        return (int) ((unsigned) blocksRecorded.load() - (unsigned) blocksAnalysed.load());
    }

    /** Onsets the worker has detected since the last prepare or reset. Any thread. */
    int getNumOnsetsDetected() const noexcept           { return numOnsetsDetected.load(); }

    //==============================================================================
    /** Sets the frame spacing (fraction of the loop) and asks for a rebuild; starts the worker.
        Message thread, under the callback lock. */
    void setFFTSpacing (float spacing);

    /** Sets the analysis window (rounded up to a power of two), keeps the hop in samples, reports
        the latency for it (latencyFor) and asks for a rebuild; the worker is stopped meanwhile and
        started again. Message thread, under the callback lock. */
    void setFFT_WindowSize (int windowSize);

    /** Focuses fingerprint i (-1: none) for the editor. */
    void focusFingerprint (int i);

    /** Analyses frame i; true when it is an onset, nothing when the audio thread is writing
        where the frame lies (it is tried again later). Worker. */
    std::optional<bool> refreshFrame (int i);

    /** Step bookkeeping, onset envelope, matching and band energies of frame i. Worker. */
    void updateOnsetState (int i, bool isOnset);

    /** The crossfade gains of the two layers for a "Crossfade" position x (0..1). */
    static float thruGainFor (float x) noexcept;
    static float beatsGainFor (float x) noexcept;

    /** The loop length in samples from a tempo (0: none), numerator (0: none) and sample rate. */
    static int loopLengthFor (double bpm, int numerator, double sampleRate) noexcept;

    /** The same from a host position (tempo and time signature as far as it gives them). */
    static int loopLengthOf (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept;

    /** A stretch of the analysis recording (start, length in samples) as one atomic word, and
        whether two such stretches overlap on a ring of ringLength samples (0 is no stretch). */
    static std::int64_t packRegion (int start, int length) noexcept;
    static bool regionsOverlap (std::int64_t a, std::int64_t b, int ringLength) noexcept;

    /** How far the analysis recording reaches: the restart count of the recording (12 bits, it
        wraps), the loop position after the last block written into it and how many samples before
        that it holds since its restart (at most the loop length). The recording lies at the loop's
        own positions, so frame i always stands for the same stretch of the loop. */
    struct RecordSpan
    {
        int generation = 0;
        int end = 0;
        int recorded = 0;

        /** Whether the span holds the length samples from start on (a ring of ringLength). */
        bool holds (int start, int length, int ringLength) const noexcept;
    };

    /** The latency the product reports for an analysis window and the host's block: the audio
        after a hit that the analysis needs before its note can sound (samples). */
    static int latencyFor (int window, int maximumBlockSize) noexcept;

    /** The latency the blocks apply (the Thru delay, the notes' due places): the window and the
        longest block the host has run since the prepare (before the first, its largest). The
        host hears of it in the block itself (LV2) or soon after from the message thread. Any
        thread. */
    int getAppliedLatency() const noexcept              { return appliedLatency.load(); }

    /** The first of count frames hop samples apart that starts at or after position. */
    static int firstFrameFrom (int position, float hop, int count) noexcept;

    /** Whether one of count frames of window samples, hop samples apart on a loop of length
        samples, has its last sample in the n samples from position: the stretch completes it. */
    static bool completesFrame (int position, int n, int window, float hop, int count, int length) noexcept;

    static std::uint64_t packSpan (const RecordSpan& span) noexcept;
    static RecordSpan unpackSpan (std::uint64_t word) noexcept;

    /** The recording's span as the last block left it. Any thread. */
    RecordSpan getRecordSpan() const noexcept           { return unpackSpan (recordSpan.load()); }

    /** The position of the clock the blocks keep when the host tells none: playing, samples from
        its start at the shared position's tempo (120 BPM when it has none) and meter. */
    static juce::AudioPlayHead::PositionInfo ownClockPosition (juce::AudioPlayHead::PositionInfo shared,
                                                               juce::int64 samples, double sampleRate) noexcept;

    /** The loop phase 0..1 of a host position. */
    static float phaseOf (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** True once the first product editor of the process has sent its usage report. */
    static bool hasSentUsageReport() noexcept;

    /** Which layer effect slot 0 or 1 runs on: the Thru layer (true) or the Beats layer. Slot 0
        starts on Thru, slot 1 on Beats; not saved. Any thread (the editor sets, the block reads). */
    bool isSlotOnThru (int slot) const noexcept         { return slotOnThru[slot > 0 ? 1 : 0].load (std::memory_order_relaxed); }
    void setSlotOnThru (int slot, bool onThru) noexcept { slotOnThru[slot > 0 ? 1 : 0].store (onThru, std::memory_order_relaxed); }

    /** The strips of the delayed input ("Thru") and of the summed decks ("Beats"). Their
        parameters may be read and moved from any thread; their buffers belong to the block. */
    AudioNode& getThruNode() noexcept                   { return thruNode; }
    AudioNode& getBeatsNode() noexcept                  { return beatsNode; }

    //==============================================================================
    // Shared with the analysis worker (and read by the tests and the render host).

    juce::MidiKeyboardState keyboardState;        ///< the editor's on-screen keyboard (message thread)

    FFTEngine spectrumFFT;                        ///< the analysis transform; its record buffer: audio thread writes, worker reads
    FFTEngine overlapFFT { 2048 };                ///< worker
    FFTEngine mfccFFT { 256 };                    ///< worker
    BeatCorrelator correlator;                    ///< worker, under fingerprintLock; the block reads the prints' flags
    GK_Allocator allocator { *this };
    juce::OwnedArray<FFT_Frame, juce::CriticalSection> frames; ///< built by the worker, swapped in under its own lock
    std::atomic<int> analysisPos { 0 };           ///< next frame the worker analyses

    /** How many frame arrays the worker has swapped in since construction: a view that remembers
        a frame by its index also remembers this count, and forgets the frame when it changes.
        Changed under the frame-array lock; read anywhere. */
    int getFrameSwapCount() const noexcept              { return frameSwapCount.load(); }

    /** The frame up to which the editor's bins graph has shown the analysis (the smoke graph draws
        up to it). The audio thread resets it to 0 while the host is stopped, the worker when it
        swaps in a new frame array; the bins graph advances it. Any thread. */
    int getDisplayPosition() const noexcept             { return viewPos.load(); }
    void setDisplayPosition (int frameIndex) noexcept   { viewPos = frameIndex; }

    /** The FFT size of the frame array in use (0 before the first rebuild). Any thread. */
    int getAnalysisWindowSize() const noexcept          { return analysisWindow.load(); }

    /** Held by the worker whenever it reads or writes fingerprint frames, and by the session's
        save and restore. */
    juce::CriticalSection fingerprintLock;

private:
    //==============================================================================
    /** What one block knows of the host: its position, whether it plays, the loop phase 0..1
        and the loop length L in samples. */
    struct BlockPosition
    {
        bool playing = false;
        float phase = 0.0f;
        int length = 0;
        int inputLead = 0;      ///< how far the input runs ahead of the host's position (samples)
    };

    void createParameters();
    void applyWindowSize (int windowSize);
    float parameterValue (int index) const noexcept;
    void sendUsageReport();

    /** Takes the latency to the length of the host's block n. Audio thread. */
    void followHostBlock (int n);

    /** One block of at most the prepared length. */
    void processPreparedBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // The steps of one block, in their order.
    BlockPosition readBlockPosition (int n);
    void takeGrownRoom();
    void followLoopLength (int length, int n);
    void takeLoopLength (int length, bool rebuildFrames);
    int writeLoopRing (const juce::AudioBuffer<float>& input, const BlockPosition& block, int n);
    bool handOverToAnalysis (const juce::AudioBuffer<float>& input, const BlockPosition& block, int n);
    void collectNotes (const BlockPosition& block, int loopStart, int n, int maxNotes);
    void renderDecks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n);
    void crossfadeLayers (int n);
    void runEQs (juce::MidiBuffer& midi, int n);
    void runEffectSlots (juce::MidiBuffer& midi, int n);
    void mixAndMeterStrips (juce::AudioBuffer<float>& buffer, int n);
    void appendBlockMidi (juce::MidiBuffer& midi, int n);

    void markFrames (const RecordSpan& span);
    void restartRecordingAt (int position);
    RecordSpan carryPreRoll (const RecordSpan& span, int n);
    void waitForAnalysis (bool forFrames);
    static int roomOf (const juce::AudioBuffer<float>& ring, const juce::AudioBuffer<float>& record) noexcept;
    void playPattern (float phase, int numSamples, juce::MidiBuffer& out);
    void playAnalysisNotes (int loopStart, int numSamples, bool hostPlaying, int maxNotes, juce::MidiBuffer& out);
    void triggerDeck (int k, float velocity, int offset);
    void releaseDeck (int k);

    //==============================================================================
    MidiClip midiClip;                            ///< any thread, under its own locks (the block only try-locks)
    AnalysisNoteQueue noteQueue;                  ///< worker pushes, audio thread pops
    juce::OwnedArray<SamplePlayer> players;       ///< filled at construction, emptied at teardown; the block renders them

    // Audio thread (sized and reset by prepare, under the callback lock).
    juce::AudioBuffer<float> loopBuffer;          ///< the ring the Thru layer is delayed in
    int thruCursor = 0;                           ///< where the next block goes into the ring
    int heardWhileStopped = 0;                    ///< input samples in a row with the transport standing
    bool hostFeedsAhead = false;                  ///< the host made up for the latency before its start
    bool rollingNow = false, rolledLastBlock = false; ///< the transport rolls in this block, rolled in the last
    juce::int64 ownClockSamples = 0;              ///< the clock of a host that tells no position
    int latencyBlock = 0;                         ///< the longest host block since a prepare with other settings (0: none yet)
    AudioNode thruNode, beatsNode;
    MultiBandEQProcessor thruEQ, beatsEQ;
    float thruGain = 0.0f, beatsGain = 0.0f;      ///< the crossfade gains of the last block
    float requestedSpacing = 0.0078125f;          ///< the spacing to keep when the loop changes before the first frames
    juce::MidiBuffer blockMidi;                   ///< the block's own notes; room reserved in prepare
    juce::MidiBuffer chunkMidi, chunkOutMidi;     ///< a long host block's MIDI, part by part; room reserved in prepare
    int preparedBlockSize = 512;                  ///< the host's largest block, from the last prepare: the strips and decks are prepared for it
    double preparedRate = 0.0;                    ///< the sample rate of the last prepare

    // Audio thread: the pattern rows a block had to skip, where each was missed (pattern time),
    // and where the last block's span ended.
    MidiClip::RowSet carriedRows = 0;
    std::array<float, 64> carriedFrom {};
    float carriedEnd = 0.0f;

    std::atomic<bool> slotOnThru[2] { { true }, { false } };
    int blockRecordedFrom = 0, blockRecordedCount = 0; ///< the stretch of the recording this block wrote
    int markedGeneration = -1;                    ///< the recording whose frames the marks stand for
    int markedSwapCount = -1;                     ///< the frame array the marks stand for (its frameSwapCount)

    // Written by the audio thread, read by the worker.
    std::atomic<int> frameMarkPos { 0 };          ///< next frame the block marks
    std::atomic<int> viewPos { 0 };               ///< the frame the editor's view last drew
    std::atomic<float> lastMidiPosition { 0.0f }; ///< worker: loop position up to which notes are written
    std::atomic<float> hostPhase { 0.0f };
    std::atomic<bool> hostPlaying { false };
    std::atomic<int> loopLength { 44100 };        ///< L, the length of the loop and of the analysis recording
    std::atomic<bool> restartRecording { false }; ///< the worker asks the audio thread to restart the recording
    std::atomic<int> continuedGeneration { -1 };  ///< the recording (restart count, 12 bits) begun while the input went on; -1: none
    std::atomic<std::uint64_t> recordSpan { 0 };  ///< the recording's span, packed by packSpan (audio thread writes)
    std::atomic<int> blocksRecorded { 0 };        ///< blocks handed over to the analysis (audio thread)
    std::atomic<int> blocksAnalysed { 0 };        ///< worker: blocksRecorded when its last finished pass began
    std::atomic<bool> loopTooLong { false };      ///< L exceeds the room; the worker is making a larger one
    std::atomic<int> numLoopRestarts { 0 };
    bool loopSettled = true;                      ///< audio thread: L has stayed long enough for the analysis
    int settleSamplesLeft = 0;                    ///< audio thread: how long L must still stay

    // A larger loop room: the block asks (roomWanted), the worker makes grownRing and grownRecord
    // and sets grownRoomReady; the block swaps them with its own and clears the flag, and the
    // worker frees what it got back. Each buffer belongs to the worker except while the flag is set.
    std::atomic<int> roomWanted { 0 };
    std::atomic<bool> grownRoomReady { false };
    juce::AudioBuffer<float> grownRing, grownRecord;
    std::atomic<int> analysisWindow { 0 };        ///< N of the frame array in use; 0 before the first rebuild
    std::atomic<int> analysisFrames { 0 };        ///< the count of the frame array in use
    std::atomic<int> frameSwapCount { 0 };        ///< frame arrays swapped in (under the frame-array lock)
    std::atomic<int> numOnsetsDetected { 0 };
    std::atomic<int> numFramesAnalysed { 0 };
    std::atomic<int> appliedLatency { 0 };        ///< set by prepare and the block; read by the worker

    /** The stretch of the analysis recording the worker is copying and the one the audio thread
        is writing, each packed by packRegion (0: none). Each side announces its own before it
        touches the recording and then checks the other's; where they overlap, the second gives
        way (the audio thread keeps the last bar's audio there for that block, the worker tries
        the frame again after its sleep). */
    std::atomic<std::int64_t> recordReading { 0 }, recordWriting { 0 };
    juce::Array<float> frameLeadIn;               ///< worker: the mono samples before the frame in analysis
    juce::Array<float> onsetRises;                ///< worker: the onset envelope's rises over lead-in and frame
    int frameOnsetReach = 0;                      ///< worker: how far before the frame its onset may lie

    /** Tells the host the latency the block has taken (destroyed first: it calls back into this). */
    MessageThreadNotifier latencyTeller { [this] { setLatencySamples (appliedLatency.load()); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrooveKilnProc)
};
