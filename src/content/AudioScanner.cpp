/*
 * Finds audio files on a background thread and brings the library's sample and track trees up to
 * date with them. The walk opens and measures files without a lock, gathers them in a small batch
 * and passes each batch to the merge step, which creates or updates nodes under libraryLock.
 * Removal runs only after a walk that reached its end. The set of found paths links walk and
 * removal; one thread uses it, so it has no lock.
 */
#include "AudioScanner.h"

#include "libraryManager.h"

AudioScanner::AudioScanner (LibraryManager* owner, juce::StringArray folderList, bool removeWhatIsGone)
    : juce::Thread ("Audio Scanner"), library (owner), folders (std::move (folderList)), removeMissing (removeWhatIsGone)
{
}

AudioScanner::~AudioScanner()
{
    // Never killed: it may be inside a batch holding libraryLock; it stops at the next file.
    signalThreadShouldExit();
    // No time limit: run still uses folders and foundPaths, which are destroyed as soon as this
    // body ends.
    waitForThreadToExit (-1);
}

void AudioScanner::run()
{
    // When this wait fails, nothing has been opened or merged yet, so the thread can simply end.
    if (! library->waitForIndex (*this))
        return;

    const auto pattern = library->formatManager.getWildcardForAllFormats();
    juce::Array<Found> batch;

    for (const auto& folder : folders)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), true, pattern, juce::File::findFiles))
        {
            // Files measured so far are kept, but the return skips the removal: with foundPaths
            // half filled, files not yet reached would look gone.
            if (threadShouldExit())
            {
                merge (batch);
                return;
            }

            const auto file = entry.getFile();

            // Only the direct parent is compared, so a file in a subfolder of that folder is still
            // taken. The extension is cut first: "kick_p.wav" is skipped, "kick_pad.wav" is not.
            if (file.getParentDirectory().getFileName() == "Orrery Keys"
                || file.getFileNameWithoutExtension().endsWith ("_p"))
                continue;

            std::unique_ptr<juce::AudioFormatReader> reader (library->formatManager.createReaderFor (file));

            if (reader == nullptr || reader->sampleRate <= 0 || ! file.existsAsFile())
                continue;

            // The cast cuts the fraction off, so 59.9 s counts as 59 and is a sample, while 60.0 s
            // is a track. The rate was checked above, so this never divides by zero.
            const auto wholeSeconds = (juce::int64) ((double) reader->lengthInSamples / reader->sampleRate);

            Found found;
            found.file = file;
            found.isTrack = wholeSeconds > 59;
            found.seconds = (double) (float) reader->lengthInSamples / reader->sampleRate;
            batch.add (found);
            foundPaths.insert (file.getFullPathName());

            if (batch.size() >= batchSize)
            {
                merge (batch);
                batch.clearQuick();
            }
        }
    }

    merge (batch);

    if (removeMissing)
        removeEntriesNotFound();
}

void AudioScanner::merge (const juce::Array<Found>& batch)
{
    if (batch.isEmpty())
        return;

    bool sampleChanged = false;

    {
        const juce::ScopedLock sl (library->libraryLock);

        for (const auto& found : batch)
        {
            auto& tree = found.isTrack ? library->tracksTree : library->samplesTree;
            const auto path = found.file.getFullPathName();
            const auto folderName = found.file.getParentDirectory().getFileName();
            auto node = tree.getChildWithProperty ("path", path);
            const bool isNew = ! node.isValid();

            if (isNew)
                node = juce::ValueTree (found.isTrack ? "Track" : "Sample");

            if (found.isTrack)
            {
                node.setProperty ("path", path, nullptr);
                node.setProperty ("originalFile", path, nullptr);
                LibraryManager::setBasicKeys (node, found.file, found.seconds);
            }
            else
            {
                const auto legalName = juce::File::createLegalFileName (found.file.getFileNameWithoutExtension());
                node.setProperty ("title", legalName, nullptr);
                node.setProperty ("filename", legalName, nullptr);
                node.setProperty ("path", path, nullptr);
                node.setProperty ("source", path, nullptr);
                node.setProperty ("originalFile", path, nullptr);
                LibraryManager::setBasicKeys (node, found.file, found.seconds);
                sampleChanged = true;
            }

            // Set after setBasicKeys, so the folder name stands whatever that call wrote:
            // "Dusty/kick.wav" gets "Dusty".
            node.setProperty ("artist", folderName, nullptr);

            // A clip keeps its number: other parts store it.
            if ((int) node.getProperty ("UID", 0) == 0)
            {
                // 0 means no number, so it is never handed out: a counter at 0 gives the first
                // node 1 and the next 2.
                if (library->nextUID == 0)
                    library->nextUID = 1;

                node.setProperty ("UID", library->nextUID++, nullptr);
            }

            // Added only when complete, so listeners of the tree are told of a child that already
            // has its properties.
            if (isNew)
                tree.appendChild (node, nullptr);
        }
    }

    library->indexChanged();

    if (sampleChanged)
        library->sendChangeMessage();
}

void AudioScanner::removeEntriesNotFound()
{
    juce::Array<juce::File> roots;

    for (const auto& folder : folders)
        roots.add (juce::File (folder));

    bool removed = false;
    const juce::ScopedLock sl (library->libraryLock);

    for (auto* tree : { &library->samplesTree, &library->tracksTree })
    {
        // Counting down keeps the indexes still to be visited valid when a child is removed.
        for (int i = tree->getNumChildren(); --i >= 0;)
        {
            const auto node = tree->getChild (i);

            // Store placeholders carry purchases; they have no file of their own.
            if (! node.hasType ("Sample") && ! node.hasType ("Track"))
                continue;

            const auto path = node.getProperty ("path").toString();
            const juce::File file (path);
            // Entries elsewhere are kept, as this walk says nothing about them: scanning /A leaves
            // /B/x.wav alone.
            const bool underScannedFolder = std::any_of (roots.begin(), roots.end(),
                                                         [&file] (const juce::File& r) { return file.isAChildOf (r); });

            if (underScannedFolder && foundPaths.count (path) == 0)
            {
                tree->removeChild (i, nullptr);
                removed = true;
            }
        }
    }

    if (removed)
    {
        library->indexChanged();
        library->sendChangeMessage();
    }
}
