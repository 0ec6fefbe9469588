// The deck's load menu: the library's samples and tracks by artist, a file chooser, the folder
// scan and the online browser; and the way a library clip's file is found.

#include "SamplePlayer.h"
#include "browser/PresetBrowserLayout.h"

#include "browser/ValueTreeSorter.h"
#include "content/ScanForAudioWindow.h"
#include "content/libraryManager.h"
#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include "ui/CustomMenuItem.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"
#include "web/ScannerPresetUploader.h"

namespace
{
    // The fixed commands stay far below clipItemBase, and clips are numbered above it, so
    // loadMenuCallback can tell them apart by range alone.
    constexpr int openFileItem = 217;
    constexpr int scanItem = 219;
    constexpr int browseItem = 220;
    constexpr int bulkUploadItem = 223;
    constexpr int clipItemBase = 100000;

    /** Process-wide: replaces the file chooser (tests). Message thread. */
    SamplePlayer::FileChoice& fileChoice()
    {
        static SamplePlayer::FileChoice choice;
        return choice;
    }

    /** The library's next free UID (the numbers the scanner hands out too, continued across
        restarts). Under libraryLock. */
    int takeNextUID (LibraryManager& library)
    {
        // Keeps 0 free, which marks a clip without a number. A counter at 0 or below first rises
        // to 1; a counter at 7 returns 7 and moves on to 8.
        library.nextUID = juce::jmax (1, library.nextUID);
        return library.nextUID++;
    }

    /** One menu of clips grouped in artist sub-menus, sorting tree by artist and numbering
        the clips that have no UID yet. Under libraryLock. */
    juce::PopupMenu makeArtistMenu (juce::ValueTree tree, LibraryManager& library, const juce::Drawable* icon)
    {
        ValueTreeSorter byArtist ("artist", true);
        // A ValueTree is a handle to shared data, so this reorders the library itself although the
        // tree is passed by value. The loop below depends on the order, because it closes a
        // sub-menu whenever the artist changes.
        tree.sort (byArtist, nullptr, false);

        juce::PopupMenu menu, artistMenu;
        juce::String previousArtist;

        for (int i = 0; i < tree.getNumChildren(); ++i)
        {
            auto child = tree.getChild (i);
            const auto artist = child.getProperty ("artist").toString();

            // The artist has changed, so the collected clips go in under the previous name. The
            // item count keeps an empty sub-menu from being added ahead of the first clip.
            if (artist != previousArtist && artistMenu.getNumItems() > 0)
            {
                menu.addSubMenu (previousArtist, artistMenu, true, icon != nullptr ? icon->createCopy() : nullptr);
                artistMenu = {};
            }

            // The number is written back into the library, so the clip keeps it the next time the
            // menu is built and findByUID can find it.
            if ((int) child.getProperty ("UID", 0) == 0)
                child.setProperty ("UID", takeNextUID (library), nullptr);

            // A clip with UID 42 gets menu id 100042. The hue turns by a thousandth per clip.
            artistMenu.addColouredItem ((int) child.getProperty ("UID") + clipItemBase, child.getProperty ("title").toString(),
                                        juce::Colours::lightblue.withRotatedHue ((float) i / 1000.0f), true);
            previousArtist = artist;

            // No later clip will trigger the change of artist for the last group, so it is added
            // here.
            if (i == tree.getNumChildren() - 1)
            {
                menu.addSubMenu (artist, artistMenu, true, icon != nullptr ? icon->createCopy() : nullptr);
                artistMenu = {};
            }
        }

        return menu;
    }

    /** The clip of the library with this UID, from the samples or the tracks. Under libraryLock. */
    juce::ValueTree findByUID (LibraryManager& library, int uid)
    {
        // Samples are searched before tracks. The result refers to the library's own node, not to
        // a copy, which is why the lock must still be held while it is read.
        for (const auto& tree : { library.samplesTree, library.tracksTree })
            for (const auto& child : tree)
                if ((int) child.getProperty ("UID", 0) == uid)
                    return child;

        return {};
    }

    juce::File existingFile (const juce::var& path)
    {
        const auto text = path.toString();

        // The path is tested before a File is built from it, since juce::File expects an absolute
        // path. An empty, relative or vanished path gives an empty File, which callers read as
        // "not here".
        if (text.isEmpty() || ! juce::File::isAbsolutePath (text))
            return {};

        const juce::File f (text);
        return f.existsAsFile() ? f : juce::File();
    }
} // namespace

//==============================================================================
juce::PopupMenu SamplePlayer::getLoadMenu()
{
    auto& style = AudioNode::ensureStyleSheet();
    juce::PopupMenu menu;

    if (auto* library = sharedData->getLibrary())
    {
        // Held while both menus are built, because building them sorts the trees and can number
        // their clips.
        const juce::ScopedLock sl (library->libraryLock);
        menu.addSubMenu ("Samples", makeArtistMenu (library->samplesTree, *library, &style.playIcon), true,
                         style.playIcon.createCopy());
        menu.addSubMenu ("Tracks", makeArtistMenu (library->tracksTree, *library, &style.loopIcon), true,
                         style.loopIcon.createCopy());
    }

    menu.addSeparator();
    menu.addCustomItem (openFileItem, std::make_unique<CustomMenuItem> (&style.newFolderIcon, "Open File", 0), nullptr, "Open File");
    menu.addCustomItem (scanItem, std::make_unique<CustomMenuItem> (&style.downloadTrayIcon, "Scan for Audio", 0), nullptr, "Scan for Audio");
    menu.addCustomItem (browseItem, std::make_unique<CustomMenuItem> (&style.uploadTrayIcon, "Browse Online", 0), nullptr, "Browse Online");

    if (sharedData->isUserAdmin())
        menu.addItem (bulkUploadItem, "Upload Scan Folder");

    return menu;
}

void SamplePlayer::loadMenuCallback (int result)
{
    // JUCE reports 0 when a menu is dismissed without a choice.
    if (result <= 0)
        return;

    if (result == openFileItem)
    {
        triggerLoadDialog();
        return;
    }

    if (result == scanItem)
    {
        if (auto* library = sharedData->getLibrary())
            new ScanForAudioWindow (*library);   // deletes itself when closed

        return;
    }

    if (result == browseItem)
    {
        PresetBrowserLayout::open (this);
        return;
    }

    if (result == bulkUploadItem)
    {
        // one pass at a time; the tool checks the administrator list again itself
        if (scanner == nullptr || ! scanner->isThreadRunning())
        {
            // Destroys the finished pass before the next is built; assigning alone would construct
            // the new one while the old one still exists.
            scanner.reset();
            scanner = std::make_unique<ScannerPresetUploader> (*this);
        }

        return;
    }

    // Clip UIDs start at 1, so clip items begin at 100001; any other id up to the base is ignored.
    if (result <= clipItemBase)
        return;

    auto* library = sharedData->getLibrary();

    if (library == nullptr)
        return;

    juce::File file;
    juce::URL link;

    {
        // The lock covers only the lookup. The file and the link are copied out, so that the
        // download and the load below run without holding up other users of the library.
        const juce::ScopedLock sl (library->libraryLock);
        const auto entry = findByUID (*library, result - clipItemBase);

        if (! entry.isValid())
            return;

        file = existingFile (entry.getProperty ("audioFile"));

        if (file == juce::File())
            file = existingFile (entry.getProperty ("path"));

        // Links are considered only when neither stored path leads to a file, and a download link
        // is preferred to a preview.
        if (file == juce::File())
            for (const auto* key : { "download_link", "preview_link" })
                if (entry.hasProperty (key))
                {
                    link = juce::URL (entry.getProperty (key).toString());
                    break;
                }
    }

    if (file == juce::File() && link.toString (false).isNotEmpty())
    {
        // A copy fetched earlier is loaded at once and saves the download.
        if (const auto local = getLocalFileForDownload (link); local.existsAsFile())
            file = local;
        else
            apiAdaptor.download (link); // the finished download loads itself
    }

    if (file != juce::File())
        loadAudio (file);
}

void SamplePlayer::setFileChoice (FileChoice choice)
{
    fileChoice() = std::move (choice);
}

void SamplePlayer::triggerLoadDialog()
{
    // The chooser answers later, when the deck may already have been deleted; the weak reference
    // then gives null and the choice is dropped.
    juce::WeakReference<SamplePlayer> self (this);
    auto done = [self] (const juce::File& chosen)
    {
        if (auto* deck = self.get())
            deck->loadAudio (chosen);
    };

    // An installed replacement receives the same callback as the real dialog, so the load takes
    // the same path either way.
    if (fileChoice())
    {
        fileChoice() (done);
        return;
    }

    // Kept in a member because launchAsync returns at once and the chooser has to live until its
    // callback has run.
    fileChooser = std::make_unique<juce::FileChooser> ("Load Audio", juce::File(), "*.wav;*.aif;*.aiff;*.mp3");
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [done] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
}
