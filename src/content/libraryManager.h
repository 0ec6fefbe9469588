#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class API_Adaptor;
class AudioScanner;
class InternalPlugin;
class LibraryReader;

//==============================================================================
/**
    The local content library: the index of the user's samples, tracks, presets and store
    packs, shared by every plug-in instance of the process.

    Created by the shared object on first request (MySharedData::getLibrary) and deleted by it,
    on whatever thread that happens: construction takes no message-manager lock (what must run on
    the message thread is posted), so a worker asking for the library never waits for it.

    The index files in libraryDir ("Samples", "Tracks", "Presets", "Packs" and "Settings") are
    loaded by the reader in the background and written whole by the writer a moment after the
    index changed and again at destruction, each through a temporary file moved over the old one.
    A damaged file is set aside once (name ".broken") and its tree saved afresh from then on; one
    that cannot be moved (a folder, say) is never deleted nor written over in that run.

    Clip numbers ("UID") are stable: nextUID continues above the highest number stored, and a
    node keeps its number across scans and restarts.

    The trees and nextUID are shared: any thread holding libraryLock. The scanner holds it only
    for short batches. Everything else belongs to the message thread, except where said.
*/
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener
{
public:
    LibraryManager();
    ~LibraryManager() override;

    //==============================================================================
    /** Root of the index: "Packs", "Presets", "Samples", "Tracks", then "directories". */
    juce::ValueTree libraryTree { "Library" };
    juce::ValueTree samplesTree { "Samples" };
    juce::ValueTree tracksTree { "Tracks" };
    juce::ValueTree presetsTree { "Presets" };
    juce::ValueTree packsTree { "Packs" };

    /** The user's folders to scan (the scan panel's list). Message thread. */
    juce::FileSearchPath scanFolders;

    /** The library's store client; other parts borrow it for their requests. */
    std::unique_ptr<API_Adaptor> api;

    /** The readable formats (the basic ones). Registered at construction, then only read. */
    juce::AudioFormatManager formatManager;

    /** Recursive lock of the index. */
    juce::CriticalSection libraryLock;

    /** The next local clip number. Under libraryLock. */
    int nextUID = firstUID;

    static constexpr int firstUID = 10000;

    //==============================================================================
    /** The preset list of one plug-in: the child of "Presets" named after it, created when
        missing. The shared tree itself (not a copy). Under libraryLock. */
    juce::ValueTree getPresetsListFor (const juce::String& productName);

    /** The pack list of one plug-in: the child of "Packs" named after it, created when missing.
        The shared tree itself (not a copy). Under libraryLock. */
    juce::ValueTree getPacksListFor (const juce::String& productName);

    /** The node of a store clip id or a local UID: Samples by "id", then by "UID", then Tracks
        the same way. An unknown id gets a "clip" placeholder in "Samples" and a store request
        about it; id -1 (no clip) gives an invalid tree. Under libraryLock. */
    juce::ValueTree getClip (int id);

    /** True when getClip's node for the id says "owned". Under libraryLock. */
    bool isClipOwned (int id);

    /** The first node of the whole index, pre-order, whose property equals the value; or an
        invalid tree. Under libraryLock. */
    juce::ValueTree getNodeWithProp (const juce::Identifier& name, const juce::var& value);

    /** Fills the audio keys an audio node lacks from its "path" file: "filename", "name",
        "title", "source", "length" and "duration" (seconds) and "artist" (its folder). The flag
        changes nothing. Any thread holding libraryLock for a shared node. */
    void buildBasicMetData (juce::ValueTree& node, bool);

    /** The ownership rule of a preset record, first match wins: clean and free, clean and of the
        "Core" pack, "owned", its clip "owned", or its clip produced by the user. A record without
        "dirty" is clean. Any thread. */
    static bool isPresetOwned (juce::ValueTree meta, int userId);

    //==============================================================================
    /** Files one store pack record under the product's child of "Packs": a record with the id
        of a filed pack replaces that pack's properties in place; otherwise a pack of the same
        name is removed and the record appended. Records without "id" or "name" are ignored.
        Under libraryLock. */
    void updatePackMeta (const juce::String& product, const juce::ValueTree& pack);

    /** The product's pack with this id, or an invalid tree after asking the store for it
        ("pack/get_pack_info/" for "Sample Player", else "presets/get_pack/"). The product's
        child of "Packs" is made when missing. Under libraryLock. */
    juce::ValueTree getPackMeta (const juce::String& product, int packId);

    /** The same by pack name. */
    juce::ValueTree getPackMeta (const juce::String& product, const juce::String& packName);

    /** Downloads url through the library's client for asker (a browser panel's plug-in): the
        finished download is handed to that processor's API_DownloadFinished alone, on the
        message thread, while it exists; no other processor is given it. False when the URL has
        no local place. Message thread. */
    bool downloadFor (const juce::URL& url, InternalPlugin& asker);

    /** The top-level folders a downloaded package may bring files into. */
    static const juce::StringArray& getPackageFolders();

    /** Installs a downloaded ".zip" package into appDir: refused, with the reason, unless the
        file's SHA-256 is the one the store announced (an empty one never matches), and every
        entry lies under one of getPackageFolders and passes PackageUnpacker's checks. Unpacked
        into a staging folder first, then moved into place. Only the presets of pack folders are
        replaced; any other file already in place (the user's "User" presets, their downloads)
        stays, and a different store copy lands beside it under a free name. Any thread; the
        caller shows the notice. */
    static juce::Result installPackage (const juce::File& package, const juce::String& expectedSha256);

    //==============================================================================
    /** Replaces the scanner by one over the user's folders and the download folders. Entries of
        files that are gone from the scanned folders are removed when the walk completes; store
        "clip" placeholders and entries elsewhere stay, and every entry keeps its "UID". */
    void rescan (const juce::StringArray& userFolders);

    /** True while the reader has not loaded the index or a scanner is walking. Message thread. */
    bool isBusy() const;

    /** True once the reader has finished (the index is loaded, or was found unreadable). Any
        thread. */
    bool isIndexLoaded() const noexcept       { return indexLoaded.load(); }

    /** The folders the start-up scan covers: the "directories" entries that exist, then the
        download folder when it exists. Under libraryLock. */
    juce::StringArray getStartUpScanList();

    //==============================================================================
    /** Writes a tree to a file through a temporary file that replaces it only once written
        whole; false (and the old file untouched) when anything fails. Any thread. */
    static bool writeTreeFile (const juce::ValueTree& tree, const juce::File& file);

    /** Reads a tree from a file that may be damaged: invalid when the file is missing, a folder,
        cannot be opened or does not hold a well-formed tree. Any thread. */
    static juce::ValueTree readTreeFile (const juce::File& file);

    /** The names of the index files, in the order they are read and written. */
    static const juce::StringArray& getIndexNames();

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override    { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override                { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override                               { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override                                  { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override         { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                 { sendChangeMessage(); }

private:
    friend class LibraryReader;
    friend class AudioScanner;

    /** Called by the reader once, with what it read (invalid trees for files it did not read)
        and the names whose files exist but could not be read. Merges under libraryLock. */
    void indexRead (const juce::Array<juce::ValueTree>& trees, const juce::StringArray& unreadable);

    /** Blocks the calling worker until the index is loaded or it is asked to exit. */
    bool waitForIndex (juce::Thread& caller);

    /** The child of tree named after a product ("unnamed" for none), created when missing. */
    juce::ValueTree productChild (juce::ValueTree& tree, const juce::String& productName);

    /** The product's pack whose property equals the value; the product's node made when missing. */
    juce::ValueTree findPack (const juce::String& product, const juce::Identifier& key, const juce::var& value);

    void installDownloadedPackage (const juce::File& package, const juce::String& expectedSha256);

    /** Moves a damaged index file (one that holds no tree) aside as its name + ".broken" (a
        number added when taken), with a notice, so that its tree can be written again; an empty
        file holds nothing to keep and is left to be written over. False when it stays where it
        is (not a file, or the move failed). Any thread. */
    static bool setIndexFileAside (const juce::File& file);

    void startScanner (const juce::StringArray& folders, bool removeMissing);
    void readSettings();
    /** Writes the four index files (and, with withSettings, the folder list) whole, except the
        ones kept unread; false when one could not be written (it keeps its old content). Any
        thread; the folder list only on the message thread. */
    bool writeIndex (bool withSettings);

    /** Asks the background writer to save the index soon. Any thread. */
    void indexChanged();

    /** The highest "UID" stored in the Samples and Tracks trees, or 0. Under libraryLock. */
    int getHighestStoredUID() const;

    /** Sets the audio keys a node lacks, for file f of the given duration. */
    static void setBasicKeys (juce::ValueTree& node, const juce::File& f, double seconds);

    /** Stops a worker without ever killing it (it may hold libraryLock). */
    static void stopWorker (juce::Thread* worker);

    class IndexWriter;

    std::unique_ptr<LibraryReader> reader;
    std::unique_ptr<IndexWriter> writer;
    std::unique_ptr<AudioScanner> scanner;  // message thread

    /** Index files that exist but could be neither read nor set aside: not written in this run.
        Under libraryLock. */
    juce::StringArray keptFiles;

    juce::CriticalSection writeLock;
    std::atomic<bool> indexLoaded { false };
    juce::WaitableEvent indexLoadedEvent { true };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
