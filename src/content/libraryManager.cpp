/*
 * Keeps one shared tree of samples, tracks, presets and packs, and joins the threads that feed it.
 * A reader brings in the stored files, which indexRead merges; a scanner is given the folders to
 * index; store answers reach changeListenerCallback, which files packs, marks clips owned and
 * installs downloaded packages. Lookups and merges hold libraryLock, and the nodes handed out
 * share their data with the tree. indexChanged wakes a background writer that saves copies through
 * writeIndex, and the destructor stops the workers before it saves a last time.
 */
#include "libraryManager.h"

#include "AudioScanner.h"
#include "LibraryReader.h"

#include "core/CheckedAudioFormats.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "core/PackageUnpacker.h"
#include "core/SafeFileWriter.h"
#include "core/Sha256.h"
#include "core/TreeStreamReader.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"
#include "web/API_Adaptor.h"

//==============================================================================
LibraryManager::LibraryManager()
{
    api = std::make_unique<API_Adaptor>();

    appDir().getChildFile ("Samples").getChildFile ("Downloads").createDirectory();

    // Each tree goes in at index 0, so the last one added comes first: packs, presets, samples,
    // tracks. getNodeWithProp searches in that order.
    for (auto* tree : { &tracksTree, &samplesTree, &presetsTree, &packsTree })
        libraryTree.addChild (*tree, 0, nullptr);

    nextUID = (int) samplesTree.getProperty ("UID", firstUID);

    // Once this thread runs, the stored index may be merged at any moment, so the constructor
    // touches the tree again only under libraryLock.
    reader = std::make_unique<LibraryReader> (libraryTree, this);
    reader->startThread();

    CheckedAudioFormats::registerBasicFormats (formatManager);

    readSettings();

    // Listeners are added on the message thread; the library may be built on a worker.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        api->addChangeListener (this);
    }
    else
    {
        // If the library is gone before the message thread gets to this call, the weak reference
        // reads null and nothing is registered.
        juce::WeakReference<LibraryManager> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
                                         {
                                             if (auto* library = weakThis.get())
                                                 library->api->addChangeListener (library);
                                         });
    }

    // The answer arrives in changeListenerCallback, which reads the product parameter back from
    // its address to know whose packs it lists.
    api->makeAPICall (API_Adaptor::getEndpoint ("presets/list_packs/")
                          .withParameter ("product", MySharedData::getCurrentProductName()),
                      false);

    juce::StringArray startUpScan;

    {
        const juce::ScopedLock sl (libraryLock);
        // This node is not among getIndexNames, so writeIndex does not save it and it is built
        // afresh at each start.
        auto directories = libraryTree.getOrCreateChildWithName ("directories", nullptr);
        const auto downloads = appDir().getChildFile ("Samples").getChildFile ("Downloads").getFullPathName();

        if (! directories.getChildWithProperty ("path", downloads).isValid())
            directories.appendChild (juce::ValueTree ("dir", { { "path", downloads } }), nullptr);

        startUpScan = getStartUpScanList();
    }

    writer = std::make_unique<IndexWriter> (*this);
    startScanner (startUpScan, false);
}

//==============================================================================
/** "Library Writer": saves the index a moment after it changed, so a crash of the host loses
    little; the library's destructor saves it a last time. */
class LibraryManager::IndexWriter : public juce::Thread
{
public:
    explicit IndexWriter (LibraryManager& owner) : juce::Thread ("Library Writer"), library (owner)
    {
        startThread (juce::Thread::Priority::low);
    }

    ~IndexWriter() override
    {
        // The notify is needed because run may be waiting without a time-out. It then leaves
        // without saving.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // A notify that comes during a save stays pending in the thread's event, so this wait
            // returns at once and the later change is saved too.
            wait (-1);

            // Let a burst of changes settle, but not forever.
            for (int i = 0; i < 5 && ! threadShouldExit() && wait (saveDelayMs);)
                ++i;

            // A failed save is said once; the old files stay until a save succeeds.
            if (! threadShouldExit() && library.isIndexLoaded())
            {
                // Reached only once the stored index has been merged: an earlier save would
                // replace the files with a tree that lacks their entries.
                const bool saved = library.writeIndex (false);

                if (! saved && lastSaveWorked)
                    displayMessageWindow ("The library could not be saved: is the disk full?");

                // A save that works arms the message again, so a later failure is reported anew.
                lastSaveWorked = saved;
            }
        }
    }

    // The quiet time before a save. Each further change restarts it, at most five times, so under
    // constant changes a save begins within about 10 seconds of the first.
    static constexpr int saveDelayMs = 2000;

private:
    LibraryManager& library;
    bool lastSaveWorked = true;
};

// Only wakes the writer, so it may be called with libraryLock held. Before the constructor has
// made the writer it does nothing.
void LibraryManager::indexChanged()
{
    if (writer != nullptr)
        writer->notify();
}

LibraryManager::~LibraryManager()
{
    // Both workers must have ended before the last save, or they could still change the tree while
    // it is being stored.
    stopWorker (reader.get());
    stopWorker (scanner.get());

    if (api != nullptr)
        api->removeChangeListener (this);

    // From here weak references to the library read null, so a callback still queued does not
    // reach a half-destroyed object. Resetting the writer waits for a running background save.
    masterReference.clear();
    writer.reset();
    writeIndex (true);

    scanner.reset();
    reader.reset();
}

void LibraryManager::stopWorker (juce::Thread* worker)
{
    if (worker == nullptr)
        return;

    // Never stopThread: a thread killed while it holds libraryLock would leave it held forever.
    worker->signalThreadShouldExit();
    // There is no time limit, so a worker has to check its exit flag regularly; waitForIndex does
    // so every 100 ms.
    worker->waitForThreadToExit (-1);
}

//==============================================================================
const juce::StringArray& LibraryManager::getIndexNames()
{
    // The order matters: indexRead matches its i-th tree to the i-th name. The names also serve as
    // file names in the library folder.
    static const juce::StringArray names { "Samples", "Tracks", "Presets", "Packs" };
    return names;
}

// A missing file and one that cannot be loaded both give an invalid tree, so a caller that must
// tell them apart looks at the file itself.
juce::ValueTree LibraryManager::readTreeFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    return TreeStreamReader::read (data.getData(), data.getSize());
}

bool LibraryManager::writeTreeFile (const juce::ValueTree& tree, const juce::File& file)
{
    if (file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // The whole tree is serialised in memory first, so the existing file is not touched before its
    // complete replacement is ready.
    juce::MemoryOutputStream data;
    tree.writeToStream (data);
    return SafeFileWriter::replaceWithData (file, data.getData(), data.getDataSize());
}

void LibraryManager::readSettings()
{
    const auto file = libraryDir().getChildFile ("Settings");

    if (! file.exists())
        file.create();

    const auto settings = readTreeFile (file);

    if (! settings.isValid())
    {
        // A damaged list is set aside and written afresh; one that cannot be moved is kept.
        if (file.exists() && ! setIndexFileAside (file))
            keptFiles.add ("Settings");

        return;
    }

    const auto pathList = settings.getChildWithName ("PathList");

    for (const auto& entry : pathList)
    {
        const auto path = entry.getProperty ("path").toString();

        // A folder that does not exist now is left out of scanFolders, and so also out of the list
        // that writeIndex saves from it.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
            continue;

        bool known = false;

        for (int i = 0; i < scanFolders.getNumPaths(); ++i)
            known = known || scanFolders[i].getFullPathName().equalsIgnoreCase (path);

        if (! known)
            scanFolders.add (juce::File (path));
    }
}

bool LibraryManager::setIndexFileAside (const juce::File& file)
{
    // Also refuses a folder that bears the file's name; readSettings then puts the name in
    // keptFiles and nothing is written over it.
    if (! file.existsAsFile())
        return false;

    // An empty file has nothing to preserve and counts as set aside. The Settings file that
    // readSettings has just created therefore stays out of keptFiles and can be written.
    if (file.getSize() == 0)
        return true;

    auto aside = file.getSiblingFile (file.getFileName() + ".broken");

    // Earlier set-aside files are kept: with "Samples.broken" present, the next one becomes
    // "Samples2.broken".
    if (aside.exists())
        aside = aside.getNonexistentSibling (false);

    if (! file.moveFileTo (aside))
        return false;

    displayMessageWindow ("The library index \"" + file.getFileName() + "\" could not be read. It was set aside as \""
                          + aside.getFileName() + "\".");
    return true;
}

bool LibraryManager::writeIndex (bool withSettings)
{
    const auto folder = libraryDir();

    // A plain file in the place of the library folder would make createDirectory fail.
    if (folder.existsAsFile())
        folder.deleteFile();

    folder.createDirectory();

    // Copies taken under the lock are written after it is released: nobody waits for the disk.
    juce::Array<std::pair<juce::String, juce::ValueTree>> copies;
    bool written = true;

    {
        const juce::ScopedLock sl (libraryLock);

        // The counter goes into both trees, so one readable file is enough to restore it;
        // indexRead takes the larger value.
        samplesTree.setProperty ("UID", nextUID, nullptr);
        tracksTree.setProperty ("UID", nextUID, nullptr);

        // Names in keptFiles are passed over, which leaves a file that could not be read on disk
        // as it is.
        for (const auto& name : getIndexNames())
            if (! keptFiles.contains (name))
                copies.add ({ name, libraryTree.getChildWithName (name).createCopy() });
    }

    {
        // One writer at a time: the background save and the last save at destruction.
        const juce::ScopedLock sl (writeLock);

        // The write stands before "&& written" so that one failed file does not keep the others
        // from being saved.
        for (const auto& [name, tree] : copies)
            written = writeTreeFile (tree, folder.getChildFile (name)) && written;
    }

    // The background save ends here; the folder list is stored by the destructor's save.
    if (! withSettings)
        return written;

    if (keptFiles.contains ("Settings"))
        return written;

    juce::ValueTree settings ("settings");
    settings.appendChild (juce::ValueTree ("Library"), nullptr);
    juce::ValueTree pathList ("PathList");

    for (int i = 0; i < scanFolders.getNumPaths(); ++i)
        pathList.appendChild (juce::ValueTree ("pathType", { { "path", scanFolders[i].getFullPathName() } }), nullptr);

    settings.appendChild (pathList, nullptr);
    return writeTreeFile (settings, folder.getChildFile ("Settings")) && written;
}

//==============================================================================
void LibraryManager::indexRead (const juce::Array<juce::ValueTree>& trees, const juce::StringArray& unreadable)
{
    {
        const juce::ScopedLock sl (libraryLock);
        keptFiles.addArray (unreadable);

        for (int i = 0; i < trees.size(); ++i)
        {
            const auto& read = trees.getReference (i);

            if (! read.isValid())
                continue;

            auto live = libraryTree.getOrCreateChildWithName (getIndexNames()[i], nullptr);
            // Presets and packs hold one child per product, with the product name as node type, so
            // a stored child can meet one made since start-up.
            const bool byType = live == presetsTree || live == packsTree;

            for (int p = 0; p < read.getNumProperties(); ++p)
                live.setProperty (read.getPropertyName (p), read.getProperty (read.getPropertyName (p)), nullptr);

            // Nodes made before the index arrived (a plug-in's preset list, a store placeholder)
            // keep their identity: their holders share them.
            for (int c = read.getNumChildren(); --c >= 0;)
            {
                // Going backwards and inserting at 0 keeps the stored order: a, b, c go in as c,
                // b, a and end up as a, b, c ahead of newer nodes. The copy is needed because a
                // node can have only one parent.
                const auto child = read.getChild (c).createCopy();

                if (byType)
                {
                    if (auto existing = live.getChildWithName (child.getType()); existing.isValid())
                    {
                        // Only an empty node is filled from the stored one. A node that already
                        // holds data wins, and its stored counterpart is dropped.
                        if (existing.getNumChildren() == 0 && existing.getNumProperties() == 0)
                            existing.copyPropertiesAndChildrenFrom (child, nullptr);

                        continue;
                    }
                }

                live.addChild (child, 0, nullptr);
            }
        }

        // New numbers must lie above all those in use: with nextUID at 10, a highest stored UID of
        // 57 and stored counters of 60, the result is max (10, 58, 60) = 60.
        nextUID = juce::jmax (nextUID, getHighestStoredUID() + 1,
                              (int) samplesTree.getProperty ("UID", 0), (int) tracksTree.getProperty ("UID", 0));
    }

    // Set only after the merge is complete, so a thread released by waitForIndex finds the whole
    // index.
    indexLoaded = true;
    indexLoadedEvent.signal();
    sendChangeMessage();
}

// Takes no lock itself: indexRead calls it while holding libraryLock. A node without a UID counts
// as 0.
int LibraryManager::getHighestStoredUID() const
{
    int highest = 0;

    for (const auto* tree : { &samplesTree, &tracksTree })
        for (const auto& node : *tree)
            highest = juce::jmax (highest, (int) node.getProperty ("UID", 0));

    return highest;
}

bool LibraryManager::waitForIndex (juce::Thread& caller)
{
    // Waiting in 100 ms steps lets the caller notice a request to exit even if the index never
    // arrives.
    while (! indexLoadedEvent.wait (100))
        if (caller.threadShouldExit())
            return false;

    // False also when the index is there but the caller has been told to stop.
    return ! caller.threadShouldExit();
}

juce::StringArray LibraryManager::getStartUpScanList()
{
    // The constructor already holds this lock when it calls here, which works because
    // juce::CriticalSection is re-entrant.
    const juce::ScopedLock sl (libraryLock);
    juce::StringArray list;

    for (const auto& dir : libraryTree.getChildWithName ("directories"))
    {
        const auto path = dir.getProperty ("path").toString();

        // A folder that does not exist now is skipped for this scan only; its entry stays in the
        // tree.
        if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
            list.addIfNotAlreadyThere (path);
    }

    if (downloadDirectory().exists())
        list.addIfNotAlreadyThere (downloadDirectory().getFullPathName());

    return list;
}

void LibraryManager::startScanner (const juce::StringArray& folders, bool removeMissing)
{
    // The old scan must have ended before the assignment below destroys its thread object. The
    // caller is blocked until then.
    stopWorker (scanner.get());
    scanner = std::make_unique<AudioScanner> (this, folders, removeMissing);
    scanner->startThread();
}

void LibraryManager::rescan (const juce::StringArray& userFolders)
{
    auto folders = userFolders;

    // Ignoring case keeps a folder listed in two spellings from being scanned twice.
    for (const auto& folder : getStartUpScanList())
        folders.addIfNotAlreadyThere (folder, true);

    startScanner (folders, true);
}

bool LibraryManager::isBusy() const
{
    // Counts as busy until the index has been merged, even when no scan runs.
    return ! indexLoaded.load() || (scanner != nullptr && scanner->isThreadRunning());
}

//==============================================================================
juce::ValueTree LibraryManager::getPresetsListFor (const juce::String& productName)
{
    return productChild (presetsTree, productName);
}

juce::ValueTree LibraryManager::getPacksListFor (const juce::String& productName)
{
    return productChild (packsTree, productName);
}

juce::ValueTree LibraryManager::productChild (juce::ValueTree& tree, const juce::String& productName)
{
    const juce::ScopedLock sl (libraryLock);
    // The product name becomes the node type, and a juce::Identifier cannot be empty.
    const auto type = productName.isEmpty() ? juce::String ("unnamed") : productName;
    return tree.getOrCreateChildWithName (type, nullptr);
}

juce::ValueTree LibraryManager::getClip (int id)
{
    if (id == -1)
        return {};

    const juce::ScopedLock sl (libraryLock);

    // The first match wins: samples by "id", samples by "UID", then tracks in the same way.
    for (const auto* tree : { &samplesTree, &tracksTree })
        for (const auto* key : { "id", "UID" })
            if (auto clip = tree->getChildWithProperty (key, id); clip.isValid())
                return clip;

    juce::ValueTree clip ("clip");
    // The placeholder makes later calls for this id find a node, so the store is asked once, and
    // callers share the node they were given.
    clip.setProperty ("id", id, nullptr);
    samplesTree.appendChild (clip, nullptr);
    indexChanged();
    api->getClipInfo (id, false, false);
    return clip;
}

bool LibraryManager::isClipOwned (int id)
{
    const juce::ScopedLock sl (libraryLock);
    // For an unknown id this adds a placeholder and asks the store, as getClip does, and answers
    // false for now. An id of -1 gives false with no such effect.
    return (bool) getClip (id).getProperty ("owned", false);
}

juce::ValueTree LibraryManager::getNodeWithProp (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock sl (libraryLock);

    // Depth first, with a node tested before its children. The hasProperty test keeps a void value
    // from matching nodes that lack the property.
    std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& node) -> juce::ValueTree
    {
        if (node.hasProperty (name) && node.getProperty (name) == value)
            return node;

        for (const auto& child : node)
            if (auto found = find (child); found.isValid())
                return found;

        return {};
    };

    return find (libraryTree);
}

void LibraryManager::setBasicKeys (juce::ValueTree& node, const juce::File& f, double seconds)
{
    const auto name = f.getFileNameWithoutExtension();

    // For "/Music/Drums/kick.wav" the three names become "kick" and the artist "Drums". Keys the
    // node already has are left alone, so edited or store data survives.
    const std::pair<const char*, juce::var> keys[] = {
        { "filename", name }, { "name", name }, { "title", name }, { "source", f.getFullPathName() },
        { "length", seconds }, { "duration", seconds }, { "artist", f.getParentDirectory().getFileName() }
    };

    for (const auto& [key, value] : keys)
        if (! node.hasProperty (key))
            node.setProperty (key, value, nullptr);
}

void LibraryManager::buildBasicMetData (juce::ValueTree& node, bool)
{
    // Turns "C:\Audio\kick.wav" into "/Audio/kick.wav". If the result is no absolute path of a
    // readable audio file, the node stays unchanged.
    const auto path = node.getProperty ("path").toString().replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");

    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File f (path);

    if (! f.existsAsFile())
        return;

    std::unique_ptr<juce::AudioFormatReader> audio (formatManager.createReaderFor (f));

    if (audio == nullptr || audio->sampleRate <= 0)
        return;

    // 88200 samples at 44100 Hz give 2 seconds. The casts apply before the division, and a float
    // is exact only up to 16777216 samples, so longer files get a slightly rounded length.
    setBasicKeys (node, f, (double) (float) audio->lengthInSamples / audio->sampleRate);
}

bool LibraryManager::isPresetOwned (juce::ValueTree meta, int userId)
{
    // A store record carries no "dirty" at all: only an edit marks a preset dirty.
    const bool clean = ! (bool) meta.getProperty ("dirty", false);
    const auto asset = meta.getChildWithName ("asset");

    // A missing price reads as 1, so it does not pass for free. An edited preset loses the claim
    // through price or the "Core" pack, but keeps the one through an owned flag or its producer.
    return (clean && (int) meta.getProperty ("price", 1) == 0)
        || (clean && meta.getProperty ("pack").toString() == "Core")
        || (bool) meta.getProperty ("owned", false)
        || (bool) asset.getProperty ("owned", false)
        || (int) asset.getProperty ("producer_id", -11) == userId;
}

//==============================================================================
namespace
{
    /** The endpoint path of a request address ("pack/get_pack_info"), without the base address
        and trailing slashes; empty for an address elsewhere. */
    juce::String endpointOf (const juce::URL& url)
    {
        const auto base = API_Adaptor::getBaseURL();
        const auto address = url.toString (false);

        if (base.isEmpty() || ! address.startsWith (base))
            return {};

        auto path = address.substring (base.length());

        // "presets/list_packs/" becomes "presets/list_packs", the form changeListenerCallback
        // compares with.
        while (path.endsWithChar ('/'))
            path = path.dropLastCharacters (1);

        return path;
    }

    // Names and values are parallel arrays, so the index of the name finds its value; a missing
    // parameter gives an empty string.
    juce::String firstParameter (const juce::URL& url, const juce::String& name)
    {
        const auto index = url.getParameterNames().indexOf (name);
        return index >= 0 ? url.getParameterValues()[index] : juce::String();
    }

    /** "Presets/<plug-in>/<pack>/...": an installed preset, where "User" is no pack but the
        user's own presets. */
    bool isPackPreset (const juce::String& relativePath)
    {
        // "Presets/Synth/Bass/a" has four parts and counts; "Presets/Synth/a" has three and does
        // not, nor does "Presets/Synth/User/a".
        const auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
        return parts.size() >= 4 && parts[0] == "Presets" && ! parts[2].equalsIgnoreCase ("User");
    }

    /** The SHA-256 a store answer gives for the download that landed in file, or empty. */
    juce::String expectedHashFor (const juce::Array<API_Adaptor::Response>& answers, const juce::File& file)
    {
        std::function<juce::String (const juce::ValueTree&)> find = [&] (const juce::ValueTree& node) -> juce::String
        {
            if (node.hasProperty ("sha256") && node.hasProperty ("download_link")
                && getLocalFileForDownload (juce::URL (node.getProperty ("download_link").toString())) == file)
                return node.getProperty ("sha256").toString().trim().toLowerCase();

            for (const auto& child : node)
                if (auto hash = find (child); hash.isNotEmpty())
                    return hash;

            return {};
        };

        // The hash comes from whichever answer listed the download link, not from the download's
        // own answer, so that answer must still be in the list.
        for (const auto& answer : answers)
            if (auto hash = find (answer.tree); hash.isNotEmpty())
                return hash;

        return {};
    }
} // namespace

bool LibraryManager::downloadFor (const juce::URL& url, InternalPlugin& asker)
{
    // The asker may be deleted while the download runs; the weak reference then reads null and the
    // answer is ignored.
    const juce::WeakReference<InternalPlugin> processor (&asker);

    return api->download (url, [processor] (const API_Adaptor::Response& answer)
    {
        if (auto* p = processor.get())
            p->API_DownloadFinished (answer);
    });
}

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A change from another source is only passed on to the library's own listeners.
    if (source != api.get() || api == nullptr)
    {
        sendChangeMessage();
        return;
    }

    {
        const juce::ScopedLock sl (api->responseLock);

        if (api->responses.size() >= 10)
            api->removeOldResponses();
    }

    // This is a copy, so removing responses from the client inside the loop does not disturb the
    // iteration.
    const auto answers = api->getResponses();

    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);

        if (answer.url.toString (false).startsWith ("file"))
        {
            // For a finished download the body holds the path of the local file.
            const juce::File file (answer.body);

            // Only what the client placed in its download folder and received whole (it renames
            // a download into place once it has all arrived).
            if (juce::File::isAbsolutePath (answer.body) && file.getFileExtension() == ".zip"
                && file.existsAsFile() && file.isAChildOf (downloadDirectory()))
            {
                installDownloadedPackage (file, expectedHashFor (answers, file));
                api->removeResponse (answer);
            }

            api->removeOldResponses();
            continue;
        }

        const auto endpoint = endpointOf (answer.url);

        if (endpoint == "pack/get_pack_info")
        {
            updatePackMeta ("Sample Player", answer.tree);
        }
        else if (endpoint == "presets/list_packs")
        {
            const auto product = firstParameter (answer.url, "product");

            if (product.isEmpty())
                return;

            for (const auto& pack : answer.tree.getChildWithName ("packs"))
                updatePackMeta (product, pack);
        }
        else if (endpoint == "clips/purchase")
        {
            if (answer.tree.hasProperty ("clip_id"))
            {
                // Held across lookup and change; getClip takes the same lock again. A clip not yet
                // known gets a placeholder, which is then marked owned.
                const juce::ScopedLock sl (libraryLock);
                getClip ((int) answer.tree.getProperty ("clip_id")).setProperty ("owned", 1, nullptr);
            }
        }
    }

    indexChanged();
    sendChangeMessage();
}

// The package is deleted whether or not it installed, so another attempt needs a new download.
void LibraryManager::installDownloadedPackage (const juce::File& package, const juce::String& expectedSha256)
{
    const auto result = installPackage (package, expectedSha256);
    package.deleteFile();
    displayMessageWindow (result.wasOk() ? juce::String ("New Presets Installed")
                                         : "Install Failed: " + result.getErrorMessage());
}

const juce::StringArray& LibraryManager::getPackageFolders()
{
    static const juce::StringArray folders { "Presets", "SampleBanks", "Downloads" };
    return folders;
}

// Every check runs before anything is written, and a failure returns a message that
// installDownloadedPackage shows to the user.
juce::Result LibraryManager::installPackage (const juce::File& package, const juce::String& expectedSha256)
{
    // Only a package the store announced with its hash: anything else the host serves is not trusted.
    if (expectedSha256.isEmpty())
        return juce::Result::fail ("the store gave no checksum for it");

    if (! Sha256::ofFile (package).equalsIgnoreCase (expectedSha256))
        return juce::Result::fail ("the package is not the one the store sent");

    {
        // The block closes the zip file before the unpacker is given the same package.
        juce::ZipFile zip (package);

        if (zip.getNumEntries() == 0)
            return juce::Result::fail ("the package cannot be read");

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto name = zip.getEntry (i)->filename.replaceCharacter ('\\', '/');
            // "Presets/Synth/Bass/a" passes with "Presets"; "readme.txt" has no folder and fails.
            // The comparison respects case, and one bad entry refuses the whole package.
            const auto top = name.upToFirstOccurrenceOf ("/", false, false);

            if (! name.containsChar ('/') || ! getPackageFolders().contains (top))
                return juce::Result::fail (name + " lies outside the content folders");
        }
    }

    // Being inside appDir, the staging folder is close to the final places, so moving a file is
    // normally a mere rename. A leftover ".package" is avoided by adding a number.
    const auto staging = appDir().getNonexistentChildFile (".package", "", false);

    if (! staging.createDirectory())
        return juce::Result::fail ("no room to unpack it");

    auto result = PackageUnpacker::unpack (package, staging, { "Settings", "Library", "plugins.xml", "user", "crashLog" });

    // Everything unpacked is moved into place only when the whole package unpacked.
    if (result.wasOk())
    {
        // A failed move does not end the loop or undo earlier moves: the remaining files still go
        // into place, and result keeps the last failure.
        for (const auto& entry : juce::RangedDirectoryIterator (staging, true, "*", juce::File::findFiles))
        {
            const auto relativePath = entry.getFile().getRelativePathFrom (staging);
            auto target = appDir().getChildFile (relativePath);

            // Only the presets of a pack folder are store copies a package may replace; any other
            // file already there is the user's (their own preset, their download): it stays, and
            // the store copy goes beside it under a free name, unless it is the same file.
            if (target.exists() && ! isPackPreset (relativePath))
            {
                // The identical staged copy is left behind and goes with the staging folder.
                if (target.existsAsFile() && target.hasIdenticalContentTo (entry.getFile()))
                    continue;

                target = target.getNonexistentSibling();
            }

            // For a pack preset the target may exist, and moveFileTo replaces it.
            if (! target.getParentDirectory().createDirectory() || ! entry.getFile().moveFileTo (target))
                result = juce::Result::fail ("cannot write " + target.getFileName());
        }
    }

    staging.deleteRecursively();
    return result;
}

void LibraryManager::updatePackMeta (const juce::String& product, const juce::ValueTree& pack)
{
    if (! pack.hasProperty ("id") || ! pack.hasProperty ("name") || product.isEmpty())
        return;

    const juce::ScopedLock sl (libraryLock);
    auto node = getPacksListFor (product);

    // Told before the edit so that each way out is covered. The writer copies the tree under
    // libraryLock, held here, so its save includes the edit.
    indexChanged();

    if (auto filed = node.getChildWithProperty ("id", pack.getProperty ("id")); filed.isValid())
    {
        // Updating in place keeps the node that callers may hold. Properties absent from the new
        // record disappear, while child nodes stay.
        filed.copyPropertiesFrom (pack, nullptr);
        return;
    }

    // The same name under another id is an outdated record; it is removed so that a search by name
    // finds the new one.
    if (auto sameName = node.getChildWithProperty ("name", pack.getProperty ("name")); sameName.isValid())
        node.removeChild (sameName, nullptr);

    juce::ValueTree filed ("pack");
    filed.copyPropertiesFrom (pack, nullptr);
    node.appendChild (filed, nullptr);
}

juce::ValueTree LibraryManager::findPack (const juce::String& product, const juce::Identifier& key, const juce::var& value)
{
    // Without this check an empty name would create the "unnamed" node in the packs tree.
    if (product.isEmpty())
        return {};

    const juce::ScopedLock sl (libraryLock);
    return getPacksListFor (product).getChildWithProperty (key, value);
}

// Does not wait for the store: an unknown pack gives an invalid tree now, and a request goes out.
// An empty product gives an invalid tree without a request.
juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, int packId)
{
    if (auto pack = findPack (product, "id", packId); pack.isValid() || product.isEmpty())
        return pack;

    if (product == "Sample Player")
        api->getPackInfo (packId);
    else
        api->getPresetPackInfo (packId);

    return {};
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, const juce::String& packName)
{
    if (auto pack = findPack (product, "name", packName); pack.isValid() || product.isEmpty())
        return pack;

    // changeListenerCallback files the answer to this endpoint under "Sample Player", so a call
    // after the change message can find the pack.
    if (product == "Sample Player")
        api->makeAPICall (API_Adaptor::getEndpoint ("pack/get_pack_info/").withParameter ("name", packName), false);
    else
        api->makeAPICall (API_Adaptor::getEndpoint ("presets/get_pack/")
                              .withParameter ("product_name", product)
                              .withParameter ("pack_name", packName),
                          false);

    return {};
}
