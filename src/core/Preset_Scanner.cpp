/*
 * Runs one maintenance job per object on a background thread: refreshing presets, loading whole
 * packs, or exporting presets into staging folders and zips. The job calls the processor object
 * only through closures handed to the message thread, and their results come back in state that
 * both sides own, so it outlives whichever side lets go first. Loads and saves go on after the
 * call that starts them, so the job polls the processor until it is idle before taking the next
 * step. Destroying the object asks the thread to exit and waits for it.
 */
#include "Preset_Scanner.h"

#include "InternalPlugin.h"
#include "MessageThreadCall.h"
#include "SafeFileWriter.h"
#include "globals.h"

#include "content/libraryManager.h"
#include "ui/DisplayWindow.h"

namespace
{
    // Menu ids 7 to 11 stand for modes 0 to 4, the cases run() switches on, so the range and the
    // switch must change together.
    constexpr int firstMenuItem = 7;
    constexpr int lastMenuItem = 11;

    /** How long one processor operation handed to the message thread, or the store's answers
        to a refresh, may take. */
    constexpr int processorCallWaitMs = 30000;

    // refreshAll() skips entries with this product version or a higher one.
    constexpr float firstNewVersion = 8.0f;

    /** The plug-in's staging folder name: its name with "_" for each space. */
    juce::String stagingName (const juce::String& pluginName)
    {
        // exportPreset() stages into this folder and exportAllPacks() zips what lies in it, so
        // both must get the name from here.
        return juce::File::createLegalFileName (pluginName.replaceCharacter (' ', '_'));
    }
} // namespace

//==============================================================================
Preset_Scanner::Preset_Scanner (InternalPlugin& p, int jobMode)
    : juce::Thread ("ZS Content RESCANNER"),
      mode (jobMode),
      processor (&p),
      logFile (getLogFile()),
      packInstallerFolder (getPackInstallerFolder())
{
    // Each job starts with an empty log. The thread starts last, because run() may use the members
    // at once.
    logFile.deleteFile();
    logFile.create();
    startThread (juce::Thread::Priority::background);
}

Preset_Scanner::~Preset_Scanner()
{
    // The request must be set before the wake-up, so that the woken thread finds it and pause()
    // gives false. The wait that follows is needed because the thread still uses this object's
    // members.
    signalThreadShouldExit();
    notify(); // a pause between checks ends at once

    // Every wait of the job is bounded and checks the exit request; it is never killed.
    while (! waitForThreadToExit (1000)) {}
}

// A result of 9 gives mode 2. A dismissed menu (0) and other results outside the range give -1,
// for which run() has no case.
int Preset_Scanner::modeFor (int menuResult)
{
    return menuResult >= firstMenuItem && menuResult <= lastMenuItem ? menuResult - firstMenuItem : -1;
}

juce::File Preset_Scanner::getLogFile()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("broken clip list.txt");
}

juce::File Preset_Scanner::getPackInstallerFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers");
}

//==============================================================================
bool Preset_Scanner::onProcessor (std::function<void (InternalPlugin&)> f)
{
    return MessageThreadCall::runWith (*this, processor, std::move (f), processorCallWaitMs, sleepMs);
}

bool Preset_Scanner::pause()
{
    // wait() gives true when it is woken by notify(), so a wake-up ends the polling just as an
    // exit request does. True from here means that the full sleepMs went by.
    return ! wait (sleepMs) && ! threadShouldExit();
}

// When the call fails the flag keeps its initial false, so false alone does not mean idle: the
// caller has to look at `gone` too.
bool Preset_Scanner::isProcessorBusy (bool withDownloads, bool& gone)
{
    const auto busy = std::make_shared<std::atomic<bool>> (false);
    gone = ! onProcessor ([busy, withDownloads] (InternalPlugin& p)
    {
        *busy = p.isLoading() || p.isSaving() || (withDownloads && p.apiAdaptor.isDownloading ({}));
    });

    return *busy;
}

// Pauses before the first check, which gives work that was just handed over time to begin. A
// failed call ends the loop as well, since it reports not busy, and is told apart by `gone`.
bool Preset_Scanner::waitWhileBusy()
{
    bool gone = false;

    do
    {
        if (! pause())
            return false;
    }
    while (isProcessorBusy (false, gone));

    return ! gone;
}

//==============================================================================
void Preset_Scanner::run()
{
    // Asked again here, on the message thread: the menu may have been open for a while.
    const auto admin = std::make_shared<std::atomic<bool>> (false);
    auto* shared = &sharedData.get();

    // All modes need an admin; a call that fails counts as a no.
    if (! onProcessor ([admin, shared] (InternalPlugin&) { *admin = shared->isUserAdmin(); }) || ! *admin)
        return;

    switch (mode)
    {
        case 0: refreshCurrent(); break;
        case 1: refreshAll(); break;
        case 2: downloadAllPackPresets(); break;
        case 3:
        {
            auto name = std::make_shared<juce::String>();

            if (onProcessor ([name] (InternalPlugin& p) { *name = p.getCurrentPresetName(); }))
                exportPreset (*name);

            break;
        }
        case 4: exportAllPacks(); break;
        default: break;
    }
}

bool Preset_Scanner::refreshStoreRecords()
{
    // The requests go out from the processor's client off the message thread; this thread
    // waits for their answers to be in place.
    const auto applied = std::make_shared<juce::WaitableEvent> (true);

    // The callback owns the event too, so an answer that comes after this method has given up
    // still finds something to signal.
    if (! onProcessor ([applied] (InternalPlugin& p) { p.refreshStoreRecordsInBackground ([applied] { applied->signal(); }); }))
        return false;

    // Each wait that runs out adds sleepMs, so the loop gives up after about 30 seconds, while a
    // signal ends it at once.
    for (int waitedMs = 0; ! applied->wait (sleepMs); waitedMs += sleepMs)
        if (threadShouldExit() || processor.get() == nullptr || waitedMs >= processorCallWaitMs)
            return false;

    return true;
}

void Preset_Scanner::refreshCurrent()
{
    refreshStoreRecords();
}

// Loads each older preset, brings the store records up to date and saves it again. A preset that
// does not load is passed over, but a failed refresh of the records ends the whole job.
void Preset_Scanner::refreshAll()
{
    struct Entry
    {
        juce::String name;
        float version = 0.0f;
    };

    // Only the entries the list holds now are visited.
    auto entries = std::make_shared<std::vector<Entry>>();

    if (! onProcessor ([entries] (InternalPlugin& p)
    {
        for (auto entry : p.getPresetsTree())
        {
            auto name = entry.getProperty ("name").toString();

            if (name.isEmpty())
                name = entry.getProperty ("preset_name").toString();

            // `entry` is a handle on the shared node, not a copy, so a missing "asset" child is
            // added to the very tree that getPresetsTree() returned.
            entry.getOrCreateChildWithName ("asset", nullptr);
            // The version is read through its text, so "7.5" gives 7.5; a missing one counts as 0
            // and the preset is refreshed.
            entries->push_back ({ name, (float) entry.getProperty ("product_version", 0).toString().getDoubleValue() });
        }
    }))
        return;

    const auto count = (int) entries->size();

    // Counting from 1 lets the progress end at 100: entry 3 of 8 shows 37.5. Skipped entries count
    // too, so the figure can jump.
    for (int k = 1; k <= count; ++k)
    {
        if (threadShouldExit() || processor.get() == nullptr)
            return;

        const auto& entry = (*entries)[(size_t) k - 1];

        if (entry.version >= firstNewVersion)
            continue;

        displayMessageWindow ("REFRESH - " + entry.name + " " + juce::String ((float) k * 100.0f / (float) count, 1));
        log (":preset: " + entry.name + "\r\n");

        // A preset whose load gave up is not saved nor uploaded under another one's name.
        if (entry.name.isEmpty() || ! loadSync (entry.name))
            continue;

        if (! refreshStoreRecords())
            return;

        saveSync();
        saveSync();
    }
}

// Presets are loaded strictly one after the other: a load that succeeds returns only after the
// downloads have gone quiet, so they do not pile up. The pack "User" is left out.
void Preset_Scanner::downloadAllPackPresets()
{
    auto name = std::make_shared<juce::String>();

    if (! onProcessor ([name] (InternalPlugin& p) { *name = p.getName(); }))
        return;

    const auto answer = api.makeAPICall (API_Adaptor::getEndpoint ("presets/list_packs/").withParameter ("product", *name), true);

    for (const auto& pack : answer.tree.getChildWithName ("packs"))
    {
        if (pack.getProperty ("name").toString().equalsIgnoreCase ("User"))
            continue;

        const auto presets = pack.getChildWithName ("presets");

        // In this answer the preset names are the values of properties on "presets", unlike the
        // child nodes that exportAllPacks() adds.
        for (int i = 0; i < presets.getNumProperties(); ++i)
        {
            // The result is ignored, so one preset that fails does not stop the others; an exit
            // request is caught by the test that follows.
            loadSync (presets.getProperty (presets.getPropertyName (i)).toString());

            if (threadShouldExit())
                return;
        }
    }
}

//==============================================================================
bool Preset_Scanner::loadSync (const juce::String& name)
{
    // Goes through three stages: the load begins, loading and saving end, and the downloads stay
    // quiet for a while. A failed call or an exit request in any of them gives false.
    if (! onProcessor ([name] (InternalPlugin& p) { p.loadPreset (name); }))
        return false;

    // Begun: the processor works on it, or has switched to it (a quick load may be over before
    // the first check).
    bool begun = false;

    for (int attempt = 0; attempt < loadStartChecks && ! begun; ++attempt)
    {
        const auto switched = std::make_shared<std::atomic<bool>> (false);

        if (! onProcessor ([switched, name] (InternalPlugin& p)
        {
            *switched = p.isLoading() || p.isSaving() || p.getCurrentPresetName() == name;
        }))
            return false;

        begun = *switched;

        if (! begun && ! pause())
            return false;
    }

    // A load that did not begin within loadStartChecks checks is given up here, so a preset that
    // cannot be loaded does not hold the job for ever.
    if (! begun || ! waitWhileBusy())
        return false;

    for (int idle = 0;;)
    {
        if (! pause())
            return false;

        bool gone = false;
        const bool busy = isProcessorBusy (true, gone);

        if (gone)
            return false;

        // One idle check is not enough, since a gap between two downloads looks the same. Were
        // settledChecks 3, the first three idle checks would raise `idle` to 3 and the fourth
        // return; after a busy check the count restarts at 1, so three idle checks in a row are
        // enough.
        if (busy)
            idle = 1;
        else if (idle == settledChecks)
            return true;
        else
            ++idle;
    }
}

bool Preset_Scanner::saveSync()
{
    const auto saved = std::make_shared<juce::File>();

    // The upload must wait until saving is over, so that the file it sends is finished.
    if (! onProcessor ([saved] (InternalPlugin& p) { *saved = p.saveCurrentPreset(); }) || ! waitWhileBusy())
        return false;

    // An empty file means that nothing was saved, and then nothing is uploaded. The file to upload
    // is looked up again below, by the name current at that time.
    if (*saved == juce::File())
        return false;

    return onProcessor ([] (InternalPlugin& p)
    {
        if (const auto file = p.getFileForPreset (p.getCurrentPresetName()); file.existsAsFile())
            p.apiAdaptor.uploadPreset (p.getPresetMetaData(), file);
    });
}

//==============================================================================
void Preset_Scanner::exportPreset (const juce::String& name)
{
    struct Found
    {
        juce::File file;
        juce::String pluginName, entryPack;
        juce::ValueTree asset;
    };

    const auto found = std::make_shared<Found>();

    if (name.isEmpty()
        || ! onProcessor ([found, name] (InternalPlugin& p)
           {
               auto entry = p.getMetaForPreset (name);
               // A deep copy, so that this thread can read the asset while the message thread goes
               // on changing the original tree.
               found->asset = entry.getOrCreateChildWithName ("asset", nullptr).createCopy();
               found->entryPack = entry.getProperty ("pack", "User").toString();
               found->file = p.getFileForPreset (name);
               found->pluginName = p.getName();
           }))
        return;

    auto file = found->file;
    // The pack is the name of the folder that holds the file: "MyPack/Lead" gives "MyPack".
    // Without a file the name is empty and the export ends below.
    const auto pack = file == juce::File() ? juce::String() : file.getParentDirectory().getFileName();

    // Presets of the user, and those lying directly in the plug-in's own folder, belong to no pack
    // and are not exported.
    if (pack.isEmpty() || pack == "User" || pack == juce::File::createLegalFileName (found->pluginName))
        return;

    const auto packFolder = packInstallerFolder.getChildFile (stagingName (found->pluginName)).getChildFile (pack);
    // The path below appDir() is repeated below the pack folder. writeZip() stores paths relative
    // to that pack folder, so in the zip they are relative to appDir() again.
    const auto dest = packFolder.getChildFile (file.getRelativePathFrom (appDir()));

    // For a file outside appDir() the relative path would begin with ".." steps and lead out of
    // the pack folder, so both ends are tested.
    if (! file.isAChildOf (appDir()) || ! dest.isAChildOf (packFolder) || dest.existsAsFile())
        return;

    if (found->entryPack.isEmpty() || found->entryPack != pack)
    {
        // The preset's own "pack" is made to match its folder, and saved so.
        if (! loadSync (name))
            return;

        const auto saved = std::make_shared<bool> (false);

        if (! onProcessor ([saved, pack] (InternalPlugin& p)
        {
            auto meta = p.getPresetMetaData();

            // Asked again of the loaded preset, whose own metadata may differ from the list entry
            // tested above; it is saved only if its pack really is another one.
            if (const auto metaPack = meta.getProperty ("pack", "User").toString(); metaPack.isEmpty() || metaPack != pack)
            {
                meta.setProperty ("pack", pack, nullptr);
                *saved = p.saveCurrentPreset() != juce::File();
            }
        }))
            return;

        if (*saved && ! waitWhileBusy())
            return;

        // The path was taken before the load and the save, so the file is looked for again before
        // it is copied.
        if (! file.existsAsFile())
            return;
    }

    if (! stageCopy (file, dest))
    {
        displayMessageWindow ("EXPORT - " + dest.getFileName() + " could not be staged");
        return;
    }

    // The clip: staged when it is on disk; otherwise asked for (staged by a later export).
    const auto link = found->asset.getProperty ("download_link").toString();
    auto local = link.isNotEmpty() ? getLocalFileForDownload (juce::URL (link)) : juce::File();

    if (! local.existsAsFile())
    {
        api.downloadAudio ((int) found->asset.getProperty ("id", 0), {}, false);
        local = link.isNotEmpty() ? getLocalFileForDownload (juce::URL (link)) : juce::File();
    }

    // As with the preset, a clip outside appDir() has no place in the staged layout. Presets may
    // share a clip, so one already staged is kept.
    if (local.existsAsFile() && local.isAChildOf (appDir()))
        if (const auto assetDest = packFolder.getChildFile (local.getRelativePathFrom (appDir())); ! assetDest.existsAsFile())
            if (assetDest.getParentDirectory().createDirectory())
                local.copyFileTo (assetDest);
}

// First completes the pack list from the folders on disk, then exports the presets pack by pack,
// and zips only when all are staged. The zips are made from what the staging folder holds, so pack
// folders left there by earlier exports are zipped too.
void Preset_Scanner::exportAllPacks()
{
    auto pluginName = std::make_shared<juce::String>();
    auto packs = std::make_shared<juce::ValueTree>();
    auto* shared = &sharedData.get();

    if (! onProcessor ([pluginName, packs, shared] (InternalPlugin& p)
    {
        *pluginName = p.getName();

        // Without packs of its own the processor takes the library's list of the plug-in, which
        // is changed only under the library's lock.
        const juce::ScopedLock sl (shared->getLibrary()->libraryLock);
        *packs = p.getPacksTree();

        // This stays under the lock taken above, because the tree assigned here comes from the
        // library.
        if (packs->getNumChildren() == 0)
        {
            *packs = shared->getLibrary()->getPacksListFor (p.getName());
            p.setPacksTree (*packs);
        }

        // Each pack folder of the plug-in, with each preset once.
        for (const auto& entry : juce::RangedDirectoryIterator (presetDir().getChildFile (juce::File::createLegalFileName (p.getName())),
                                                                false, "*", juce::File::findDirectories))
        {
            const auto folder = entry.getFile();
            auto pack = packs->getOrCreateChildWithName (folder.getFileName(), nullptr);
            pack.setProperty ("name", folder.getFileName(), nullptr);
            auto presets = pack.getOrCreateChildWithName ("presets", nullptr);

            for (const auto& presetFile : InternalPlugin::findPresetFiles (folder, false))
                if (const auto presetName = presetFile.getFileNameWithoutExtension();
                    ! presets.getChildWithProperty ("name", presetName).isValid())
                    presets.appendChild (juce::ValueTree ("preset", { { "name", presetName } }), nullptr);
        }
    }))
        return;

    auto packNames = std::make_shared<juce::StringArray>();

    // The tree may be one the processor still uses, so it is read on the message thread and this
    // thread works on the copied names.
    if (! onProcessor ([packs, packNames] (InternalPlugin&)
    {
        for (const auto& pack : *packs)
            packNames->add (pack.getProperty ("name").toString());
    }))
        return;

    for (const auto& packName : *packNames)
    {
        if (packName == "User")
            continue;

        auto names = std::make_shared<juce::StringArray>();

        if (! onProcessor ([names, packName] (InternalPlugin& p) { *names = p.getPresetsInPack (packName); }))
            return;

        for (int i = 0; i < names->size(); ++i)
        {
            // Here the count starts at 0, so the figure tells what is already done: the third of
            // four presets shows 50.0%.
            displayMessageWindow ("EXPORT - " + packName + " : " + (*names)[i] + " "
                                  + juce::String ((float) i * 100.0f / (float) names->size(), 1) + "%");
            exportPreset ((*names)[i]);

            if (threadShouldExit())
                return;
        }
    }

    const auto out = packInstallerFolder.getChildFile (stagingName (*pluginName));
    out.createDirectory();

    // Only folders are visited and each zip goes beside its folder, so a zip never ends up inside
    // itself or another one.
    for (const auto& entry : juce::RangedDirectoryIterator (out, false, "*", juce::File::findDirectories))
        writeZip (entry.getFile(), out.getChildFile (entry.getFile().getFileName() + ".zip"));
}

//==============================================================================
void Preset_Scanner::log (const juce::String& line)
{
    // A FileOutputStream on an existing file writes at its end, so lines add up. Opening it anew
    // for each line leaves the earlier ones on disk if the job breaks off.
    juce::FileOutputStream out (logFile);

    if (out.openedOk())
        out.writeText (line, false, false, nullptr);
}

bool Preset_Scanner::stageCopy (const juce::File& preset, const juce::File& staged)
{
    auto xml = InternalPlugin::readPresetXml (preset);

    if (xml == nullptr || ! staged.getParentDirectory().createDirectory())
        return false;

    // Installers are shared: what the store keeps private stays on this machine.
    const auto strip = [] (juce::XmlElement& e)
    {
        // Runs from the last attribute down, since a removal shifts those after it. "state" is
        // kept even when isPrivateKey() would count it as private.
        for (int i = e.getNumAttributes(); --i >= 0;)
            if (const auto key = e.getAttributeName (i); key != "state" && API_Adaptor::isPrivateKey (key))
                e.removeAttribute (key);
    };

    strip (*xml);

    for (auto* child : xml->getChildIterator())
        strip (*child);

    // The old copy stays until the new one is known to be whole (a full disk, a size limit).
    const auto text = xml->toString();
    // `text` has to be a variable, because toRawUTF8() points into it. The byte count leaves out
    // the closing zero.
    return SafeFileWriter::replaceWithData (staged, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool Preset_Scanner::writeZip (const juce::File& folder, const juce::File& zip)
{
    // The old zip must go first: the output stream would otherwise append the new archive to it.
    if (zip.existsAsFile() && ! zip.deleteFile())
        return false;

    // Names are stored relative to the folder and with forward slashes, so "Sub\a" on Windows
    // becomes "Sub/a" and unpacks alike on every platform.
    juce::ZipFile::Builder builder;

    // Regular files only: a link would make the package refused (and could point anywhere).
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (const auto f = entry.getFile(); ! f.isSymbolicLink() && f.existsAsFile())
            builder.addFile (f, 9, f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

    juce::FileOutputStream out (zip);
    // The builder has only noted the files so far and reads them during this call, so they must
    // still be in place. False covers both a zip that cannot be opened and one that cannot be
    // written.
    return out.openedOk() && builder.writeToStream (out, nullptr);
}
