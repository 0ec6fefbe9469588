#pragma once

#include "CustomPlayHead.h"
#include "MidiHistory.h"
#include "VerifiedPropertiesFile.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class AudioPlayer;
class LibraryManager;
class AutoUpdater;

//==============================================================================
/**
    The one object every plug-in instance of the process shares: the user tree, the known
    plug-ins, the shared transport with the current sample rate and block size, the MIDI history,
    the settings file, the content library and the preview player, and the command target behind
    "Manage Plugins".

    Reached through juce::SharedResourcePointer<MySharedData>: the first handle creates it, the
    last one destroys it, and a later handle creates a fresh object that reads the files again.
    The constructor is the start-up sequence for per-user data (settings file, "plugins.xml",
    crash handler, "user" tree, dropped-in packages), the destructor the shut-down sequence that
    writes them back. Both run on the thread taking the first or releasing the last handle: the
    message thread.

    The members are public: the rest of the system reads and writes several of them directly.
*/
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget
{
public:
    MySharedData();
    ~MySharedData() override;

    //==============================================================================
    /** Rewrites "plugins.xml" when the known plug-ins changed; other broadcasters are ignored.
        Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Commands 204 "Manage Plugins" and 208 "Download Plugins". Message thread. */
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;

    /** 204 opens a new "Available Plugins" window, 208 the plug-in download page in the browser;
        true for those two, false for any other command. */
    bool perform (const InvocationInfo&) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;

    enum CommandIDs
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    //==============================================================================
    /** The shared content library, created on first call. The creation is guarded by
        libraryLock, taken by trying every 100 ms; callers use the library without the lock.
        Any thread. */
    LibraryManager* getLibrary();

    /** The shared preview player, created on first call; concurrent first calls get the same
        player. Any thread (the audio thread allocates only if it is the very first caller). */
    AudioPlayer* getPreviewPlayer();

    //==============================================================================
    /** The known descriptions that are not instruments, in reverse order of the shared list.
        A snapshot: menus keep it and pass on the chosen description (see findEffect). Any thread. */
    juce::Array<juce::PluginDescription> getEffectsList();

    /** The current non-instrument description that is the same plug-in as `wanted` (same file,
        unique id and uid), looked up by identity rather than by a position that may have moved.
        False when the list no longer holds it. Any thread. */
    bool findEffect (const juce::PluginDescription& wanted, juce::PluginDescription& current);

    //==============================================================================
    /** Writes the user tree (with "directory" set from lastDirectory) to settingsDir / "user",
        through a temporary file, and tells whether the file now holds it; on a failure (a full
        disk) the old file stays. Skipped (false) when an existing "user" file could not be read
        at start-up, so that it is never replaced unread. Message thread. */
    bool saveUserData();

    /** The child of the user tree named after the product ("GrooveKiln"), created when missing. */
    juce::ValueTree getProductNode();

    /** "email" of the user tree when present (also when empty), else loggedOutEmail. */
    juce::String getEmail();

    /** "id" of the user tree as an integer; -1 (not logged in) when absent. */
    int getUserId();

    /** "name" when present (even empty), else "user_name" when present, else empty. */
    juce::String getUserName();

    /** Merges an account answer of the web service into the user tree: each property is set,
        and the answer's children replace the stored children of the same type (so repeated
        answers do not pile up copies). Message thread. */
    void update_ZS_UserData (juce::ValueTree tree);

    /** True when the e-mail equals, ignoring case, an entry of the administrator list (never for
        the logged-out placeholder). It only decides what the interface offers: the web service
        checks administrator requests itself. Any thread. */
    bool isUserAdmin();

    /** The product's display name without its maker prefix: "Groove Kiln". */
    static juce::String getCurrentProductName();

    /** The product node's type: the product name kept to letters, digits and "_". */
    static juce::String getProductNodeType();

    //==============================================================================
    /** The administrator identities (e-mail addresses); empty by default. Kept in the program,
        not in the user's files, which account answers and dropped-in packages can change. */
    static void setAdministrators (const juce::StringArray& emails);
    static juce::StringArray getAdministrators();

    /** The page command 208 opens; only http(s) addresses are accepted. */
    static void setDownloadPageAddress (const juce::String& address);
    static juce::String getDownloadPageAddress();

    //==============================================================================
    static juce::File getPluginsFile();          ///< appDir / "plugins.xml"
    static juce::File getCrashLogFile();         ///< appDir / "crashLog"
    static juce::File getUserFile();             ///< settingsDir / "user"
    static juce::File getSettingsFileLocation(); ///< settingsDir / product name + ".settings"
    static juce::File getCrashedPluginsFile();   ///< settingsDir / "RecentlyCrashedPluginsList"

    /** The product's display name, with the maker prefix. */
    static constexpr const char* productDisplayName = "ZS Groove Kiln";

    /** What getEmail gives while nobody is logged in. */
    static constexpr const char* loggedOutEmail = "nobody@zentrafold.invalid";

    /** The product version stored in the product node: 8.3 in single precision, as a double. */
    static constexpr double productVersion = (double) 8.3f;

    /** The number of messages the MIDI history ring keeps. */
    static constexpr int midiHistorySize = 20;

    //==============================================================================
    /** The account data and per-product interface settings; the global userData refers to it. */
    juce::ValueTree userTree { "userData" };

    /** Holds no format: only built-in effects can be loaded. */
    juce::AudioPluginFormatManager formatManager;

    /** The known plug-in descriptions, persisted in "plugins.xml"; carries its own lock. */
    juce::KnownPluginList knownPlugins;

    juce::MidiKeyboardState keyboardState;

    /** Ring of the last MIDI messages the top-level processors received: written on the audio
        thread, read by the MIDI monitor without a lock. Starts with placeholder note-ons. */
    MidiHistory midiHistory { midiHistorySize, juce::MidiMessage (0x90, 0x01, 0x7f, 0.0) };

    /** The product's settings file; the system keeps no keys of its own in it. */
    std::unique_ptr<VerifiedPropertiesFile> settingsFile;

    /** The shared transport; processors get its address as their play head. */
    CustomPlayHead playHead;

    /** What the top-level processor last prepared with. Its prepare writes these while workers of
        the decks and slots read them, hence atomics. */
    struct DeviceSetup
    {
        std::atomic<double> sampleRate { 44100.0 };
        std::atomic<int> bufferSize { 512 };
    };

    DeviceSetup deviceSetup;

    /** The last folder the user chose; kept in the user tree as "directory". */
    juce::File lastDirectory;

    /** Created by getPreviewPlayer. */
    std::unique_ptr<AudioPlayer> previewPlayer;

    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<AutoUpdater> updater;

    /** The deck the interface shows now (a sampler deck's focus() sets it, its destructor clears
        it); only compared, never dereferenced. Any thread. */
    std::atomic<const void*> focusedDeck { nullptr };

    /** Created by getLibrary. */
    std::unique_ptr<LibraryManager> library;

    /** Guards the creation of library (recursive). */
    juce::CriticalSection libraryLock;

private:
    void moveOlderSettingsFile();
    void openSettingsFile();
    void loadKnownPlugins();
    bool writeKnownPlugins();
    void loadUserData();

    std::atomic<AudioPlayer*> previewPlayerPointer { nullptr };
    juce::SpinLock previewPlayerLock;
    bool userFileReadable = true;
    bool crashHandlerInstalled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
