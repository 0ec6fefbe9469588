// The ".fx" preset files of a processor and its preset list: writing, finding, loading and
// importing presets, and the list the selector and preset stepping walk.

#include "InternalPlugin.h"
#include "SafeFileWriter.h"
#include "ScopedMessageManagerLock.h"

#include "content/libraryManager.h"
#include "globals.h"
#include "ui/DisplayWindow.h"

#include <algorithm>

namespace
{
    /** A preset file larger than this is not one. */
    constexpr juce::int64 maxPresetFileBytes = 64 * 1024 * 1024;

    constexpr int workerStopBeforePresetMs = 5000;

    /** The name of the last preset whose download is on its way, shared by every processor (the
        maintenance tools ask from their own threads); cleared when it ends. */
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

    /** A save's temporary file (one killed mid-write leaves it behind) is never a preset. */
    bool isPresetFile (const juce::File& file)
    {
        return file.getFileExtension().equalsIgnoreCase (".fx") && file.existsAsFile()
            && ! SafeFileWriter::isTemporaryFile (file);
    }

    /** A name that may stand as one piece of a path: not empty, not "." or "..", and nothing a
        file name may not hold (separators, wildcards, control characters). */
    bool isLegalPathPiece (const juce::String& piece)
    {
        return piece.isNotEmpty() && piece != "." && piece != ".."
            && piece == SafeFileWriter::legalFileName (piece, {})
            && ! piece.containsAnyOf ("/\\*?") && piece.trim() == piece;
    }

    /** The file name (without ".fx") that holds the preset called name: the name without the
        characters a file name may not hold, within the file system's bytes, as the writer and
        the store's download name it. */
    juce::String presetFileStem (const juce::String& name)
    {
        return SafeFileWriter::legalFileName (name, ".fx").dropLastCharacters (3);
    }

    /** Whether a file named fileStem holds the preset called name: named as this version names
        it, or as older ones did (cut at 128 characters). */
    bool isFileStemOf (const juce::String& fileStem, const juce::String& name)
    {
        return fileStem.equalsIgnoreCase (presetFileStem (name))
            || fileStem.equalsIgnoreCase (juce::File::createLegalFileName (name + ".fx").dropLastCharacters (3));
    }

    /** Hex digits in pairs, in either case, between separators that are neither letters nor
        digits: what the state's writer gives and its reader reads unchanged. */
    bool isHexText (const juce::String& text)
    {
        int digits = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (juce::CharacterFunctions::getHexDigitValue (c) >= 0)
                ++digits;
            else if (juce::CharacterFunctions::isLetterOrDigit (c))
                return false;
        }

        return digits > 0 && digits % 2 == 0;
    }

    /** The pack folder a preset file lies in, or empty for a loose file. */
    juce::String packOfFile (const juce::File& file, const juce::File& pluginFolder)
    {
        const auto parent = file.getParentDirectory();
        return parent == pluginFolder ? juce::String() : parent.getFileName();
    }

    /** "product_version" of a record as a 32-bit float; absent reads as fallback. */
    float versionOf (const juce::ValueTree& tree, float fallback)
    {
        return tree.hasProperty ("product_version") ? (float) tree.getProperty ("product_version").toString().getDoubleValue()
                                                     : fallback;
    }
} // namespace

//==============================================================================
juce::Array<juce::File> InternalPlugin::findPresetFiles (const juce::File& folder, bool recursive)
{
    juce::Array<juce::File> found;

    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFiles))
            if (isPresetFile (entry.getFile()))
                found.add (entry.getFile());

    return found;
}

std::unique_ptr<juce::XmlElement> InternalPlugin::readPresetXml (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (file.getSize() > maxPresetFileBytes || ! file.loadFileAsData (bytes))
        return {};

    return parseBoundedXml (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

juce::File InternalPlugin::moveLooseFileIntoPack (const juce::File& pluginFolder, const juce::File& file, juce::String& pack)
{
    if (! isLegalPathPiece (pack))
        pack = "User";

    const auto target = pluginFolder.getChildFile (pack).getChildFile (file.getFileName());

    if (target.isAChildOf (pluginFolder) && target.getParentDirectory().createDirectory())
    {
        // The refresh job and the message thread may import the same download at once.
        if (SafeFileWriter::moveFile (file, target, pack != "User"))
            return target;

        if (! file.exists() && target.existsAsFile())
            return target;
    }

    pack = {};
    return {};
}

juce::File InternalPlugin::getPluginPresetFolder()
{
    return presetDir().getChildFile (juce::File::createLegalFileName (getName()));
}

juce::File InternalPlugin::getPackFolder (const juce::String& pack)
{
    if (! isLegalPathPiece (pack))
        return {};

    const auto folder = getPluginPresetFolder();
    const auto packFolder = folder.getChildFile (pack);
    return packFolder.isAChildOf (folder) ? packFolder : juce::File();
}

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

int InternalPlugin::getCurrentPresetIndex()
{
    const auto current = getCurrentPresetName();

    if (const int found = presetNames.indexOf (current, true); found >= 0 || current.isEmpty())
        return found;

    for (int i = 0; i < presetNames.size(); ++i)
        if (isFileStemOf (presetNames[i], current))
            return i;

    return -1;
}

juce::File InternalPlugin::getFileForPreset (const juce::String& name, const juce::String& pack)
{
    if (name.isEmpty())
        return {};

    // Names are compared as text, never as wildcard patterns: they may come from outside.
    const auto folder = getPluginPresetFolder();
    juce::File newest, inPack, loose;

    for (const auto& file : findPresetFiles (folder))
    {
        // A file carries the name as written, or (as written by others) the name itself.
        if (const auto fileStem = file.getFileNameWithoutExtension();
            ! isFileStemOf (fileStem, name) && ! fileStem.equalsIgnoreCase (name))
            continue;

        const auto filePack = packOfFile (file, folder);
        const auto newer = [&file] (const juce::File& held)
        {
            return held == juce::File() || file.getLastModificationTime() > held.getLastModificationTime();
        };

        if (newer (newest))
            newest = file;

        if (pack.isNotEmpty() && filePack.equalsIgnoreCase (pack) && newer (inPack))
            inPack = file;

        if (filePack.isEmpty() && newer (loose))
            loose = file;
    }

    if (pack.isEmpty())
        return newest;

    return inPack != juce::File() ? inPack : loose;
}

void InternalPlugin::setPresetFileAside (const juce::File& file, const juce::String& why)
{
    if (! file.isAChildOf (getPluginPresetFolder()))
        return;

    auto aside = file.getSiblingFile (file.getFileName() + ".broken");

    if (aside.exists())
        aside = aside.getNonexistentSibling (false);

    if (SafeFileWriter::moveFile (file, aside, false))
        displayMessageWindow ("The preset \"" + file.getFileNameWithoutExtension() + "\" " + why
                              + ". It was set aside as \"" + aside.getFileName() + "\".");
}

void InternalPlugin::loadPreset (juce::String name, bool, const juce::String& pack)
{
    if (name.isEmpty() || name == pendingPresetName)
        return;

    if (name == getCurrentPresetName()
        && (pack.isEmpty() || pack.equalsIgnoreCase (metaTree.getProperty ("pack").toString())))
        return;

    const auto folder = getPluginPresetFolder();
    const auto file = getFileForPreset (name, pack);

    // A file still being written by a download is read once it has arrived; that includes the
    // loose copy a download of this name is writing, which must not be asked for a second time.
    const auto downloadTarget = folder.getChildFile (presetFileStem (name) + ".fx");

    if ((file != juce::File() && apiAdaptor.isDownloading (file)) || apiAdaptor.isDownloading (downloadTarget))
    {
        pendingPresetName = name;
        pendingPresetPack = pack;
        return;
    }

    if (! file.existsAsFile())
    {
        // Pending only while a request is on its way (a failed download clears it again).
        if (downloadPreset (name))
        {
            pendingPresetName = name;
            pendingPresetPack = pack;
        }

        return;
    }

    juce::MemoryBlock bytes;

    if (file.getSize() > maxPresetFileBytes || ! file.loadFileAsData (bytes))
    {
        setPresetFileAside (file, "could not be read");
        return;
    }

    const auto xml = parseBoundedXml (static_cast<const char*> (bytes.getData()), bytes.getSize());

    if (xml == nullptr || xml->getNumAttributes() == 0)
    {
        setPresetFileAside (file, "could not be read");
        return;
    }

    auto preset = juce::ValueTree::fromXml (*xml);
    const auto hex = preset.getProperty ("state").toString();
    juce::MemoryBlock state;
    state.loadFromHexString (hex);

    // The current preset changes only once the file is known to hold a state.
    if (state.getSize() == 0)
    {
        setPresetFileAside (file, "holds no settings; the current preset stays loaded");
        return;
    }

    // JUCE's hex reader takes any letter as a digit: text that is not hex, or bytes that hold
    // no readable tree, make a damaged file as well.
    if (! isHexText (hex) || ! readStateBlock (state.getData(), (int) state.getSize()).isValid())
    {
        setPresetFileAside (file, "holds damaged settings; the current preset stays loaded");
        return;
    }

    // The trees are replaced only once no job works on them.
    if (! loadSaveThread->stop (workerStopBeforePresetMs))
        return;

    // A name holding characters a file name may not hold ("Deep House #2") is the file's own
    // "name"; the file is named without them.
    auto presetName = file.getFileNameWithoutExtension();

    if (const auto named = preset.getProperty ("name").toString(); named != presetName && isFileStemOf (presetName, named))
        presetName = named;

    const auto filePack = packOfFile (file, folder);

    pendingPresetName.clear();
    pendingPresetPack.clear();

    // This processor's own copy of the list record.
    auto record = getMetaForPreset (presetName, filePack);
    metaTree = record.createCopy();
    metaTree.setProperty ("name", presetName, nullptr);
    stateTree = juce::ValueTree ("state");

    // An old file (or one without a version) asks the store for its record.
    const float fileVersion = versionOf (preset, -1.0f);

    if (fileVersion == -1.0f || (double) fileVersion + 0.1 < (double) 8.3f)
        refreshPresetMeta (false);

    // The store holds a newer copy: it is fetched, and this one loads meanwhile. A user's own
    // preset is never replaced by a store copy.
    const float listVersion = versionOf (record, 0.0f);

    if (listVersion > fileVersion && listVersion != 0.0f && filePack != "User")
        downloadPreset (presetName);

    setStateFromData (state.getData(), (int) state.getSize(), false);

    preset.removeProperty ("state", nullptr);
    preset.setProperty ("name", presetName, nullptr);
    adoptMetadata (preset);

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

juce::File InternalPlugin::saveCurrentPreset()
{
    if (isLoading())
        return {};

    // Asked again once the lock is held: a job that started in between cannot be half-way now
    // (it waits for the save instead).
    if (! waitForRunningApply())
        return {};

    const juce::ScopedLock sl (workerLock);
    workerLock.exit(); // the hold the wait took; sl keeps it

    if (isLoading())
        return {};

    metaTree.setProperty ("product_name", getName(), nullptr);
    metaTree.setProperty ("product_version", "8.30", nullptr);

    juce::MemoryBlock state;
    getStateInformation (state);
    const auto hex = juce::String::toHexString (state.getData(), (int) state.getSize(), 1);

    juce::ValueTree preset ("Preset");
    preset.appendChild (metaTree.getOrCreateChildWithName ("asset", nullptr).createCopy(), nullptr);
    preset.copyPropertiesFrom (metaTree, nullptr);

    if (hex.isEmpty())
        return {};

    preset.setProperty ("state", hex, nullptr);

    auto name = preset.getProperty ("name").toString();

    if (name.isEmpty())
        name = preset.getProperty ("preset_name").toString();

    name = presetFileStem (name);

    if (! isLegalPathPiece (name))
        return {};

    preset.setProperty ("preset_name", name, nullptr);

    juce::String pack ("User");

    if (sharedData->isUserAdmin())
    {
        pack = SafeFileWriter::legalFileName (preset.getProperty ("pack").toString(), {});

        if (pack.isEmpty()) // an empty pack would leave the file loose in the plug-in folder
            pack = "Core";
    }

    const auto packFolder = getPackFolder (pack);

    if (packFolder == juce::File())
        return {};

    const auto target = packFolder.getChildFile (name + ".fx");

    if (! target.isAChildOf (getPluginPresetFolder()) || ! packFolder.createDirectory())
        return {};

    const auto xml = preset.createXml();

    if (xml == nullptr)
        return {};

    // The old file stays until the new one is known to be whole (a full disk, a size limit).
    juce::MemoryOutputStream text;
    xml->writeTo (text);

    if (! SafeFileWriter::replaceWithData (target, text.getData(), text.getDataSize()))
        return {};

    target.setLastModificationTime (juce::Time::getCurrentTime());
    sendChangeMessage();
    return target;
}

bool InternalPlugin::downloadPreset (const juce::String& name)
{
    const auto stem = presetFileStem (name);
    const auto file = getPluginPresetFolder().getChildFile (stem + ".fx");

    if (name.isEmpty())
        return false;

    if (! isLegalPathPiece (stem) || ! file.isAChildOf (getPluginPresetFolder()))
    {
        displayMessageWindow ("The preset \"" + name + "\" has no name a file can take and cannot be downloaded");
        return false;
    }

    auto& last = getLastDownloadAttempt();
    const juce::ScopedLock sl (last.lock);

    if (name == last.name) // still on its way (presetDownloadEnded clears it)
        return true;

    // The client places the file as a loose preset of this plug-in and answers when it is done;
    // a name it finds no place for is not asked for, and nothing waits for it.
    if (! apiAdaptor.downloadPreset (name, this))
        return false;

    last.name = name;
    return true;
}

void InternalPlugin::presetDownloadEnded (const juce::String& fileName, bool arrived)
{
    {
        // Ended either way: a failed download, or one whose file goes later, is asked for again.
        auto& last = getLastDownloadAttempt();
        const juce::ScopedLock sl (last.lock);

        if (last.name.isNotEmpty() && presetFileStem (last.name) == fileName)
            last.name.clear();
    }

    if (arrived)
        refreshPresetFromFile (fileName);

    if (pendingPresetName.isEmpty() || presetFileStem (pendingPresetName) != fileName)
        return;

    const auto name = pendingPresetName;
    const auto pack = pendingPresetPack;
    pendingPresetName.clear();
    pendingPresetPack.clear();

    if (arrived && getFileForPreset (name).existsAsFile())
        loadPreset (name, false, pack);
}

void InternalPlugin::addPreset (juce::File file)
{
    const auto folder = getPluginPresetFolder();

    if (! file.isAChildOf (folder) || ! file.existsAsFile())
        return;

    const auto xml = readPresetXml (file);

    if (xml == nullptr)
    {
        if (! file.existsAsFile()) // the refresh job has just imported it
            return;

        const auto stale = presetsTree.getChildWithProperty ("name", file.getFileNameWithoutExtension());

        if (stale.isValid())
            presetsTree.removeChild (stale, nullptr);

        setPresetFileAside (file, "could not be read");
        return;
    }

    if (xml->getNumAttributes() == 0)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid() || tree.getNumProperties() == 0)
    {
        setPresetFileAside (file, "could not be read");
        return;
    }

    auto name = tree.getProperty ("name").toString();

    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    auto pack = packOfFile (file, folder);

    if (pack.isEmpty())
    {
        // A loose file (a fresh download) moves into its pack, never over a user's own preset.
        pack = tree.getProperty ("pack", "User").toString();

        if (const auto moved = moveLooseFileIntoPack (folder, file, pack); moved != juce::File())
            file = moved;
    }

    auto node = getMetaForPreset (name, pack);

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto key = tree.getPropertyName (i); key.toString() != "state")
            node.setProperty (key, tree.getProperty (key), nullptr);

    for (const auto& child : tree)
    {
        node.removeChild (node.getChildWithName (child.getType()), nullptr);
        node.appendChild (child.createCopy(), nullptr);
    }

    refreshPresetsTree (false);
}

void InternalPlugin::refreshPresetFromFile (const juce::String& name)
{
    if (const auto file = getFileForPreset (name); file.existsAsFile())
    {
        addPreset (file);
        sendChangeMessage();
    }
}

void InternalPlugin::refreshPresetsTree (bool withoutWorker)
{
    if (! withoutWorker && presetSearcher != nullptr && juce::Thread::getCurrentThread() != presetSearcher.get())
        presetSearcher->requestRefresh (getName(), isTopLevel);

    if (auto* library = sharedData->getLibrary())
        presetsTree = library->getPresetsListFor (getName());

    const auto root = presetDir();

    if (root.exists() && ! root.isDirectory())
        root.deleteFile();

    root.createDirectory();

    // Rebuilt each time: a preset whose file has gone is no longer stepped onto. Sorted first,
    // so that names equal but for case lie side by side and the first found of them stays.
    juce::StringArray found;

    for (const auto& file : findPresetFiles (getPluginPresetFolder()))
        if (const auto name = file.getFileNameWithoutExtension(); name.isNotEmpty())
            found.add (name);

    std::stable_sort (found.begin(), found.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });

    juce::StringArray names;

    for (const auto& name : found)
        if (names.isEmpty() || ! names[names.size() - 1].equalsIgnoreCase (name))
            names.add (name);

    presetNames = names;
    sendChangeMessage();
}

juce::ValueTree InternalPlugin::getMetaForPreset (juce::String name, const juce::String& pack)
{
    if (const auto current = getCurrentPresetName(); name.equalsIgnoreCase (current))
        name = current;

    for (const auto& child : presetsTree)
        if (child.getProperty ("name").toString() == name
            && (pack.isEmpty() || child.getProperty ("pack").toString().equalsIgnoreCase (pack)))
            return child;

    juce::ValueTree record ("Preset");
    record.setProperty ("name", name, nullptr);

    if (pack.isNotEmpty())
        record.setProperty ("pack", pack, nullptr);

    presetsTree.appendChild (record, nullptr);
    return record;
}

juce::StringArray InternalPlugin::getPresetsInPack (const juce::String& pack)
{
    const auto folder = pack.isEmpty() ? getPluginPresetFolder() : getPackFolder (pack);
    juce::StringArray names;

    for (const auto& file : findPresetFiles (folder, false))
        names.add (file.getFileNameWithoutExtension());

    names.sortNatural();
    return names;
}

void InternalPlugin::clearMetaAndState()
{
    // The trees are the message thread's: a worker replaces them while it is held off.
    const ScopedMessageManagerLock mml;
    metaTree = juce::ValueTree ("meta");
    stateTree = juce::ValueTree ("state");
}
