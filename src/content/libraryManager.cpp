#include "libraryManager.h"

#include "AudioScanner.h"
#include "LibraryReader.h"

#include "core/MySharedData.h"
#include "core/TreeStreamReader.h"
#include "core/globals.h"
#include "web/API_Adaptor.h"

//==============================================================================
LibraryManager::LibraryManager()
{
    api = std::make_unique<API_Adaptor>();

    appDir().getChildFile ("Samples").getChildFile ("Downloads").createDirectory();

    for (auto* tree : { &tracksTree, &samplesTree, &presetsTree, &packsTree })
        libraryTree.addChild (*tree, 0, nullptr);

    nextUID = (int) samplesTree.getProperty ("UID", firstUID);

    reader = std::make_unique<LibraryReader> (libraryTree, this);
    reader->startThread();

    formatManager.registerBasicFormats();

    readSettings();

    // Listeners are added on the message thread; the library may be built on a worker.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        api->addChangeListener (this);
    }
    else
    {
        juce::WeakReference<LibraryManager> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
                                         {
                                             if (auto* library = weakThis.get())
                                                 library->api->addChangeListener (library);
                                         });
    }

    api->makeAPICall (API_Adaptor::getEndpoint ("presets/list_packs/")
                          .withParameter ("product", MySharedData::getCurrentProductName()),
                      false);

    juce::StringArray startUpScan;

    {
        const juce::ScopedLock sl (libraryLock);
        auto directories = libraryTree.getOrCreateChildWithName ("directories", nullptr);
        const auto downloads = appDir().getChildFile ("Samples").getChildFile ("Downloads").getFullPathName();

        if (! directories.getChildWithProperty ("path", downloads).isValid())
            directories.appendChild (juce::ValueTree ("dir", { { "path", downloads } }), nullptr);

        startUpScan = getStartUpScanList();
    }

    startScanner (startUpScan, false);
}

LibraryManager::~LibraryManager()
{
    stopWorker (reader.get());
    stopWorker (scanner.get());

    if (api != nullptr)
        api->removeChangeListener (this);

    masterReference.clear();
    writeIndex();

    scanner.reset();
    reader.reset();
}

void LibraryManager::stopWorker (juce::Thread* worker)
{
    if (worker == nullptr)
        return;

    // Never stopThread: a thread killed while it holds libraryLock would leave it held forever.
    worker->signalThreadShouldExit();
    worker->waitForThreadToExit (-1);
}

//==============================================================================
const juce::StringArray& LibraryManager::getIndexNames()
{
    static const juce::StringArray names { "Samples", "Tracks", "Presets", "Packs" };
    return names;
}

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

    juce::TemporaryFile temp (file);

    {
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return false;

        tree.writeToStream (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

void LibraryManager::readSettings()
{
    const auto file = libraryDir().getChildFile ("Settings");

    if (! file.exists())
        file.create();

    const auto settings = readTreeFile (file);

    if (! settings.isValid())
    {
        // Kept as it is: an empty or unreadable list must not replace the user's.
        if (file.getSize() > 0 || file.isDirectory())
            keptFiles.add ("Settings");

        return;
    }

    const auto pathList = settings.getChildWithName ("PathList");

    for (const auto& entry : pathList)
    {
        const auto path = entry.getProperty ("path").toString();

        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
            continue;

        bool known = false;

        for (int i = 0; i < scanFolders.getNumPaths(); ++i)
            known = known || scanFolders[i].getFullPathName().equalsIgnoreCase (path);

        if (! known)
            scanFolders.add (juce::File (path));
    }
}

void LibraryManager::writeIndex()
{
    const auto folder = libraryDir();

    if (folder.existsAsFile())
        folder.deleteFile();

    folder.createDirectory();

    const juce::ScopedLock sl (libraryLock);

    samplesTree.setProperty ("UID", nextUID, nullptr);
    tracksTree.setProperty ("UID", nextUID, nullptr);

    for (const auto& name : getIndexNames())
        if (! keptFiles.contains (name))
            writeTreeFile (libraryTree.getChildWithName (name), folder.getChildFile (name));

    if (keptFiles.contains ("Settings"))
        return;

    juce::ValueTree settings ("settings");
    settings.appendChild (juce::ValueTree ("Library"), nullptr);
    juce::ValueTree pathList ("PathList");

    for (int i = 0; i < scanFolders.getNumPaths(); ++i)
        pathList.appendChild (juce::ValueTree ("pathType", { { "path", scanFolders[i].getFullPathName() } }), nullptr);

    settings.appendChild (pathList, nullptr);
    writeTreeFile (settings, folder.getChildFile ("Settings"));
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
            const bool byType = live == presetsTree || live == packsTree;

            for (int p = 0; p < read.getNumProperties(); ++p)
                live.setProperty (read.getPropertyName (p), read.getProperty (read.getPropertyName (p)), nullptr);

            // Nodes made before the index arrived (a plug-in's preset list, a store placeholder)
            // keep their identity: their holders share them.
            for (int c = read.getNumChildren(); --c >= 0;)
            {
                const auto child = read.getChild (c).createCopy();

                if (byType)
                {
                    if (auto existing = live.getChildWithName (child.getType()); existing.isValid())
                    {
                        if (existing.getNumChildren() == 0 && existing.getNumProperties() == 0)
                            existing.copyPropertiesAndChildrenFrom (child, nullptr);

                        continue;
                    }
                }

                live.addChild (child, 0, nullptr);
            }
        }

        nextUID = juce::jmax (nextUID, getHighestStoredUID() + 1,
                              (int) samplesTree.getProperty ("UID", 0), (int) tracksTree.getProperty ("UID", 0));
    }

    indexLoaded = true;
    indexLoadedEvent.signal();
    sendChangeMessage();
}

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
    while (! indexLoadedEvent.wait (100))
        if (caller.threadShouldExit())
            return false;

    return ! caller.threadShouldExit();
}

juce::StringArray LibraryManager::getStartUpScanList()
{
    const juce::ScopedLock sl (libraryLock);
    juce::StringArray list;

    for (const auto& dir : libraryTree.getChildWithName ("directories"))
    {
        const auto path = dir.getProperty ("path").toString();

        if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
            list.addIfNotAlreadyThere (path);
    }

    if (downloadDirectory().exists())
        list.addIfNotAlreadyThere (downloadDirectory().getFullPathName());

    return list;
}

void LibraryManager::startScanner (const juce::StringArray& folders, bool removeMissing)
{
    stopWorker (scanner.get());
    scanner = std::make_unique<AudioScanner> (this, folders, removeMissing);
    scanner->startThread();
}

void LibraryManager::rescan (const juce::StringArray& userFolders)
{
    auto folders = userFolders;

    for (const auto& folder : getStartUpScanList())
        folders.addIfNotAlreadyThere (folder, true);

    startScanner (folders, true);
}

bool LibraryManager::isBusy() const
{
    return ! indexLoaded.load() || (scanner != nullptr && scanner->isThreadRunning());
}

//==============================================================================
juce::ValueTree LibraryManager::getPresetsListFor (const juce::String& productName)
{
    const juce::ScopedLock sl (libraryLock);
    const auto type = productName.isEmpty() ? juce::String ("unnamed") : productName;
    return presetsTree.getOrCreateChildWithName (type, nullptr);
}

juce::ValueTree LibraryManager::getClip (int id)
{
    if (id == -1)
        return {};

    const juce::ScopedLock sl (libraryLock);

    for (const auto* tree : { &samplesTree, &tracksTree })
        for (const auto* key : { "id", "UID" })
            if (auto clip = tree->getChildWithProperty (key, id); clip.isValid())
                return clip;

    juce::ValueTree clip ("clip");
    clip.setProperty ("id", id, nullptr);
    samplesTree.appendChild (clip, nullptr);
    api->getClipInfo (id, false, false);
    return clip;
}

bool LibraryManager::isClipOwned (int id)
{
    const juce::ScopedLock sl (libraryLock);
    return (bool) getClip (id).getProperty ("owned", false);
}

juce::ValueTree LibraryManager::getNodeWithProp (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock sl (libraryLock);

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
    const auto path = node.getProperty ("path").toString().replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");

    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File f (path);

    if (! f.existsAsFile())
        return;

    std::unique_ptr<juce::AudioFormatReader> audio (formatManager.createReaderFor (f));

    if (audio == nullptr || audio->sampleRate <= 0)
        return;

    setBasicKeys (node, f, (double) (float) audio->lengthInSamples / audio->sampleRate);
}

bool LibraryManager::isPresetOwned (juce::ValueTree meta, int userId)
{
    const bool clean = meta.hasProperty ("dirty") && ! (bool) meta.getProperty ("dirty");
    const auto asset = meta.getChildWithName ("asset");

    return (clean && (int) meta.getProperty ("price", 1) == 0)
        || (clean && meta.getProperty ("pack").toString() == "Core")
        || (bool) meta.getProperty ("owned", false)
        || (bool) asset.getProperty ("owned", false)
        || (int) asset.getProperty ("producer_id", -11) == userId;
}

//==============================================================================
void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != api.get())
    {
        sendChangeMessage();
        return;
    }

    sendChangeMessage();
}
