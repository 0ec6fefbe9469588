// Presets and store metadata of a processor: the ".fx" files, the current preset's record and the
// answers of the processor's own web client. This is what the framework needs of them; the
// preset library completes the store side (packs, merges, downloads, ownership rules).

#include "InternalPlugin.h"
#include "ScopedMessageManagerLock.h"

#include "globals.h"

namespace
{
    /** A preset file larger than this is not one. */
    constexpr juce::int64 maxPresetFileBytes = 64 * 1024 * 1024;

    constexpr int workerStopBeforePresetMs = 5000;

    /** The name of the last preset whose download was asked for, shared by every processor. */
    struct DownloadAttempt
    {
        juce::CriticalSection lock;
        juce::String name;
    };

    DownloadAttempt& getLastDownloadAttempt()
    {
        static DownloadAttempt attempt;
        return attempt;
    }

    /** Every ".fx" file below folder, in the order the search finds them. */
    juce::Array<juce::File> findPresetFiles (const juce::File& folder)
    {
        juce::Array<juce::File> found;

        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
                if (entry.getFile().getFileExtension().equalsIgnoreCase (".fx"))
                    found.add (entry.getFile());

        return found;
    }
} // namespace

//==============================================================================
juce::String InternalPlugin::getCurrentPresetName()
{
    for (const auto* key : { "name", "preset_name", "presetName" })
    {
        const auto text = metaTree.getProperty (key).toString();

        if (text.isNotEmpty())
            return text;
    }

    return {};
}

juce::File InternalPlugin::getFileForPreset (const juce::String& name)
{
    // Names are compared as text, never as wildcard patterns: they may come from outside.
    juce::File newest;

    for (const auto& file : findPresetFiles (presetDir().getChildFile (getName())))
        if (file.getFileNameWithoutExtension().equalsIgnoreCase (name)
            && (newest == juce::File() || file.getLastModificationTime() > newest.getLastModificationTime()))
            newest = file;

    return newest;
}

void InternalPlugin::loadPreset (juce::String name, bool)
{
    if (name.isEmpty() || name == getCurrentPresetName())
        return;

    const auto file = getFileForPreset (name);

    if (! file.existsAsFile())
    {
        pendingPresetName = name;
        downloadPreset (name);
        return;
    }

    juce::MemoryBlock bytes;

    if (file.getSize() > maxPresetFileBytes || ! file.loadFileAsData (bytes))
        return;

    const auto xml = parseBoundedXml (static_cast<const char*> (bytes.getData()), bytes.getSize());

    if (xml == nullptr || xml->getNumAttributes() == 0)
        return;

    auto preset = juce::ValueTree::fromXml (*xml);
    juce::MemoryBlock state;
    state.loadFromHexString (preset.getProperty ("state").toString());

    // The current preset changes only once the file is known to hold a state.
    if (state.getSize() == 0)
        return;

    // The trees are replaced only once no job works on them.
    if (! loadSaveThread->stop (workerStopBeforePresetMs))
        return;

    pendingPresetName.clear();
    metaTree = juce::ValueTree ("meta");
    metaTree.setProperty ("name", name, nullptr);
    stateTree = juce::ValueTree ("state");

    setStateFromData (state.getData(), (int) state.getSize(), false);

    preset.removeProperty ("state", nullptr);
    updateMetadata (preset);

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

void InternalPlugin::saveCurrentPreset()
{
    if (isLoading())
        return;

    // Asked again once the lock is held: a job that started in between cannot be half-way now
    // (it waits for the save instead).
    if (! waitForRunningApply())
        return;

    const juce::ScopedLock sl (workerLock);
    workerLock.exit(); // the hold the wait took; sl keeps it

    if (isLoading())
        return;

    metaTree.setProperty ("product_name", getName(), nullptr);
    metaTree.setProperty ("product_version", "8.30", nullptr);

    juce::MemoryBlock state;
    getStateInformation (state);
    const auto hex = juce::String::toHexString (state.getData(), (int) state.getSize(), 1);

    juce::ValueTree preset ("Preset");
    preset.appendChild (metaTree.getOrCreateChildWithName ("asset", nullptr).createCopy(), nullptr);
    preset.copyPropertiesFrom (metaTree, nullptr);

    if (hex.isEmpty())
        return;

    preset.setProperty ("state", hex, nullptr);

    auto name = preset.getProperty ("name").toString();

    if (name.isEmpty())
        name = preset.getProperty ("preset_name").toString();

    if (name.isEmpty())
        return;

    preset.setProperty ("preset_name", name, nullptr);

    juce::String pack ("User");

    if (sharedData->isUserAdmin())
    {
        pack = preset.getProperty ("pack").toString();

        if (pack.isEmpty()) // an empty pack would leave the file loose in the plug-in folder
            pack = "Core";
    }

    const auto target = presetDir().getChildFile (getName())
                                   .getChildFile (juce::File::createLegalFileName (pack))
                                   .getChildFile (juce::File::createLegalFileName (name) + ".fx");

    if (! target.getParentDirectory().createDirectory())
        return;

    if (auto xml = preset.createXml(); xml != nullptr && xml->writeTo (target))
        target.setLastModificationTime (juce::Time::getCurrentTime());

    sendChangeMessage();
}

void InternalPlugin::downloadPreset (const juce::String& name)
{
    {
        auto& last = getLastDownloadAttempt();
        const juce::ScopedLock sl (last.lock);

        if (name == last.name)
            return;

        last.name = name;
    }

    const auto file = presetDir().getChildFile (getName()).getChildFile (juce::File::createLegalFileName (name) + ".fx");
    apiAdaptor.addRequest (API_Adaptor::getEndpoint ("presets/download_preset/")
                               .withParameter ("preset_name", name)
                               .withParameter ("product_name", getName()),
                           API_Adaptor::RequestType::fileDownload, file);
}

void InternalPlugin::refreshPresetsTree (bool)
{
    for (const auto& file : findPresetFiles (presetDir().getChildFile (getName())))
    {
        const auto name = file.getFileNameWithoutExtension();

        if (name.isNotEmpty() && ! presetNames.contains (name, true))
            presetNames.add (name);
    }

    presetNames.sort (true);
    sendChangeMessage();
}

//==============================================================================
void InternalPlugin::updateMetadata (juce::ValueTree tree)
{
    // Never waits for a running job: a merge that finds the lock taken is dropped.
    const juce::ScopedTryLock tl (workerLock);

    if (! tl.isLocked() || ! tree.isValid() || ! metaTree.isValid())
        return;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);

        if (key.toString().equalsIgnoreCase ("state") || key.toString().equalsIgnoreCase ("dirty"))
            continue;

        metaTree.setProperty (key, tree.getProperty (key), nullptr);
    }
}

void InternalPlugin::addAssetMetaData (juce::ValueTree asset)
{
    if (! asset.isValid() || ! metaTree.isValid())
        return;

    auto target = metaTree.getOrCreateChildWithName ("asset", nullptr);

    // A record of another clip replaces the one held; the same clip (or none yet) is merged.
    if (target.hasProperty ("id") && asset.hasProperty ("id") && target.getProperty ("id") != asset.getProperty ("id"))
        target.removeAllProperties (nullptr);

    for (int i = 0; i < asset.getNumProperties(); ++i)
        target.setProperty (asset.getPropertyName (i), asset.getProperty (asset.getPropertyName (i)), nullptr);
}

void InternalPlugin::refreshPresetMeta (bool synchronous)
{
    if (! isTopLevel || ! metaTree.isValid())
        return;

    auto name = metaTree.getProperty ("name").toString();

    if (name.isEmpty())
        name = metaTree.getProperty ("preset_name").toString();

    if (name.isEmpty())
        return;

    auto url = API_Adaptor::getEndpoint ("presets/get_preset/")
                   .withParameter ("preset_name", name)
                   .withParameter ("product_name", getName());

    const auto email = sharedData->getEmail();

    if (email.isNotEmpty() && email != MySharedData::loggedOutEmail)
        url = url.withParameter ("user_email", email);

    apiAdaptor.makeAPICall (url, synchronous);
}

void InternalPlugin::clearMetaAndState()
{
    // The trees are the message thread's: a worker replaces them while it is held off.
    const ScopedMessageManagerLock mml;
    metaTree = juce::ValueTree ("meta");
    stateTree = juce::ValueTree ("state");
}

void InternalPlugin::APIAdaptorFinished()
{
    if (apiAdaptor.getResponses().size() >= 10)
        apiAdaptor.removeOldResponses();

    const auto answers = apiAdaptor.getResponses();
    const auto userInfo = API_Adaptor::getEndpoint ("registration/get_user_info/").toString (false);

    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        const auto address = answer.url.toString (false);

        if (answer.tree.hasProperty ("error_message"))
        {
            apiAdaptor.removeResponse (answer);
        }
        else if (address == userInfo)
        {
            if (answer.tree.hasProperty ("email"))
                sharedData->update_ZS_UserData (answer.tree);

            apiAdaptor.removeResponse (answer);
        }
        else if (address.startsWith ("file"))
        {
            API_DownloadFinished (answer);
            apiAdaptor.removeResponse (answer);
        }
    }
}
