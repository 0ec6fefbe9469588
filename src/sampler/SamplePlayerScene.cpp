#include "SamplePlayer.h"

#include "content/libraryManager.h"
#include "core/CheckedAudioFormats.h"
#include "core/globals.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "SamplePlayerAdaptors.h"

#include <cmath>

// A restored scene is outside input: a session or preset file may come from anywhere. Every
// value is checked on its own, so a damaged item falls back (the current value, or the default
// for an unknown play mode) while everything else restores as saved. The clip path is loaded
// when it is absolute and names an existing, readable file that opens as audio, wherever it lies
// (a sample library on a second disk, say): reading the file a session names is the feature, and
// a path that is dropped here would be forgotten by the next save. Reading is all a restore does
// with it; deleting and uploading keep their own checks.
//
// Store work (the by-name look-up and the asset download) never runs inside the restore: it is
// handed to the message thread and queued there, once the processor has been let go. The
// look-up by name is only made for clips that came from the store (files inside the store's
// download folder): the names of the user's own files never leave the machine. A save makes no
// request at all and never uploads: an upload is an explicit user action.

namespace
{
    constexpr int maxSceneEffects = EffectsHost::maxSlots;

    juce::Identifier effectChildName (int i)            { return juce::Identifier ("effect" + juce::String (i)); }
    juce::Identifier cueProperty (int k)                { return juce::Identifier ("playPoint" + juce::String (k)); }

    /** A stored number: ints, doubles and bools, and text that is a plain decimal number (the
        older XML form stores every property as text). False for anything else or a value that
        is not finite. */
    bool readNumber (const juce::var& v, double& out)
    {
        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        {
            out = (double) v;
        }
        else if (v.isString())
        {
            const auto text = v.toString().trim();

            if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE")
                || ! (juce::CharacterFunctions::isDigit (text[0]) || text[0] == '-' || text[0] == '+' || text[0] == '.'))
                return false;

            out = text.getDoubleValue();
        }
        else
        {
            return false;
        }

        return std::isfinite (out);
    }

    /** Property `name` of node as a number, or fallback when it is missing or damaged. */
    double numberOr (const juce::ValueTree& node, const juce::Identifier& name, double fallback)
    {
        double v = 0.0;
        return node.hasProperty (name) && readNumber (node.getProperty (name), v) ? v : fallback;
    }

    /** A cue as stored: -1 (unset) or a fraction 0..1; negative values read as unset. */
    float cueFrom (double v)
    {
        return v < 0.0 ? -1.0f : (float) juce::jmin (1.0, v);
    }

    /** A file or folder name made from outside text: a legal file name without separators, "..",
        or leading dots and "~"; fallback when nothing is left. */
    juce::String plainName (const juce::String& text, const juce::String& fallback)
    {
        auto name = juce::File::createLegalFileName (text.replaceCharacters ("/\\:", "___"))
                        .replace ("..", "_")
                        .trim();

        while (name.startsWithChar ('.') || name.startsWithChar ('~'))
            name = name.substring (1).trim();

        return name.isEmpty() ? fallback : name;
    }

    /** An existing file the deck can decode: the audio formats are asked to open it, so a file
        of text or a damaged header is refused whatever its name. */
    bool isAcceptableClipFile (const juce::File& f)
    {
        if (! f.existsAsFile() || ! f.hasReadAccess())
            return false;

        juce::AudioFormatManager formats;
        CheckedAudioFormats::registerBasicFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (f)) != nullptr;
    }

    /** A stored path that may name a file: normalised, and only when absolute ("/") or in the
        home folder ("~"). */
    juce::File fileFromStoredPath (const juce::var& stored)
    {
        if (! stored.isString())
            return {};

        const auto path = cleanFilePath (stored.toString());

        if (! (path.startsWithChar ('/') || path.startsWithChar ('~')))
            return {};

        return juce::File (path);
    }

    /** The first node of the tree (depth first) whose property equals value. */
    juce::ValueTree findNodeWithProp (const juce::ValueTree& tree, const juce::Identifier& property, const juce::var& value)
    {
        if (tree.hasProperty (property) && tree.getProperty (property) == value)
            return tree;

        for (const auto& child : tree)
            if (auto found = findNodeWithProp (child, property, value); found.isValid())
                return found;

        return {};
    }

    // The store asset of the preset metadata: its id, link and local file.
    int assetIdOf (const juce::ValueTree& meta)
    {
        const auto asset = meta.getChildWithName ("asset");
        double id = -1.0;
        return asset.hasProperty ("id") && readNumber (asset.getProperty ("id"), id) ? (int) id : -1;
    }

    juce::URL assetURLOf (const juce::ValueTree& meta)
    {
        const auto asset = meta.getChildWithName ("asset");

        for (auto* key : { "download_link", "audio_link", "preview_link" })
            if (const auto link = asset.getProperty (key).toString(); link.isNotEmpty())
                return juce::URL (link);

        return {};
    }

    juce::File assetFileOf (const juce::ValueTree& meta)
    {
        const auto url = assetURLOf (meta);
        return url == juce::URL() ? juce::File() : getLocalFileForDownload (url);
    }

    /** True for a file that came from the store: inside the store's download folder. */
    bool isStoreFile (const juce::File& f)
    {
        return f.isAChildOf (downloadDirectory().getChildFile ("API"));
    }
} // namespace

//==============================================================================
void SamplePlayer::saveScene (juce::ValueTree scene)
{
    auto node = scene.getOrCreateChildWithName ("samplePlayer", nullptr);
    auto& chain = getDeckEffectsHost();

    node.removeChild (node.getChildWithName ("effectsChain"), nullptr);
    juce::ValueTree chainNode ("effectsChain");
    node.appendChild (chainNode, nullptr);
    chainNode.setProperty ("numOfEffects", chain.getNumSlots(), nullptr);
    chain.saveChain (chainNode);

    // An empty slot keeps only its (empty) "linkages".
    for (int i = 0; i < chain.getNumSlots(); ++i)
    {
        if (chain.getExistingSlot (i)->getEffect().getPlugin() != nullptr)
            continue;

        auto slotNode = chainNode.getChildWithName (effectChildName (i));
        slotNode.removeAllProperties (nullptr);
        slotNode.removeAllChildren (nullptr);
        slotNode.appendChild (juce::ValueTree ("linkages"), nullptr);
    }

    auto& envelope = stretcher.envelope;

    for (auto* p : { &envelope.attack, &envelope.decay, &envelope.sustain, &envelope.release })
        p->saveScene (node);

    node.setProperty ("playMode", getPlayMode(), nullptr);

    // A recording has no file yet: it is written so that the scene can refer to it. Not while
    // it still records (the buffer is being written).
    bool holdsSamples = false;

    {
        const juce::ScopedLock sl (clip->getLock());
        holdsSamples = clip->getBuffer().getNumSamples() > 0;
    }

    if (holdsSamples && ! isRecording() && ! clip->isLoading() && clip->getFile().getFullPathName().isEmpty())
        if (const auto target = recordingTarget(); target != juce::File() && clip->saveClipToFile (target))
            savedRecording = target;

    const auto file = clip->getFile();
    const juce::String path = file.existsAsFile() ? file.getFullPathName() : juce::String();

    node.getOrCreateChildWithName ("AudioClip", nullptr).setProperty ("path", path, nullptr);
    node.setProperty ("path", path, nullptr);
    node.setProperty ("fileToLoad", path, nullptr);

    for (int k = numCues; --k >= 0;)
        node.setProperty (cueProperty (k), (double) getCue (k), nullptr);

    node.setProperty ("loopPoint1", (double) getLoopPoint (1).param->getValue(), nullptr);
    node.setProperty ("loopPoint0", (double) getLoopPoint (0).param->getValue(), nullptr);
    node.setProperty ("entranceType", entranceType, nullptr);
    node.setProperty ("soloEntranceType", soloEntranceType, nullptr);
    node.setProperty ("tempoEntranceType", tempoEntranceType, nullptr);

    // The library remembers the deck settings of its files.
    if (path.isNotEmpty())
    {
        if (auto* library = sharedData->getLibrary())
        {
            const juce::ScopedLock sl (library->libraryLock);
            auto entry = findNodeWithProp (library->libraryTree, "path", path);

            if (! entry.isValid())
                entry = findNodeWithProp (library->libraryTree, "audioFile", path);

            if (entry.isValid())
                for (int i = 0; i < node.getNumProperties(); ++i)
                    entry.setProperty (node.getPropertyName (i), node.getProperty (node.getPropertyName (i)), nullptr);
        }
    }
}

juce::File SamplePlayer::recordingTarget()
{
    const auto meta = getMetaTree();
    const auto folder = mediaDirectory().getChildFile (juce::String (sharedData->getUserId()))
                                        .getChildFile (plainName (meta.getProperty ("pack").toString(), "User"));
    auto target = folder.getChildFile (plainName (meta.getProperty ("title").toString(), "untitled") + ".wav");

    if (! target.isAChildOf (mediaDirectory()))
        return {};

    // Someone else's file is never replaced.
    if (target.exists() && target != savedRecording)
        target = target.getNonexistentSibling (false);

    return target;
}

//==============================================================================
void SamplePlayer::loadScene (juce::ValueTree scene)
{
    clip->clear();

    if (juce::Thread::currentThreadShouldExit())
        return;

    playing = false;
    playRequested = false;

    auto node = scene.getOrCreateChildWithName ("samplePlayer", nullptr);

    // The base has restored the strip from the state's root; a node of the scene's own wins,
    // but a missing one must not reset what the base restored.
    for (auto* p : { &audioNode.volume, &audioNode.pan, &audioNode.mute, &audioNode.solo })
        if (node.getChildWithName (p->getId()).hasProperty ("value"))
            p->loadScene (node);

    // The chain: numOfEffects slots (1..12) from "effect0" on; later slots are emptied.
    {
        auto chainNode = node.getOrCreateChildWithName ("effectsChain", nullptr);
        // A damaged count falls back to the slots the scene holds, so that they are kept.
        int held = 0;

        while (held < maxSceneEffects && chainNode.getChildWithName (effectChildName (held)).isValid())
            ++held;

        const double fallback = chainNode.hasProperty ("numOfEffects") ? (double) held : 1.0;
        const int n = juce::jlimit (1, maxSceneEffects, (int) juce::jlimit (-1.0e6, 1.0e6, numberOr (chainNode, "numOfEffects", fallback)));
        juce::ValueTree wanted ("effectsChain");

        for (int i = 0; i < n; ++i)
        {
            auto slotNode = chainNode.getOrCreateChildWithName (effectChildName (i), nullptr);
            auto copy = slotNode.createCopy();

            // A name of the wrong type names no effect.
            if (copy.hasProperty ("pluginName") && ! copy.getProperty ("pluginName").isString())
                copy.removeProperty ("pluginName", nullptr);

            wanted.appendChild (copy, nullptr);
        }

        if (juce::Thread::currentThreadShouldExit())
            return;

        getDeckEffectsHost().restoreChain (wanted);

        if (juce::Thread::currentThreadShouldExit())
            return;
    }

    // The envelope, with the lengths kept to their working ranges.
    auto& envelope = stretcher.envelope;

    for (auto* p : { &envelope.attack, &envelope.decay, &envelope.sustain, &envelope.release })
        p->loadScene (node);

    // Cues, last first; a damaged cue keeps its value.
    for (int k = numCues; --k >= 0;)
    {
        double v = 0.0;

        if (node.hasProperty (cueProperty (k)) && readNumber (node.getProperty (cueProperty (k)), v))
            setCue (k, cueFrom (v));
    }

    // Loop points: a missing one is 0, a damaged one keeps its value.
    for (int which : { 1, 0 })
    {
        const juce::Identifier name ("loopPoint" + juce::String (which));
        auto& point = getLoopPoint (which);
        const double v = juce::jlimit (0.0, 1.0, numberOr (node, name, node.hasProperty (name) ? (double) point.param->getValue() : 0.0));

        if ((float) v != point.param->getValue())
            point.setParamValue ((float) v);
    }

    entranceType = juce::jlimit (0, 1, (int) numberOr (node, "entranceType", entranceType));
    soloEntranceType = numberOr (node, "soloEntranceType", 0.0) != 0.0;
    tempoEntranceType = juce::jlimit (0, 1, (int) numberOr (node, "tempoEntranceType", tempoEntranceType));

    if (auto* record = params[recordParam]; record->param->getValue() != 0.0f)
        record->setParamValue (0.0f);

    // The play mode; one this deck does not know reads as the default. The mode's set-up (the
    // parameters' beat quantisation and enabling), the envelope's ranges and its phase lengths are
    // read by the message thread's notices: they are applied there, once this restore has let go
    // of the processor, so that it never waits for the message thread while holding it.
    {
        double v = getPlayMode();
        int mode = getPlayMode();

        if (node.hasProperty ("playMode"))
            mode = readNumber (node.getProperty ("playMode"), v) && v >= loopMode && v <= trackMode && v == std::floor (v)
                       ? (int) v : (int) sampleMode;

        setPlayMode (mode);
        restoredMode = mode;

        if (MessageThreadNotifier::isThisTheMessageThread())
            applyRestoredModes();
        else
            restoredModes.triggerAsyncUpdate();
    }

    // The clip file: "path" (or "fileToLoad"), else the "AudioClip" child's path.
    juce::File restored;

    if (! clip->isLoading())
    {
        restored = sceneClipFile (node);

        if (restored != juce::File())
            clip->loadFileToClip (restored); // otherwise the clip stays empty
    }

    {
        const juce::ScopedLock sl (sceneLock);
        pendingLookupName = isStoreFile (restored) ? restored.getFileName() : juce::String();
    }

    storeLookup.triggerAsyncUpdate();
    sendChangeMessage();
}

void SamplePlayer::applyRestoredModes()
{
    const int mode = restoredMode.exchange (-1);

    if (mode < 0)
        return;

    // The envelope's lengths kept to their working ranges.
    auto& envelope = stretcher.envelope;

    for (auto* p : { &envelope.decay, &envelope.attack, &envelope.release })
        if (p->getCurrentRange().start < 0.1f)
            p->setRange (0.1f, p->getCurrentRange().end);

    const auto keepRange = [] (MidiParam& p, float lo, float hi)
    {
        auto& props = p.param->unQProps;

        if (props.fullRange.start != lo || props.fullRange.end != hi)
        {
            props.fullRange.start = lo;
            props.fullRange.end = hi;
        }

        if (props.currentRange.start != lo || props.currentRange.end != hi)
            p.setRange (lo, hi);
    };

    keepRange (envelope.attack, 0.1f, 6000.0f);
    keepRange (envelope.decay, 0.1f, 6000.0f);
    keepRange (envelope.release, 1.0f, 6000.0f);

    envelope.setDecay (juce::jlimit (ADSR_Generator::minPhaseMs, ADSR_Generator::maxPhaseMs,
                                     envelope.getPhaseLengthMs (envelope.decay, envelope.decayMs)));

    setPlayMode (mode);

    if (mode == loopMode)
    {
        setLooping (true);
    }
    else
    {
        if (auto& looping = stretcher.looping; looping != nullptr && looping->param->getValue() != 0.0f)
            looping->setParamValue (0.0f);

        velocityGain = 1.0f;
        audioNode.setGainMultiplier (1.0f);
    }

    refreshMode();
    refreshState();
}

juce::File SamplePlayer::sceneClipFile (const juce::ValueTree& node)
{
    auto file = fileFromStoredPath (node.hasProperty ("path") ? node.getProperty ("path") : node.getProperty ("fileToLoad"));

    if (! isAcceptableClipFile (file))
        file = fileFromStoredPath (node.getChildWithName ("AudioClip").getProperty ("path"));

    return isAcceptableClipFile (file) ? file : juce::File();
}

void SamplePlayer::lookUpStoreAsset()
{
    juce::String name;

    {
        const juce::ScopedLock sl (sceneLock);
        std::swap (name, pendingLookupName);
    }

    if (name.isNotEmpty() && assetIdOf (getMetaTree()) == -1)
        apiAdaptor.getClipInfoForFilename (name, false, {}); // the answer is merged when it arrives

    const auto meta = getMetaTree();

    if (const auto assetFile = assetFileOf (meta); ! assetFile.existsAsFile())
        apiAdaptor.download (assetURLOf (meta));
    else if (! isLoaded())
        loadAudio (assetFile);
}

//==============================================================================
void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);

    const auto meta = getMetaTree();
    const auto asset = meta.getChildWithName ("asset");

    if (! asset.isValid() || tree != asset || assetIdOf (meta) == -1)
        return;

    if (! isLoaded() && ! isLoading())
    {
        if (const auto assetFile = assetFileOf (meta); assetFile.existsAsFile())
            loadAudio (assetFile);
        else
            apiAdaptor.download (assetURLOf (meta));
    }
}

void SamplePlayer::valueTreeRedirected (juce::ValueTree& tree)
{
    InternalPlugin::valueTreeRedirected (tree);

    if (auto meta = getMetaTree(); meta.isValid() && ! meta.getChildWithName ("asset").isValid())
        meta.appendChild (juce::ValueTree ("asset"), nullptr);
}
