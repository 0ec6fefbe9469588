#include "ScannerPresetUploader.h"

#include "core/MessageThreadCall.h"
#include "core/MySharedData.h"
#include "core/globals.h"
#include "sampler/SamplePlayer.h"
#include "ui/DisplayWindow.h"

namespace
{
    constexpr int loadPollMs = 50;
    constexpr int deckCallWaitMs = 20000;
    constexpr const char* packName = "Sample Player";

    /** Whether the walk takes a file: its name matches a pattern, letters of either case
        (a file system may tell cases apart; "KICK.WAV" is still audio). */
    bool isScannedAudio (const juce::File& file)
    {
        for (const auto* pattern : { "*.wav", "*.mp3", "*.aif", "*.aiff" })
            if (file.getFileName().matchesWildcard (pattern, true))
                return true;

        return false;
    }
} // namespace

ScannerPresetUploader::ScannerPresetUploader (SamplePlayer& deck)
    : juce::Thread ("SP Scanner"), player (&deck), userId (sharedData->getUserId()),
      isAdministrator (sharedData->isUserAdmin())
{
    startThread();
}

ScannerPresetUploader::~ScannerPresetUploader()
{
    // Every wait of the walk is bounded (the upload by its time-out), so it ends well before this.
    stopThread (60000);
}

juce::File ScannerPresetUploader::getScanFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Sample Player");
}

bool ScannerPresetUploader::onDeck (std::function<void (SamplePlayer&)> f)
{
    return MessageThreadCall::runWith (*this, player, std::move (f), deckCallWaitMs, loadPollMs);
}

void ScannerPresetUploader::run()
{
    if (! isAdministrator)
    {
        displayMessageWindow ("Not Logged in");
        return;
    }

    const auto folder = getScanFolder();

    if (! folder.isDirectory())
    {
        displayMessageWindow ("NO SCAN DIR");
        return;
    }

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        if (threadShouldExit())
            return;

        if (isScannedAudio (entry.getFile()))
            processFile (entry.getFile());
    }

    sendChangeMessage();
}

void ScannerPresetUploader::processFile (const juce::File& file)
{
    const auto title = file.getFileNameWithoutExtension();

    if (! onDeck ([file] (SamplePlayer& d) { d.loadAudio (file); }))
        return;

    // bounded: a clip that never finishes loading is given up
    bool loaded = false;

    for (int waited = 0; waited < maxLoadWaitMs && ! threadShouldExit(); waited += loadPollMs)
    {
        bool loading = true;

        if (! onDeck ([&] (SamplePlayer& d)
                      {
                          const juce::ScopedLock sl (d.getClip().getLock());
                          loading = d.isLoading() || d.getClip().isLoading();
                          loaded = ! loading && d.getClip().getBuffer().getNumSamples() > 0
                                && d.getClip().getFile() == file;
                      }))
            return;

        if (! loading)
            break;

        juce::Thread::sleep (loadPollMs);
    }

    if (! loaded)
    {
        displayMessageWindow ("FAILED to load");
        return;
    }

    // judged on the name alone: a folder called "Loops" makes no loop of a one-shot
    const bool loop = file.getFileName().containsIgnoreCase ("loop");

    if (loop)
        displayMessageWindow ("LOOP FOUND ");

    if (! onDeck ([loop] (SamplePlayer& d) { d.setLooping (loop); }))
        return;

    displayMessageWindow ("Uploading " + title);
    const auto answer = api.uploadAudioForUser (userId, file, packName);

    if (! answer.hasProperty ("id"))
    {
        displayMessageWindow ("FAILED " + title);
        return;
    }

    const auto name = juce::File::createLegalFileName (title);
    const auto id = answer.getProperty ("id");

    onDeck ([name, id] (SamplePlayer& d)
    {
        auto meta = d.getPresetMetaData();
        meta.setProperty ("name", name, nullptr);
        meta.setProperty ("preset_name", name, nullptr);
        meta.setProperty ("id", id, nullptr);
        meta.setProperty ("tags", "clean", nullptr);
        meta.setProperty ("preset_group", "default", nullptr);
        meta.setProperty ("product_name", d.getName(), nullptr);
        meta.setProperty ("product_version", "8.30", nullptr);
        d.updateMetadata (meta);

        // the preset file is the one just written, in whichever pack it went to
        const auto presetFile = d.saveCurrentPreset();
        d.apiAdaptor.uploadPreset (d.getPresetMetaData(), presetFile);
        d.addPreset (presetFile);
        d.refreshPresetsTree (false);
        d.loadPreset (name);
    });
}
