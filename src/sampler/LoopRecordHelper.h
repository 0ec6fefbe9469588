#pragma once

#include <juce_events/juce_events.h>

class SamplePlayer;
class MySharedData;

//==============================================================================
/**
    The worker that closes a loop recording ("Record helper thread"): it crossfades the seam,
    folds what was recorded past the last whole measure onto the start and cuts the clip to whole
    measures, then announces the finished loop with a change message.

    stopRecording sets fadeStart, recordedEnd and targetLength just before it starts the thread;
    each start runs one pass. The destructor waits for a running pass.
*/
class LoopRecordHelper : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    explicit LoopRecordHelper (SamplePlayer& deck);
    ~LoopRecordHelper() override;

    void run() override;

    int fadeStart = 0;      ///< where the recorded material begins (clip samples)
    int recordedEnd = 0;    ///< the write position when the recording stopped
    int targetLength = 0;   ///< the finished loop's length, whole measures

private:
    SamplePlayer& deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRecordHelper)
};
