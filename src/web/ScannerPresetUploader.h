#pragma once

#include "web/API_Adaptor.h"

#include <juce_events/juce_events.h>

class SamplePlayer;
class MySharedData;

//==============================================================================
/**
    An administrator's tool that turns the desktop folder "Sample Player" into store clips and
    deck presets in one pass: each audio file is loaded into the deck, uploaded as a clip of the
    pack "Sample Player", saved as a preset referring to the new clip, and that preset uploaded.
    Each step shows a short notice; a change message ends the pass.

    The walk runs on its thread "SP Scanner"; every deck operation is handed to the message
    thread and waited for (bounded), and the walk stops once the deck has gone. Owned by the
    deck, which stops it before it goes.
*/
class ScannerPresetUploader : public juce::Thread,
                              public juce::ChangeBroadcaster
{
public:
    /** Starts the pass at once. Message thread. */
    explicit ScannerPresetUploader (SamplePlayer& deck);
    ~ScannerPresetUploader() override;

    void run() override;

    /** The folder scanned: the desktop / "Sample Player". */
    static juce::File getScanFolder();

    /** How long the walk waits for a clip to load before it gives the file up. */
    static constexpr int maxLoadWaitMs = 60000;

private:
    /** Runs f with the deck on the message thread and waits for it: false when the deck has
        gone or the thread is asked to stop first. */
    bool onDeck (std::function<void (SamplePlayer&)> f);

    void processFile (const juce::File& file);

    juce::WeakReference<SamplePlayer> player;
    API_Adaptor api;
    juce::SharedResourcePointer<MySharedData> sharedData;
    const int userId;               ///< the uploads' user, read from the user tree when the pass starts (message thread)
    const bool isAdministrator;     ///< likewise

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScannerPresetUploader)
};
