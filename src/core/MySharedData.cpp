#include "MySharedData.h"

#include "ui/DisplayWindow.h"

#include "CrashHandler.h"
#include "FolderRoots.h"
#include "PackageUnpacker.h"
#include "PluginFactory.h"
#include "SafeFileWriter.h"
#include "TreeStreamReader.h"
#include "UrlOpener.h"
#include "globals.h"

#include "content/PreviewPlayer.h"
#include "content/libraryManager.h"
#include "fxhost/pluginListPanel.h"
#include "ui/Style.h"
#include "web/AutoUpdater.h"

namespace
{
    /** Settings kept in the program rather than in files the user's data can change. */
    struct ProgramSettings
    {
        juce::CriticalSection lock;
        juce::StringArray administrators;
        juce::String downloadPage { "https://zentrafold.example/plugins" };
    };

    ProgramSettings& getProgramSettings()
    {
        static ProgramSettings settings;
        return settings;
    }

    /** A "user" file larger than this is not a user tree: it is treated as damaged. */
    constexpr juce::int64 maxUserFileBytes = 64 * 1024 * 1024;
} // namespace

//==============================================================================
MySharedData::MySharedData()
{
    // The style sheet is a DeletedAtShutdown: JUCE deletes it at shut-down, nobody else.
    juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());

    // Notices from the audio thread need the message thread's end of their queue in place.
    DisplayWindow::prepareNoticeQueue();

    lastDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;

    commandManager.registerAllCommandsForTarget (this);
    commandManager.setFirstCommandTarget (this);

    moveOlderSettingsFile();
    openSettingsFile();

    updater = std::make_unique<AutoUpdater>();

    knownPlugins.addChangeListener (this);
    loadKnownPlugins();

    crashHandlerInstalled = CrashHandler::install (getCrashLogFile());

    // What saves killed mid-write left behind (the user file, the library index, the plug-ins'
    // settings) goes.
    for (const auto& folder : { settingsDir(), libraryDir(), mapsDir() })
        SafeFileWriter::removeLeftovers (folder, false);

    loadUserData();
    userData = userTree;

    const auto directory = userTree.getProperty ("directory").toString();

    if (juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        lastDirectory = juce::File (directory);

    getProductNode().setProperty ("version", productVersion, nullptr);

    PackageUnpacker::unpackDroppedPackages (appDir(), { getCrashLogFile().getFileName(),
                                                        getPluginsFile().getFileName(),
                                                        settingsDir().getFileName(),
                                                        mapsDir().getFileName() });
}

MySharedData::~MySharedData()
{
    updater.reset();

    // a change announced but not yet delivered would otherwise never reach "plugins.xml"
    knownPlugins.dispatchPendingMessages();
    knownPlugins.removeChangeListener (this);

    saveUserData();

    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();

    // nothing may point into this code once the last holder is gone and the plug-in may be unloaded
    if (crashHandlerInstalled)
        CrashHandler::uninstall();
}

//==============================================================================
juce::File MySharedData::getPluginsFile()          { return appDir().getChildFile ("plugins.xml"); }
juce::File MySharedData::getCrashLogFile()         { return appDir().getChildFile ("crashLog"); }
juce::File MySharedData::getUserFile()             { return settingsDir().getChildFile ("user"); }
juce::File MySharedData::getSettingsFileLocation() { return settingsDir().getChildFile (getCurrentProductName() + ".settings"); }
juce::File MySharedData::getCrashedPluginsFile()   { return settingsDir().getChildFile ("RecentlyCrashedPluginsList"); }

void MySharedData::moveOlderSettingsFile()
{
    const auto older = appDir().getChildFile (getCurrentProductName() + ".");
    const auto target = getSettingsFileLocation();

    // a failed move leaves the older file where it is; the settings are then read from the new place
    if (older.existsAsFile() && target.getParentDirectory().createDirectory())
        older.moveFileTo (target);
}

void MySharedData::openSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getCurrentProductName();
    options.filenameSuffix = ".settings";
    options.folderName = juce::String (FolderRoots::makerFolderName) + "/Settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    // Opened as an explicit file: on Linux JUCE would otherwise put it under the home folder.
    const auto file = getSettingsFileLocation();
    settingsFile = std::make_unique<VerifiedPropertiesFile> (file, options);

    // A missing file, or one that was read but held no settings document, is replaced by an
    // empty document at the next save. A file that cannot be opened at all is left alone.
    if (! file.existsAsFile() || (! settingsFile->isValidFile() && juce::FileInputStream (file).openedOk()))
        settingsFile->setNeedsToBeSaved (true);
}

//==============================================================================
void MySharedData::loadKnownPlugins()
{
    const auto file = getPluginsFile();

    if (! file.exists())
        file.create();

    // an empty or malformed file has no root element and leaves the list empty
    if (auto xml = juce::parseXML (file))
        knownPlugins.recreateFromXml (*xml);

    AddNativePlugs (&knownPlugins);
}

bool MySharedData::writeKnownPlugins()
{
    const auto xml = knownPlugins.createXml();

    if (xml == nullptr)
        return false;

    // JUCE's file form (XmlElement::writeTo); the old list stays until the new one is whole
    const auto text = xml->toString();
    return SafeFileWriter::replaceWithData (getPluginsFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPlugins && ! writeKnownPlugins())
        displayMessageWindow ("The list of known plug-ins could not be saved");
}

juce::Array<juce::PluginDescription> MySharedData::getEffectsList()
{
    // one copy taken under the list's lock, so additions meanwhile cannot tear it
    const auto all = knownPlugins.getTypes();
    juce::Array<juce::PluginDescription> effects;

    for (const auto& description : all)
    {
        if (description.isInstrument)
            continue;

        bool replaced = false;

        for (auto& existing : effects)
        {
            if (existing.isDuplicateOf (description))
            {
                existing = description;
                replaced = true;
                break;
            }
        }

        if (! replaced)
            effects.insert (0, description);
    }

    return effects;
}

bool MySharedData::findEffect (const juce::PluginDescription& wanted, juce::PluginDescription& current)
{
    for (const auto& description : getEffectsList())
    {
        if (description.isDuplicateOf (wanted))
        {
            current = description;
            return true;
        }
    }

    return false;
}

//==============================================================================
LibraryManager* MySharedData::getLibrary()
{
    while (! libraryLock.tryEnter())
        juce::Thread::sleep (100);

    if (library == nullptr)
        library = std::make_unique<LibraryManager>();

    auto* result = library.get();
    libraryLock.exit();
    return result;
}

AudioPlayer* MySharedData::getPreviewPlayer()
{
    if (auto* player = previewPlayerPointer.load())
        return player;

    const juce::SpinLock::ScopedLockType sl (previewPlayerLock);

    if (previewPlayer == nullptr)
    {
        previewPlayer = std::make_unique<AudioPlayer>();
        previewPlayerPointer.store (previewPlayer.get());
    }

    return previewPlayer.get();
}

//==============================================================================
juce::ApplicationCommandTarget* MySharedData::getNextCommandTarget()
{
    return nullptr;
}

void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand);
    commands.add (downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& info)
{
    if (commandID == managePluginsCommand)
        info.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        info.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == managePluginsCommand)
    {
        new PluginListWindow(); // shows itself and deletes itself when closed
        return true;
    }

    if (info.commandID == downloadPluginsCommand)
    {
        UrlOpener::open (juce::URL (getDownloadPageAddress()));
        return true;
    }

    return false;
}

//==============================================================================
void MySharedData::setAdministrators (const juce::StringArray& emails)
{
    auto& settings = getProgramSettings();
    const juce::ScopedLock sl (settings.lock);
    settings.administrators = emails;
}

juce::StringArray MySharedData::getAdministrators()
{
    auto& settings = getProgramSettings();
    const juce::ScopedLock sl (settings.lock);
    return settings.administrators;
}

void MySharedData::setDownloadPageAddress (const juce::String& address)
{
    if (! UrlOpener::isWebAddress (juce::URL (address)))
        return;

    auto& settings = getProgramSettings();
    const juce::ScopedLock sl (settings.lock);
    settings.downloadPage = address;
}

juce::String MySharedData::getDownloadPageAddress()
{
    auto& settings = getProgramSettings();
    const juce::ScopedLock sl (settings.lock);
    return settings.downloadPage;
}

//==============================================================================
juce::String MySharedData::getCurrentProductName()
{
    const juce::String displayName (productDisplayName);
    return displayName.startsWith ("ZS ") ? displayName.substring (3) : displayName;
}

juce::String MySharedData::getProductNodeType()
{
    return asIdentifier (getCurrentProductName());
}

juce::ValueTree MySharedData::getProductNode()
{
    return userTree.getOrCreateChildWithName (getProductNodeType(), nullptr);
}

juce::String MySharedData::getEmail()
{
    return userTree.hasProperty ("email") ? userTree.getProperty ("email").toString()
                                          : juce::String (loggedOutEmail);
}

int MySharedData::getUserId()
{
    return userTree.hasProperty ("id") ? (int) userTree.getProperty ("id") : -1;
}

juce::String MySharedData::getUserName()
{
    if (userTree.hasProperty ("name"))
        return userTree.getProperty ("name").toString();

    if (userTree.hasProperty ("user_name"))
        return userTree.getProperty ("user_name").toString();

    return {};
}

bool MySharedData::isUserAdmin()
{
    const auto email = getEmail();

    if (email.isEmpty() || email == loggedOutEmail)
        return false;

    for (const auto& administrator : getAdministrators())
        if (administrator.isNotEmpty() && email.equalsIgnoreCase (administrator))
            return true;

    return false;
}

void MySharedData::update_ZS_UserData (juce::ValueTree tree)
{
    if (! tree.isValid() || tree == userTree)
        return;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        userTree.setProperty (name, tree.getProperty (name), nullptr);
    }

    // The answer's children of one type take the place of the stored children of that type.
    juce::Array<juce::Identifier> mergedTypes;

    for (const auto& child : tree)
    {
        const auto type = child.getType();

        if (mergedTypes.contains (type))
            continue;

        mergedTypes.add (type);
        int position = -1;

        for (int j = userTree.getNumChildren(); --j >= 0;)
        {
            if (userTree.getChild (j).hasType (type))
            {
                userTree.removeChild (j, nullptr);
                position = j;
            }
        }

        for (const auto& incoming : tree)
        {
            if (! incoming.hasType (type))
                continue;

            userTree.addChild (incoming.createCopy(), position, nullptr);

            if (position >= 0)
                ++position;
        }
    }
}

void MySharedData::loadUserData()
{
    const auto file = getUserFile();

    if (! file.exists())
        file.create();

    juce::FileInputStream in (file);

    if (file.existsAsFile() && in.openedOk())
    {
        // a damaged, truncated or foreign file gives a fresh tree and is replaced at the next save
        if (in.getTotalLength() <= maxUserFileBytes)
        {
            juce::MemoryBlock data;
            in.readIntoMemoryBlock (data);
            const auto stored = TreeStreamReader::read (data.getData(), data.getSize());

            if (stored.isValid())
                userTree = stored;
        }
    }
    else
    {
        // there but unreadable (a folder, no permission): never replace it unread
        userFileReadable = ! file.exists();
    }

    if (! userTree.isValid())
        userTree = juce::ValueTree ("userData");
}

bool MySharedData::saveUserData()
{
    if (! userFileReadable)
        return false;

    userTree.setProperty ("directory", lastDirectory.getFullPathName(), nullptr);

    const auto file = getUserFile();

    if (! file.getParentDirectory().createDirectory())
        return false;

    // the old file stays until the new one is known to be whole
    juce::MemoryOutputStream data;
    userTree.writeToStream (data);
    return SafeFileWriter::replaceWithData (file, data.getData(), data.getDataSize());
}
