#pragma once

#include "core/MessageThreadNotifier.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class SamplePlayer;
class MySharedData;

//==============================================================================
/**
    The worker that closes a loop recording ("Record helper thread"): it crossfades the seam,
    folds what was recorded past the last whole measure onto the start and cuts the clip to whole
    measures, then announces the finished loop with a change message. The clip does the work on
    a copy outside its lock (AudioClip::closeRecording), holding it only to end the recording's
    appends and to hand the loop over; a load or clear started meanwhile waits for the pass, one
    that came first leaves it nothing to close.

    It also carries the deck's recording work over to the message thread: what must allocate
    (a new recording, stacking onto an empty clip, a larger record reserve, a cut the audio
    thread could not make), the start of this thread and the deck's change messages, when asked
    for on another thread.

    stopRecording sets fadeStart, recordedEnd and targetLength, then starts the thread through
    startClosing(); each start runs one pass. The destructor waits for a running pass.
*/
class LoopRecordHelper : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    explicit LoopRecordHelper (SamplePlayer& deck);
    ~LoopRecordHelper() override;

    void run() override;

    /** Work handed to the message thread; the notifier's callback does it in this order. */
    enum Job
    {
        newRecordingJob  = 1 << 0,  ///< recordNewClip()
        stackJob         = 1 << 1,  ///< setStacking (true)
        cutJob           = 1 << 2,  ///< cut the recording to pendingCut samples
        growReserveJob   = 1 << 3,  ///< enlarge the clip's record reserve to wantedCapacity
        startClosingJob  = 1 << 4,  ///< start this thread
        changeJob        = 1 << 5   ///< the deck's change message
    };

    /** Asks for jobs on the message thread. Any thread; lock- and allocation-free. */
    void handOver (int jobs) noexcept;

    /** Withdraws jobs not yet done. Any thread. */
    void withdraw (int jobs) noexcept;

    /** Starts a pass: at once on the message thread, else handed to it. Any thread. */
    void startClosing() noexcept;

    /** True from startClosing until the pass has ended: the clip is not to be played meanwhile.
        Any thread. */
    bool isBusy() const noexcept                    { return closing.load() || isThreadRunning(); }

    /** The record reserve the audio thread wants (samples per channel); only grows. */
    void wantCapacity (int samples) noexcept;

    std::atomic<int> fadeStart { 0 };       ///< where the recorded material begins (clip samples)
    std::atomic<int> recordedEnd { 0 };     ///< the write position when the recording stopped
    std::atomic<int> targetLength { 0 };    ///< the finished loop's length, whole measures
    std::atomic<int> pendingCut { 0 };      ///< the length for cutJob

    /** The fade length of the seam for a measure of m samples: m / 32, none when m <= 31. */
    static int fadeLengthFor (int measure) noexcept { return measure > 31 ? measure / 32 : 0; }

private:
    void doHandedOverJobs();
    void startPass();
    bool closeLoop();

    SamplePlayer& deck;
    std::atomic<int> pendingJobs { 0 };
    std::atomic<int> wantedCapacity { 0 };
    std::atomic<bool> closing { false };

    // Last, so it goes first: its callback uses everything above.
    std::unique_ptr<MessageThreadNotifier> notifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRecordHelper)
};
