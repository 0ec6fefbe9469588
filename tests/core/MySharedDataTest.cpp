/*
 * Checks the state that all SharedResourcePointer handles in the process share: how it starts from
 * files, what it saves, the commands it answers and the helpers it makes on first use. The first
 * handle creates the object and the last one to go destroys it, so a handle's scope decides when
 * files are read and written. Files the object should find are therefore prepared before the
 * handle is declared. Each test declares its TempUserRoot first, because locals are destroyed in
 * reverse order and the object has to go while that root still exists.
 */
#include "content/PreviewPlayer.h"
#include "content/libraryManager.h"
#include "core/MySharedData.h"
#include "core/UrlOpener.h"
#include "core/globals.h"
#include "fxhost/pluginListPanel.h"
#include "support/MessagePump.h"
#include "support/ShortWrites.h"
#include "support/TempUserRoot.h"
#include "ui/Style.h"
#include "web/AutoUpdater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using SharedData = juce::SharedResourcePointer<MySharedData>;

    // Searches JUCE's list of top-level windows, since invoking the command gives the caller no
    // pointer to the window it opened. Windows of other types are skipped by the cast.
    juce::Array<PluginListWindow*> openPluginListWindows()
    {
        juce::Array<PluginListWindow*> windows;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<PluginListWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                windows.add (w);

        return windows;
    }
} // namespace

//==============================================================================
TEST (SharedData, HandlesShareOneObjectAndALaterHandleReadsWhatTheLastOneWrote)
{
    TempUserRoot root;

    {
        SharedData first;
        SharedData second;
        EXPECT_EQ (&first.get(), &second.get());

        first->userTree.setProperty ("name", "Ann", nullptr);
        EXPECT_EQ (second->getUserName(), "Ann");
    }

    // Both handles are gone here, so the files must have been written during the life of the first
    // object.
    EXPECT_TRUE (MySharedData::getUserFile().existsAsFile());
    EXPECT_TRUE (MySharedData::getSettingsFileLocation().existsAsFile());
    EXPECT_TRUE (MySharedData::getPluginsFile().existsAsFile());

    // This handle creates a new object, so the name can only have come from disk.
    SharedData later;
    EXPECT_EQ (later->getUserName(), "Ann");
    EXPECT_EQ (later->knownPlugins.getNumTypes(), 20);
}

TEST (SharedData, StartsWithTheSharedTransportHistoryAndStyle)
{
    TempUserRoot root;
    SharedData sharedData;

    EXPECT_EQ (sharedData->deviceSetup.sampleRate, 44100.0);
    EXPECT_EQ (sharedData->deviceSetup.bufferSize, 512);
    EXPECT_EQ (sharedData->midiHistory.getWriteIndex(), 0);
    ASSERT_EQ (sharedData->midiHistory.size(), 20);

    for (int i = 0; i < sharedData->midiHistory.size(); ++i)
    {
        // Entries still hold the initial fill, a note-on for channel 1, note 1, velocity 127, with
        // no time stamp.
        const auto m = sharedData->midiHistory[i];
        ASSERT_EQ (m.getRawDataSize(), 3);
        EXPECT_EQ (m.getRawData()[0], 0x90);
        EXPECT_EQ (m.getRawData()[1], 0x01);
        EXPECT_EQ (m.getRawData()[2], 0x7f);
        EXPECT_EQ (m.getTimeStamp(), 0.0);
    }

    const auto position = sharedData->playHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getBpm(), 120.0);

    EXPECT_NE (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_NE (sharedData->updater, nullptr);
    // Creating the shared object makes the updater but must not start its thread.
    EXPECT_FALSE (sharedData->updater->isThreadRunning());
    EXPECT_EQ (sharedData->formatManager.getNumFormats(), 0);
}

TEST (SharedData, OlderSettingsFileMovesIntoSettingsReplacingTheFileThere)
{
    TempUserRoot root;
    const auto older = appDir().getChildFile ("Groove Kiln.");
    older.create();
    ASSERT_TRUE (older.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"kept\" val=\"yes\"/></PROPERTIES>"));
    MySharedData::getSettingsFileLocation().create();
    // This text is no XML and holds no "kept" value, so reading "yes" below proves that the older
    // file took its place.
    ASSERT_TRUE (MySharedData::getSettingsFileLocation().replaceWithText ("replaced"));

    SharedData sharedData;

    EXPECT_FALSE (older.exists());
    EXPECT_EQ (MySharedData::getSettingsFileLocation(), settingsDir().getChildFile ("Groove Kiln.settings"));
    EXPECT_EQ (sharedData->settingsFile->getFile(), MySharedData::getSettingsFileLocation());
    EXPECT_EQ (sharedData->settingsFile->getValue ("kept"), "yes");
}

TEST (SharedData, DamagedSettingsFileIsReplacedByAnEmptyOne)
{
    TempUserRoot root;
    MySharedData::getSettingsFileLocation().create();
    // The XML breaks off inside an attribute and can't be parsed.
    ASSERT_TRUE (MySharedData::getSettingsFileLocation().replaceWithText ("<PROPERTIES><VALUE name="));

    {
        // The inner scope ends the object's life, so the file is examined only after everything
        // has been written.
        SharedData sharedData;
        EXPECT_TRUE (sharedData->settingsFile->getAllProperties().size() == 0);
    }

    const auto xml = juce::parseXML (MySharedData::getSettingsFileLocation());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

// On a full disk (a file-size limit) the settings file stays as it was and the save fails; with
// room again it is written in JUCE's form and reads back.
TEST (SharedData, AFullDiskKeepsTheSettingsFileAndTheSaveFails)
{
    TempUserRoot root;
    MySharedData::getSettingsFileLocation().create();
    ASSERT_TRUE (MySharedData::getSettingsFileLocation().replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"kept\" val=\"yes\"/></PROPERTIES>"));
    const auto before = MySharedData::getSettingsFileLocation().loadFileAsString();

    SharedData sharedData;
    auto& settings = *sharedData->settingsFile;
    // The value is 6 x 2000 = 12000 characters long, so the file can't fit under the 4000-byte
    // limit below.
    settings.setValue ("long", juce::String::repeatedString ("value ", 2000));

    EXPECT_FALSE (gktest::runWithFileSizeLimit (4000, [&] { return settings.saveIfNeeded(); }));
    EXPECT_EQ (MySharedData::getSettingsFileLocation().loadFileAsString(), before);
    // A failed save has to leave the changes marked as unsaved, or the next saveIfNeeded() would
    // have nothing to do and the value would be lost.
    EXPECT_TRUE (settings.needsToBeSaved());

    EXPECT_TRUE (settings.saveIfNeeded());
    EXPECT_FALSE (settings.needsToBeSaved());
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A separate PropertiesFile reads from disk, so the values compared aren't those still in the
    // memory of settings.
    const juce::PropertiesFile read (MySharedData::getSettingsFileLocation(), options);
    EXPECT_EQ (read.getValue ("kept"), "yes");
    EXPECT_EQ (read.getValue ("long"), settings.getValue ("long"));
}

TEST (SharedData, CommandsAreManageAndDownloadPlugins)
{
    TempUserRoot root;
    SharedData sharedData;

    juce::Array<juce::CommandID> commands;
    sharedData->getAllCommands (commands);
    // Array comparison goes element by element, so the order of the two commands counts as well.
    EXPECT_EQ (commands, juce::Array<juce::CommandID> ({ 204, 208 }));

    const auto* manage = sharedData->commandManager.getCommandForID (204);
    ASSERT_NE (manage, nullptr);
    EXPECT_EQ (manage->shortName, "Manage Plugins");
    EXPECT_EQ (manage->description, "Manage the plugin list");
    EXPECT_EQ (manage->categoryName, "General");
    // Zero flags mean that the command is neither disabled nor ticked.
    EXPECT_EQ (manage->flags, 0);

    const auto* download = sharedData->commandManager.getCommandForID (208);
    ASSERT_NE (download, nullptr);
    EXPECT_EQ (download->shortName, "Download Plugins");
    EXPECT_EQ (download->description, "");

    // 205 lies between the two known commands; an ID that isn't handled must return false.
    EXPECT_FALSE (sharedData->perform (juce::ApplicationCommandTarget::InvocationInfo (205)));
    EXPECT_EQ (sharedData->commandManager.getFirstCommandTarget (204), &sharedData.get());
}

TEST (SharedData, DownloadCommandOpensTheDownloadPageThroughTheOpener)
{
    TempUserRoot root;
    SharedData sharedData;

    juce::StringArray opened;
    // This handler takes the place of a browser and records each address. It holds a reference to
    // the local opened, so it must be replaced before the test ends.
    UrlOpener::setHandler ([&opened] (const juce::URL& url) { opened.add (url.toString (true)); return true; });

    // The false asks for a synchronous call, so opened is already filled when it returns.
    EXPECT_TRUE (sharedData->commandManager.invokeDirectly (208, false));

    MySharedData::setDownloadPageAddress ("file:///etc/passwd"); // refused: not a web page
    MySharedData::setDownloadPageAddress ("https://zentrafold.example/other");
    EXPECT_TRUE (sharedData->commandManager.invokeDirectly (208, false));
    // The address is static and outlives the shared object, so it is put back for tests that run
    // later.
    MySharedData::setDownloadPageAddress ("https://zentrafold.example/plugins");

    // This handler fails the test when called, which shows that the file address at the end is
    // refused before any handler sees it. It also captures nothing that could go out of scope.
    UrlOpener::setHandler ([] (const juce::URL&) { ADD_FAILURE(); return false; });

    EXPECT_EQ (opened, juce::StringArray ({ "https://zentrafold.example/plugins", "https://zentrafold.example/other" }));
    EXPECT_FALSE (UrlOpener::open (juce::URL ("file:///tmp/x")));
}

TEST (SharedData, ManagePluginsOpensANewListWindowEachTime)
{
    TempUserRoot root;
    SharedData sharedData;

    EXPECT_TRUE (sharedData->commandManager.invokeDirectly (204, false));
    EXPECT_TRUE (sharedData->commandManager.invokeDirectly (204, false));

    const auto windows = openPluginListWindows();
    ASSERT_EQ (windows.size(), 2);

    for (auto* w : windows)
    {
        EXPECT_EQ (w->getName(), "Available Plugins");
        EXPECT_TRUE (w->isVisible());
        EXPECT_TRUE (w->isAlwaysOnTop());
        EXPECT_EQ (w->getTitleBarHeight(), 20);
        ASSERT_NE (w->getContentComponent(), nullptr);
        // the 400 x 600 list plus the default title bar, grown by 20 each way, under a 20-pixel title bar
        EXPECT_EQ (w->getContentComponent()->getWidth(), 420);
        // 600 + 26 for the default title bar + 20 of growth, less the 20-pixel bar, is 626.
        EXPECT_EQ (w->getContentComponent()->getHeight(), 626);
        EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (w->getContentComponent()), nullptr);
        EXPECT_EQ (w->getBackgroundColour(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (baseColourId));
        EXPECT_EQ (w->getMinimiseButton(), nullptr);
        EXPECT_NE (w->getCloseButton(), nullptr);
    }

    // Closing takes a window out of JUCE's list, so the loop runs over the array collected
    // earlier. Its pointers are not used again afterwards; the check below collects a new list.
    for (auto* w : windows)
        w->closeButtonPressed();

    EXPECT_TRUE (openPluginListWindows().isEmpty());
}

TEST (SharedData, LibraryWaitsForTheThreadHoldingTheLock)
{
    TempUserRoot root;
    SharedData sharedData;

    juce::WaitableEvent lockTaken, releaseLock, callerStarted;
    // JUCE's CriticalSection can be entered again by the thread that owns it, so the lock must be
    // held by a different thread from the one calling getLibrary().
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (sharedData->libraryLock);
        lockTaken.signal();
        releaseLock.wait();
    });

    // Without this wait the caller could get the lock first and return at once.
    lockTaken.wait();

    // Null stands for "not returned yet". It is atomic because this thread reads it while the
    // caller may be writing.
    std::atomic<LibraryManager*> result { nullptr };
    std::thread caller ([&] { callerStarted.signal(); result = sharedData->getLibrary(); });

    // That the call does not return can only be watched for a while, once it has been made.
    callerStarted.wait();
    juce::Thread::sleep (250);
    EXPECT_EQ (result.load(), nullptr) << "returned while another thread held the lock";

    releaseLock.signal();
    holder.join();
    caller.join();

    ASSERT_NE (result.load(), nullptr);
    // A later call must give the same object, so the library is made once and then kept.
    EXPECT_EQ (result.load(), sharedData->getLibrary());
    EXPECT_EQ (result.load(), sharedData->library.get());
}

TEST (SharedData, ConcurrentFirstCallsGetOnePreviewPlayer)
{
    TempUserRoot root;
    SharedData sharedData;

    // The threads spin on this flag until all four have been created, which makes their first
    // calls likely to overlap.
    std::atomic<bool> go { false };
    AudioPlayer* seen[4] = {};
    std::vector<std::thread> threads;

    // s refers to an array element, so each thread writes its own slot and the slots need no lock.
    // They are read only after the joins.
    for (auto& s : seen)
        threads.emplace_back ([&go, &s, &sharedData] { while (! go) {} s = sharedData->getPreviewPlayer(); });

    go = true;

    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
        EXPECT_EQ (s, sharedData->previewPlayer.get());

    // The comparisons above would also hold if every pointer were null, so this check is needed as
    // well.
    EXPECT_NE (seen[0], nullptr);
}
