// The deck's reaction to its clip, its record worker and its chain.

#include "SamplePlayer.h"

#include "LoopRecordHelper.h"
#include "content/libraryManager.h"
#include "core/CheckedAudioFormats.h"
#include "core/DetachedTask.h"
#include "core/MySharedData.h"
#include "core/globals.h"
#include "fxhost/EffectHost.h"

#include <cmath>

namespace
{
    /** The loop length in bars a clip of `seconds` most likely spans: the bars at which it plays
        between 80 and 180 BPM as bars of four beats, snapped to a power of two. */
    float guessLoopBars (double seconds)
    {
        // 240 / seconds is the tempo at which the clip is exactly one bar of four beats. Eight
        // seconds give 30 BPM, doubled twice to 120, so 4 bars; one second gives 240, halved once
        // to 120, so half a bar. The length must be positive and finite: with zero or infinity the
        // tempo never enters the range and a loop would not end.
        double bars = 1.0, tempo = 240.0 / seconds;

        while (tempo < 80.0)
        {
            tempo *= 2.0;
            bars *= 2.0;
        }

        while (tempo > 180.0)
        {
            tempo *= 0.5;
            bars *= 0.5;
        }

        return (float) std::pow (2.0, std::round (std::log2 (bars)));
    }

    /** text kept to letters, digits and underscore. */
    juce::String identifierCharacters (const juce::String& text)
    {
        // "Kick 01-a" becomes "Kick01a". The result can be empty, so a caller that needs a
        // property name has to test for that.
        juce::String result;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (juce::CharacterFunctions::isLetterOrDigit (*p) || *p == '_')
                result += *p;

        return result;
    }

    bool isPreview (const juce::File& file)
    {
        // "beat_p.wav" counts as a preview only while it exists on disk; an empty or deleted file
        // does not.
        return file.existsAsFile() && file.getFileNameWithoutExtension().endsWith ("_p");
    }
} // namespace

bool SamplePlayer::isLoaded()
{
    // A running recording counts as loaded before the clip is looked at, even while there are no
    // samples yet.
    if (recording.load())
        return true;

    if (clip == nullptr || clip->isLoading())
        return false;

    // The audio thread asks the samples only: the file's name is behind a lock and its test
    // is a call to the file system.
    if (clipLength.load() > 0 || isAudioThread())
        return clipLength.load() > 0;

    // Reached only off the audio thread and with no samples counted: a clip whose file exists
    // still counts as loaded.
    return clip->getFile().existsAsFile();
}

void SamplePlayer::loadAudio (juce::File file)
{
    // A cancelled file chooser delivers an empty file, which ends here without touching the deck.
    if (file.getFullPathName().isEmpty())
        return;

    setDirty (true);

    const auto current = clip->getFile();

    // Loading the file the deck already holds changes nothing beyond the dirty mark set above. The
    // paths are compared without regard to case.
    if (current.existsAsFile() && current.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
        return;

    // another clip than the one the preset describes starts from a clean deck
    auto name = getMetaTree().getProperty ("filename").toString();

    if (name.isEmpty())
        name = getAssetFile().getFileNameWithoutExtension();

    // A deck with no recorded name and no asset file is not cleared, since nothing says that it
    // described another clip.
    if (name.isNotEmpty() && name != file.getFileNameWithoutExtension())
        clear();

    // a store preview gives way to the full clip when it lies beside it
    if (const auto stem = file.getFileNameWithoutExtension(); stem.endsWith ("_p"))
    {
        // "beat_p" becomes "beat", so beat.wav, beat.aif, beat.aiff and beat.flac are looked for
        // in the same folder. The search runs through the whole list, so the last one that exists
        // is taken.
        const auto base = stem.dropLastCharacters (2);

        for (const auto* ext : { ".wav", ".aif", ".aiff", ".flac" })
            if (const auto full = file.getSiblingFile (base + ext); full.existsAsFile())
            {
                setPresetOwned (true);
                file = full;
            }
    }

    // The rest of the load, from the sample count to the metadata and the loop settings, follows
    // in changeListenerCallback once the clip reports that it is no longer loading.
    clip->loadFileToClip (file);
}

// Opens the file with a reader of its own to get at its tags, length and rate, and writes them
// into the preset's meta tree. An unreadable file or an invalid tree leaves the metadata as it
// was.
void SamplePlayer::writeClipMetadata (const juce::File& file)
{
    juce::AudioFormatManager formats;
    CheckedAudioFormats::registerBasicFormats (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    auto meta = getMetaTree();

    if (reader == nullptr || ! meta.isValid())
        return;

    const auto& values = reader->metadataValues;

    // The file's tags go in first under their stripped keys, so the fixed properties set further
    // down win over a tag of the same name.
    for (int i = 0; i < values.size(); ++i)
        if (const auto key = identifierCharacters (values.getAllKeys()[i]); key.isNotEmpty())
            meta.setProperty (key, values.getAllValues()[i], nullptr);

    const auto filename = identifierCharacters (juce::File::createLegalFileName (file.getFileNameWithoutExtension()));
    // Separates a file without any tags from one that merely lacks a certain tag: the first gets
    // the artist "Unknown" and an empty album, the second "unknown" for whichever is missing.
    const bool tagged = values.size() > 0;
    const auto tag = [&values] (const char* key, const juce::String& otherwise)
    {
        return values.containsKey (key) ? values[key] : otherwise;
    };

    // the length in seconds at the file's own rate, whatever rate the deck runs at
    const double duration = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;

    meta.setProperty ("filename", filename, nullptr);
    meta.setProperty ("path", file.getFullPathName(), nullptr);
    meta.setProperty ("title", tag ("TIT2", filename), nullptr);
    meta.setProperty ("artist", tagged ? tag ("TPE1", "unknown") : juce::String ("Unknown"), nullptr);
    meta.setProperty ("album", tagged ? tag ("TALB", "unknown") : juce::String(), nullptr);
    meta.setProperty ("duration", duration, nullptr);
    meta.setProperty ("length", duration, nullptr);

    // Loop points from the file are only a default: once the tree has a loop_start, both of its
    // loop values are kept.
    if (values.containsKey ("Loop0Start") && ! meta.hasProperty ("loop_start"))
    {
        meta.setProperty ("loop_start", values["Loop0Start"], nullptr);
        meta.setProperty ("loop_end", values["Loop0End"], nullptr);
    }

    meta.setProperty ("bpm", (double) getBPM(), nullptr);
    meta.setProperty ("tempo", (double) getBPM(), nullptr);
}

// Sorts a change by its sender: the record helper, the clip, the library or the effects chain. The
// first three branches return, so one notice is handled once. The base class sees each notice
// first.
void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (source == recordHelper.get())
    {
        // A finished loop recording: play it as a loop from where the host is in its bar. A new
        // recording begun since the close keeps its own settings.
        if (recording.load())
            return;

        // Takes a value in the parameter's own units and converts it to the 0 to 1 range that
        // updateValue is given. A parameter that already holds the value is not written again.
        const auto fromZero = [] (MidiParam& p, float value)
        {
            if (p.param != nullptr && p.param->getValue() != value)
                p.updateValue (p.convertTo0to1 (value), true, 0.0);
        };

        fromZero (*stretcher.tempoParam, 1.0f);
        fromZero (*stretcher.pitchSemis, 0.0f);
        fromZero (*stretcher.looping, 1.0f);

        const auto position = sharedData->playHead.getPositionInfo();
        const auto signature = position.getTimeSignature();
        const auto bpm = position.getBpm();
        const int numerator = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;
        const double beatsPerBar = signature.hasValue() ? (double) signature->numerator : 2.0;

        double phase = 0.0;

        if (! (bpm.hasValue() && *bpm == 0.0) && beatsPerBar != 0.0)
        {
            // The fraction of the bar already played: position 6.0 in a bar of 4 beats leaves 2,
            // so 0.5. A host position before zero gives a negative remainder, which is reset to
            // the start of the bar.
            phase = std::fmod (position.getPpqPosition().orFallback (0.0), beatsPerBar) / beatsPerBar;

            if (phase >= 1.0 || phase < 0.0)
                phase = 0.0;
        }

        // Stands in when the deck has no sample rate or the host gives no time signature; it keeps
        // the division below defined.
        int barLength = 44100;

        // At 48000 Hz, 4 beats and 120 BPM a bar is 48000 * 4 * 0.5 = 96000 samples. A missing or
        // zero tempo counts as half a second a beat, and the floor of 1 prevents a division by
        // zero.
        if (getSampleRate() > 0.0 && signature.hasValue())
            barLength = juce::jmax (1, (int) (getSampleRate() * numerator * (bpm.hasValue() && *bpm > 0.0 ? 60.0 / *bpm : 0.5)));

        {
            const juce::ScopedLock sl (clip->getLock());
            clipLength = clip->isLoading() ? 0 : clip->getBuffer().getNumSamples();
        }

        // A whole-number division that drops any part bar: 200000 samples at 96000 a bar are 2
        // bars. A clip shorter than a bar gives 0 and leaves the synced length alone.
        const float bars = (float) (clipLength.load() / barLength);

        if (bars > 0.0f)
            setWhenDifferent (*stretcher.syncedLengthMeasures, bars);

        fromZero (*stretcher.looping, 1.0f);
        setPlayMode (loopMode);
        stopRecordAtLoopEnd = false;
        // Starts inside the loop at the host's place in its bar: a phase of 0.5 with 96000 samples
        // a bar begins at sample 48000. The mode and the loop parameters are set before this so
        // that playback begins with them.
        play ((int) (phase * barLength), 1.0f);
        sendChangeMessage();
        return;
    }

    if (source == clip.get())
    {
        // Notices that arrive while the clip is loading or a recording runs are dropped, so the
        // settings below are derived only from a clip that has finished loading.
        if (clip->isLoading() || recording.load())
            return;

        int length = 0;

        {
            const juce::ScopedLock sl (clip->getLock());
            length = clip->getBuffer().getNumSamples();
        }

        // Has to be stored before isLoaded() is asked, which reads this count. An empty clip
        // stores 0 as well and then goes no further.
        clipLength = length;

        if (! isLoaded() || length == 0 || ! clip->getFile().existsAsFile())
            return;

        writeClipMetadata (clip->getFile());

        // The buffer is timed at the deck's rate; the clip's own rate serves only while the deck
        // has none.
        const double deckRate = getSampleRate() > 0.0 ? getSampleRate() : clip->getSampleRate();
        const double seconds = deckRate > 0.0 ? length / deckRate : 0.0;

        // This test also protects guessLoopBars, whose loops would not end on a zero or infinite
        // length.
        if (isLoopingOn() && seconds > 0.0 && std::isfinite (seconds))
        {
            setWhenDifferent (*stretcher.syncedLengthMeasures, guessLoopBars (seconds));
            setWhenDifferent (getLoopPoint (0), 0.0f);
            setWhenDifferent (getLoopPoint (1), 1.0f);
        }

        refreshPresetMeta (false);
        refreshAssetMeta (false);

        // A long clip switches the sync lock off even when it loops; a shorter one switches it on
        // only if it loops, and otherwise the user's setting stays.
        if (isLongClip())
            setWhenDifferent (*params.getUnchecked (syncLockParam), 0.0f);
        else if (isLoopingOn())
            setWhenDifferent (*params.getUnchecked (syncLockParam), 1.0f);

        stretcher.setInputBuffer (&clip->getBuffer());
        refreshMode();
        // For a preview this can request the full clip, which later arrives through
        // API_DownloadFinished and loadAudio and so runs this branch again.
        checkOwnership();
        sendChangeMessage();
        return;
    }

    if (auto* library = sharedData->getLibrary(); library != nullptr && source == library)
    {
        // Ownership is looked up only for a real asset id and only while it is not yet marked, so
        // a library change can grant it here but not withdraw it.
        if (const int id = getAssetId(); id >= 1)
        {
            auto asset = getMetaTree().getChildWithName ("asset");

            if (asset.isValid() && ! (bool) asset.getProperty ("owned", false))
                asset.setProperty ("owned", library->isClipOwned (id), nullptr);
        }

        return;
    }

    // The cast turns the chain into its broadcaster base so that the two pointers compare as the
    // same object.
    if (auto* chain = findEffectsHost(); chain != nullptr && source == static_cast<juce::ChangeBroadcaster*> (chain))
        sendChangeMessage();
}

//==============================================================================
bool SamplePlayer::isPresetOwned()
{
    // Judged by the clip's file alone, not by the "owned" property that setPresetOwned writes. A
    // deck without a file therefore counts as owned.
    return ! isPreview (clip->getFile());
}

void SamplePlayer::setPresetOwned (bool owned)
{
    if (auto meta = getMetaTree(); meta.isValid())
        meta.setProperty ("owned", owned, nullptr);

    checkOwnership();
}

void SamplePlayer::checkOwnership()
{
    if (! isLoaded())
        return;

    auto meta = getMetaTree();

    if (! meta.isValid())
        return;

    // Creates the asset child if the tree has none, so even a mere check can add an empty node to
    // the metadata.
    const auto asset = meta.getOrCreateChildWithName ("asset", nullptr);

    // Ownership only steers which link is asked for: the store decides what it serves.
    if (isPreview (clip->getFile()) && LibraryManager::isPresetOwned (meta, sharedData->getUserId()))
        if (const int id = (int) asset.getProperty ("id", -1); id != -1)
            apiAdaptor.downloadAudio (id, {}, true);
}

void SamplePlayer::refreshAssetMeta (bool synchronous)
{
    auto meta = getMetaTree();

    if (! meta.isValid())
        return;

    const auto asset = meta.getOrCreateChildWithName ("asset", nullptr);

    // An asset id is the preferred key; without one the clip is looked up by its file name. Only
    // the lookup by id honours the synchronous flag.
    if (asset.hasProperty ("id"))
        apiAdaptor.getClipInfo ((int) asset.getProperty ("id"), synchronous, isPresetOwned());
    else if (const auto file = clip->getFile(); file.getFullPathName().isNotEmpty())
        apiAdaptor.getClipInfoForFilename (file.getFileName(), false, {});
}

void SamplePlayer::uploadAssets (bool)
{
    auto meta = getMetaTree();
    const auto file = clip->getFile();

    if (! meta.isValid() || ! file.existsAsFile())
        return;

    const auto asset = meta.getOrCreateChildWithName ("asset", nullptr);

    // A clip that already has an asset id is not uploaded again.
    if (asset.hasProperty ("id"))
        return;

    auto pack = asset.getProperty ("pack").toString();

    if (pack.isEmpty())
        pack = meta.getProperty ("pack", "User").toString();

    // Catches a pack property that exists but is empty, for which the "User" default above does
    // not apply.
    if (pack.isEmpty())
        pack = "User";

    // The upload waits for the service on a thread of its own, with a client of its own (its
    // answer is not used here). The user is read here, on the message thread: the thread reads
    // no shared tree.
    const int userId = sharedData->getUserId();

    if (userId == -1)
        return;

    // Everything is captured by value and the deck itself is not, so the upload can go on after
    // the deck is gone.
    DetachedTask::launch ([file, pack, userId]
    {
        API_Adaptor uploader;
        uploader.uploadAudioForUser (userId, file, pack);
    });
}

void SamplePlayer::API_InfoFinished (API_Adaptor::Response response)
{
    // toString (false) leaves out the query parameters, so the answer is matched by endpoint
    // whatever was asked. Answers from other endpoints are ignored.
    if (response.url.toString (false) == API_Adaptor::getEndpoint ("audioclip/get_audio_info/").toString (false))
        addAssetMetaData (response.tree);
}

void SamplePlayer::API_DownloadFinished (API_Adaptor::Response response)
{
    if (! response.url.toString (false).startsWith ("file"))
        return;

    // For a file URL the body is taken as the path of the downloaded file, not as its contents.
    const juce::File file (response.body);

    if (! file.existsAsFile())
        return; // a failed download leaves no file

    // The extension decides the route: a preset is loaded by its bare name, audio goes through
    // loadAudio like a file picked by hand, and other types are ignored.
    if (file.hasFileExtension (".fx"))
        loadPreset (file.getFileNameWithoutExtension());
    else if (file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg"))
        loadAudio (file);
}
