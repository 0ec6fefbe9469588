// The load/save worker and its two jobs, the preset list refresh thread with its content copy,
// and the last step of every processor constructor (initParams).

#include "InternalPlugin.h"
#include "CrashHandler.h"
#include "DetachedTask.h"
#include "Preset_Scanner.h"
#include "SafeFileWriter.h"

#include "content/libraryManager.h"
#include "globals.h"
#include "ScopedMessageManagerLock.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
    constexpr int workerStopOnOwnDestructionMs = 10000;
    constexpr int searcherStopMs = 3000;
    constexpr int restartRetryMs = 10;

    /** Asks a thread to stop and waits for it, first up to timeoutMs and then for as long as it
        takes: a thread killed by force (JUCE 7.0.5 does so on time-out) would leave its locks
        held. */
    void stopWithoutForce (juce::Thread& thread, int timeoutMs)
    {
        thread.signalThreadShouldExit();

        if (! thread.waitForThreadToExit (timeoutMs))
        {
            jassertfalse;

            while (! thread.waitForThreadToExit (1000)) {}
        }
    }

    std::atomic<bool> refreshingUserData { false };

    /** A preset list entry's identity: its name and its pack, compared as a pair. */
    using PresetKey = std::pair<juce::String, juce::String>;

    PresetKey keyOf (const juce::ValueTree& entry)
    {
        return { entry.getProperty ("name").toString(), entry.getProperty ("pack").toString() };
    }

    /** Whether an entry's "path" names an existing file (a path that is not absolute names none). */
    bool hasExistingFile (const juce::ValueTree& entry)
    {
        const auto path = entry.getProperty ("path").toString();
        return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
    }

    /** The file in folder whose name equals name ignoring case, or an empty File. */
    juce::File findIgnoringCase (const juce::File& folder, const juce::String& name)
    {
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
                if (entry.getFile().getFileName().equalsIgnoreCase (name))
                    return entry.getFile();

        return {};
    }
} // namespace

//==============================================================================
struct InternalPlugin::PlugLoadSave::Shared : public juce::ReferenceCountedObject
{
    explicit Shared (InternalPlugin& o) : owner (&o)    { ended.signal(); }

    using Ptr = juce::ReferenceCountedObjectPtr<Shared>;

    /** Starts a worker thread; the caller holds queueLock and no worker runs. */
    void launchLocked()
    {
        running = true;
        exitSignalled = false;
        ended.reset();

        Ptr self (this);

        if (! DetachedTask::launch ([self] { work (self); }))
            endedLocked();
    }

    void endedLocked()
    {
        thread = nullptr;
        running = false;
        ended.signal();
    }

    void signalExitLocked()
    {
        exitSignalled = true;

        if (thread != nullptr)
            thread->signalThreadShouldExit();
    }

    static void work (Ptr s)
    {
        juce::Thread::setCurrentThreadName (threadName);
        const CrashHandler::ThreadStack crashStack; // a stack overflow in a job still leaves a crash log

        {
            const juce::ScopedLock sl (s->queueLock);
            s->thread = juce::Thread::getCurrentThread();

            if (s->exitSignalled)
                s->thread->signalThreadShouldExit();
        }

        for (;;)
        {
            JobKind kind = LoadSettings;
            juce::ValueTree tree;
            juce::uint32 taken = 0;

            {
                const juce::ScopedLock sl (s->queueLock);

                // The settings load goes first, so that a restored state's values win over it.
                if (s->thread->threadShouldExit() || s->refusing || ! (s->pending[LoadSettings] || s->pending[ApplyState]))
                {
                    s->endedLocked();
                    return;
                }

                kind = s->pending[LoadSettings] ? LoadSettings : ApplyState;
                s->jobKind = kind;
                tree = s->jobTree;
                taken = s->generation[kind];
            }

            bool finished = false;

            {
                // The guard that release() clears: the processor is touched only inside it.
                const juce::ScopedLock ol (s->ownerLock);

                if (s->owner == nullptr)
                {
                    const juce::ScopedLock sl (s->queueLock);
                    s->endedLocked();
                    return;
                }

                auto& owner = *s->owner;
                finished = kind == ApplyState ? owner.runApplyStateJob (tree)
                                              : owner.runLoadSettingsJob (tree);
                owner.lastJobEndMs = juce::Time::getMillisecondCounter();
            }

            // An interrupted job stays queued; so does one requested again while it ran.
            const juce::ScopedLock sl (s->queueLock);

            if (finished && s->generation[kind] == taken)
                s->pending[kind] = false;
        }
    }

    mutable juce::CriticalSection queueLock;    // guards the members up to ended
    juce::ValueTree jobTree;
    JobKind jobKind = LoadSettings;
    bool pending[2] = { false, false };
    juce::uint32 generation[2] = { 0, 0 };
    bool exitSignalled = false;
    bool refusing = false;
    bool released = false;
    juce::Thread* thread = nullptr;             // the running worker, null between runs
    juce::WaitableEvent ended { true };         // signalled while no worker runs
    std::atomic<bool> running { false };        // written under queueLock, read anywhere

    juce::CriticalSection ownerLock;            // held by a job for as long as it uses the owner
    InternalPlugin* owner = nullptr;            // null once released
};

//==============================================================================
InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o)
    : shared (new Shared (o))
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    if (! isReleased())
        release (workerStopOnOwnDestructionMs);

    const juce::ScopedLock sl (shared->queueLock);
    shared->jobTree = juce::ValueTree();
}

void InternalPlugin::PlugLoadSave::request (JobKind kind, juce::ValueTree tree)
{
    const juce::ScopedLock sl (shared->queueLock);

    if (shared->refusing)
        return;

    shared->pending[kind] = true;
    ++shared->generation[kind];

    if (kind == ApplyState)
        shared->jobTree = tree;

    if (! shared->running)
        shared->launchLocked();
    else if (shared->exitSignalled)
        startTimer (restartRetryMs); // a worker still winding down after a stop: start anew once it has ended
    // else the running worker takes the job before it ends
}

void InternalPlugin::PlugLoadSave::retarget (juce::ValueTree tree)
{
    const juce::ScopedLock sl (shared->queueLock);

    if (shared->pending[ApplyState])
    {
        shared->jobTree = tree;
        ++shared->generation[ApplyState];
    }
}

void InternalPlugin::PlugLoadSave::timerCallback()
{
    const juce::ScopedLock sl (shared->queueLock);

    if (shared->running)
        return;

    stopTimer();

    if (! shared->refusing && (shared->pending[LoadSettings] || shared->pending[ApplyState]))
        shared->launchLocked();
}

bool InternalPlugin::PlugLoadSave::stop (int timeoutMs)
{
    jassert (! isWorkerThread());

    {
        const juce::ScopedLock sl (shared->queueLock);

        if (! shared->running)
            return true;

        shared->signalExitLocked();
    }

    return shared->ended.wait (timeoutMs);
}

void InternalPlugin::PlugLoadSave::release (int timeoutMs)
{
    refuseRequests();
    stopTimer();

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    stop (timeoutMs);

    // The thread may still be winding down: only its use of the processor is waited for.
    while (! shared->ownerLock.tryEnter())
    {
        if ((juce::int32) (deadline - juce::Time::getMillisecondCounter()) <= 0)
        {
            jassertfalse; // a job that does not give up when asked: wait, never touch a dead processor
            shared->ownerLock.enter();
            break;
        }

        juce::Thread::sleep (1);
    }

    shared->owner = nullptr;
    shared->ownerLock.exit();

    const juce::ScopedLock sl (shared->queueLock);
    shared->released = true;
}

bool InternalPlugin::PlugLoadSave::isReleased() const
{
    const juce::ScopedLock sl (shared->queueLock);
    return shared->released;
}

void InternalPlugin::PlugLoadSave::refuseRequests()
{
    const juce::ScopedLock sl (shared->queueLock);
    shared->refusing = true;
}

bool InternalPlugin::PlugLoadSave::isRunning() const noexcept
{
    return shared->running.load();
}

bool InternalPlugin::PlugLoadSave::isWorkerThread() const
{
    const juce::ScopedLock sl (shared->queueLock);
    return shared->thread != nullptr && shared->thread == juce::Thread::getCurrentThread();
}

bool InternalPlugin::PlugLoadSave::hasJob (JobKind kind) const
{
    const juce::ScopedLock sl (shared->queueLock);
    return shared->pending[kind];
}

juce::ValueTree InternalPlugin::PlugLoadSave::getJobTree() const
{
    const juce::ScopedLock sl (shared->queueLock);
    return shared->jobTree;
}

InternalPlugin::PlugLoadSave::JobKind InternalPlugin::PlugLoadSave::getJobKind() const
{
    const juce::ScopedLock sl (shared->queueLock);
    return shared->jobKind;
}

//==============================================================================
bool InternalPlugin::currentThreadShouldExit()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

bool InternalPlugin::isOnLoadSaveThread() const
{
    return loadSaveThread != nullptr && loadSaveThread->isWorkerThread();
}

bool InternalPlugin::runApplyStateJob (juce::ValueTree tree)
{
    // The trees are the message thread's: the worker reads and writes them only while it holds
    // the message-manager lock, in the form a stop request aborts (the job then stays queued).
    const auto finish = [this, &tree]
    {
        const juce::ScopedLock sl (pendingStateLock);

        if (pendingHostTree == tree)
        {
            pendingHostTree = juce::ValueTree();
            pendingHostState.reset();
            hostWritesAtRestore.clear();
        }
    };

    if (currentThreadShouldExit())
        return false;

    juce::ValueTree state;
    std::vector<juce::uint32> writesAtRestore;

    {
        const ScopedMessageManagerLock mml;

        if (! mml.lockWasGained())
            return false;

        if (! tree.isValid() || tree.getNumChildren() == 0)
        {
            finish();
            return true;
        }

        state = tree.createCopy(); // what is applied: the "state" tree itself goes on changing

        const juce::ScopedLock sl (pendingStateLock);

        if (pendingHostTree == tree)
            writesAtRestore = hostWritesAtRestore;
    }

    ++stateCopiesTaken;

    {
        // The values change under the worker lock (a host save waits for it); the message-manager
        // lock is never waited for while it is held, so a save on the message thread cannot
        // stall the job.
        const juce::ScopedLock wl (workerLock);

        // Seen by the audio thread: MIDI learn and automation keep off the values meanwhile.
        const ScopedApplyingState applying (*this);

        if (! applyParameterValues (state, true, writesAtRestore))
            return false;

        const auto session = state.getChildWithName ("session");

        if (session.isValid())
            loadSession (session);

        loadScene (state);
    }

    if (currentThreadShouldExit())
        return false;

    {
        const ScopedMessageManagerLock mml;

        if (! mml.lockWasGained())
            return false;

        if (getCurrentPresetName() == defaultPresetName)
            setPresetOwned (true);

        if (isTopLevel)
            loadSettingsIfNeeded();

        finish();
        setDirty (false);

        // The processor's listeners are added and removed on the message thread, held off here.
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                               .withLatencyChanged (true)
                               .withParameterInfoChanged (true)
                               .withProgramChanged (true)
                               .withNonParameterStateChanged (false));
    }

    return true;
}

bool InternalPlugin::applyParameterValues (const juce::ValueTree& state, bool stopWhenAsked,
                                           const std::vector<juce::uint32>& writesAtRestore)
{
    if (! isTopLevel)
        enabledParam.loadScene (state);

    const auto session = state.getChildWithName ("session");

    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);

        if (stopWhenAsked && currentThreadShouldExit())
            return false;

        // The restore already set this one, and the host has written it since: its write stays.
        if ((size_t) i < writesAtRestore.size() && p->getHostWriteCount() != writesAtRestore[(size_t) i])
            continue;

        if (p->saveScope == 0 || (p->saveScope == 1 && session.isValid()))
            p->loadScene (state);
    }

    if (stopWhenAsked && currentThreadShouldExit())
        return false;

    audioNode.loadScene (state);
    return true;
}

bool InternalPlugin::runLoadSettingsJob (juce::ValueTree tree)
{
    // Scope 1 and 2 parameters take values from the file: the same hand-over as a state.
    const ScopedApplyingState applying (*this);

    {
        const ScopedMessageManagerLock mml;

        if (! mml.lockWasGained())
            return false;

        // Scope-2 parameters read the last applied state's nodes first; a copy keeps that tree
        // as it was (the reading creates the nodes it looks for).
        const auto stateCopy = tree.createCopy();

        for (auto* p : params)
            if (p->saveScope == 2)
                p->loadSettings (stateCopy);
    }

    loadSettings();

    if (currentThreadShouldExit())
        return false;

    sendChangeMessage();
    return true;
}

void InternalPlugin::loadSettingsIfNeeded()
{
    if (! isTopLevel || (settingsTree.isValid() && settingsTree.getNumProperties() > 0))
        return;

    if (! settingsTree.isValid())
        settingsTree = juce::ValueTree ("settings");

    settingsTree.setProperty ("loaded", true, nullptr);

    if (! destroying)
        loadSaveThread->request (PlugLoadSave::LoadSettings, loadSaveThread->getJobTree());
}

//==============================================================================
void InternalPlugin::initParams()
{
    jassert (getDuplicateParamIds().isEmpty()); // two parameters would share one state node
    jassert (params.size() <= maxTrackedGestures); // Live mode tracks gestures in a fixed table

    for (int i = getParameters().size(); i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);
        addHostedParameter (std::unique_ptr<HostedParameter> (p)); // JUCE's parameter tree owns it now
        p->addOwnerListener (this);

        // Values set while the processor was built are what a host reads first: a notice of
        // them would only reach a host that may already be tearing the plug-in down again. An
        // LV2 host reads none: it knows only what it is told (see prepareToPlay).
        if (wrapperType != wrapperType_LV2)
            p->joinHost();
    }

    const auto email = sharedData->getEmail();

    if (email == MySharedData::loggedOutEmail || refreshingUserData.exchange (true) || email.isEmpty())
        return;

    if (! sharedData->userTree.hasProperty ("userId"))
        apiAdaptor.get_ZS_UserInfo (email, false);
}

juce::StringArray InternalPlugin::getPresetPacks()
{
    juce::StringArray packs;
    const auto folder = presetDir().getChildFile (getName());

    // A folder named "pack" is a user's pack like any other: it is listed, never deleted.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        packs.add (entry.getFile().getFileName());

    for (const auto& pack : packsTree)
    {
        const auto name = pack.getProperty ("name").toString();

        if (! packs.contains (name, false))
            packs.add (name);
    }

    packs.sortNatural();
    return packs;
}

//==============================================================================
InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& p)
    : juce::Thread ("Preset Searching"),
      processor (&p)
{
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    stopWithoutForce (*this, searcherStopMs);
}

void InternalPlugin::PresetSearcher::requestRefresh (const juce::String& name, bool isTopLevelProcessor)
{
    jassert (juce::Thread::getCurrentThread() != this);

    const juce::ScopedLock sl (jobLock);

    if (isThreadRunning())
        return;

    pluginName = name;
    topLevel = isTopLevelProcessor;
    startThread (juce::Thread::Priority::background);
}

void InternalPlugin::PresetSearcher::run()
{
    refreshPresets();
}

void InternalPlugin::PresetSearcher::refreshPresets()
{
    juce::String name;
    bool isTop = false;

    {
        const juce::ScopedLock sl (jobLock);
        name = pluginName;
        isTop = topLevel;
    }

    auto* library = sharedData->getLibrary();

    if (threadShouldExit() || name.isEmpty() || library == nullptr)
        return;

    // The job works on its own copy; the shared list changes only on the message thread.
    juce::ValueTree list;

    {
        const juce::ScopedLock sl (library->libraryLock);
        list = library->getPresetsListFor (name).createCopy();
    }

    if (threadShouldExit())
        return;

    std::set<PresetKey> taken;

    for (const auto& entry : list)
        taken.insert (keyOf (entry));

    const auto root = presetDir();

    if (root.exists() && ! root.isDirectory())
        root.deleteFile();

    root.createDirectory();
    const auto folder = root.getChildFile (juce::File::createLegalFileName (name));

    // What saves killed mid-write left behind goes; a save still writing keeps its file.
    SafeFileWriter::removeLeftovers (folder, true);

    // Pass 1, from the end: of two entries of one name and pack the later one stays.
    std::set<PresetKey> seen;

    for (int i = list.getNumChildren(); --i >= 0;)
    {
        if (threadShouldExit())
            return;

        auto entry = list.getChild (i);

        if (entry.getProperty ("name").toString().isEmpty())
        {
            list.removeChild (i, nullptr);
            continue;
        }

        entry.removeProperty ("state", nullptr);

        const bool stale = (! entry.hasProperty ("id") && ! entry.hasProperty ("path"))
                        || (entry.hasProperty ("path") && ! hasExistingFile (entry));
        const bool repeated = ! seen.insert (keyOf (entry)).second;

        if (stale || repeated)
            list.removeChild (i, nullptr);
    }

    // Pass 2: every preset file updates (or adds) the entry of its name and pack.
    juce::Array<juce::File> unreadable;

    for (auto file : findPresetFiles (folder))
    {
        if (threadShouldExit())
            return;

        if (! file.existsAsFile())
            continue;

        const auto xml = readPresetXml (file);

        if (xml == nullptr)
        {
            unreadable.add (file);
            continue;
        }

        const auto base = file.getFileNameWithoutExtension();
        auto pack = file.getParentDirectory() == folder ? juce::String() : file.getParentDirectory().getFileName();

        if (pack.isEmpty())
        {
            // A loose file (a download that has just arrived) is imported into its pack.
            pack = xml->getStringAttribute ("pack", "User");

            if (const auto moved = moveLooseFileIntoPack (folder, file, pack); moved != juce::File())
                file = moved;
            else
                pack = folder.getFileName();
        }

        juce::ValueTree entry;

        for (const auto& candidate : list)
            if (candidate.getProperty ("name").toString() == base
                && (candidate.getProperty ("pack").toString() == pack || candidate.getProperty ("pack").toString().isEmpty()))
            {
                entry = candidate;
                break;
            }

        if (! entry.isValid())
        {
            entry = juce::ValueTree ("Preset");
            list.appendChild (entry, nullptr);
        }

        if (entry.getProperty ("name").toString().isEmpty() || entry.getProperty ("preset_name").toString().isEmpty())
        {
            entry.setProperty ("name", base, nullptr);
            entry.setProperty ("preset_name", base, nullptr);
        }

        if (! hasExistingFile (entry))
            entry.setProperty ("path", file.getFullPathName(), nullptr);

        entry.setProperty ("pack", pack, nullptr);
        entry.removeProperty ("state", nullptr);

        for (int a = 0; a < xml->getNumAttributes(); ++a)
        {
            if (threadShouldExit())
                return;

            const auto key = xml->getAttributeName (a);

            if (key != "state" && juce::Identifier::isValidIdentifier (key) && ! entry.hasProperty (key))
                entry.setProperty (key, xml->getAttributeValue (a), nullptr);
        }

        if (const auto* fileAsset = xml->getChildByName ("asset"))
        {
            auto asset = entry.getOrCreateChildWithName ("asset", nullptr);
            asset.removeAllProperties (nullptr);

            for (int a = 0; a < fileAsset->getNumAttributes(); ++a)
                if (juce::Identifier::isValidIdentifier (fileAsset->getAttributeName (a)))
                    asset.setProperty (fileAsset->getAttributeName (a), fileAsset->getAttributeValue (a), nullptr);
        }
    }

    if (threadShouldExit())
        return;

    // The content copy may replace an unreadable user copy by the factory's: such files are
    // looked at again only once the copy is over, or the message thread could find one half
    // written and set it aside.
    const bool copies = isTop && ! assetsCopied.exchange (true);

    juce::MessageManager::callAsync ([owner = processor, list, taken, unreadable = copies ? juce::Array<juce::File>() : unreadable, name]
    {
        if (auto* p = owner.get())
            p->publishPresetList (name, list, taken, unreadable);
    });

    if (! copies)
        return;

    copyAssets();

    if (threadShouldExit())
        return;

    juce::MessageManager::callAsync ([owner = processor, unreadable]
    {
        if (auto* p = owner.get())
            p->setUnreadablePresetsAside (unreadable);
    });
}

void InternalPlugin::setUnreadablePresetsAside (const juce::Array<juce::File>& unreadable)
{
    // Checked again here: a file a save or the content copy has replaced meanwhile is not set aside.
    for (const auto& file : unreadable)
        if (file.existsAsFile() && readPresetXml (file) == nullptr)
            setPresetFileAside (file, "could not be read");
}

void InternalPlugin::publishPresetList (const juce::String& name, juce::ValueTree list,
                                        const std::set<std::pair<juce::String, juce::String>>& taken,
                                        const juce::Array<juce::File>& unreadable)
{
    setUnreadablePresetsAside (unreadable);

    if (auto* library = sharedData->getLibrary())
    {
        const juce::ScopedLock sl (library->libraryLock);
        auto shared = library->getPresetsListFor (name);

        // The shared entries keep their identity (listeners hold them); entries made after the
        // job took its copy stay, at the end.
        std::map<PresetKey, juce::ValueTree> existing;
        juce::Array<juce::ValueTree> madeMeanwhile;

        for (const auto& entry : shared)
        {
            const auto key = keyOf (entry);

            if (taken.count (key) == 0)
                madeMeanwhile.add (entry);
            else
                existing.emplace (key, entry);
        }

        juce::Array<juce::ValueTree> published;

        while (list.getNumChildren() > 0)
        {
            auto entry = list.getChild (0);
            list.removeChild (0, nullptr);

            if (auto held = existing.find (keyOf (entry)); held != existing.end())
            {
                held->second.copyPropertiesAndChildrenFrom (entry, nullptr);
                published.add (held->second);
                existing.erase (held);
            }
            else
            {
                published.add (entry);
            }
        }

        shared.removeAllChildren (nullptr);

        for (auto& entry : published)
            if (! madeMeanwhile.contains (entry))
                shared.appendChild (entry, nullptr);

        for (auto& entry : madeMeanwhile)
            shared.appendChild (entry, nullptr);
    }

    refreshPresetsTree (true);
}

void InternalPlugin::startContentTool (int mode)
{
    contentTools.erase (std::remove_if (contentTools.begin(), contentTools.end(),
                                        [] (const auto& tool) { return ! tool->isThreadRunning(); }),
                        contentTools.end());

    if (mode >= 0 && mode <= 4)
        contentTools.push_back (std::make_unique<Preset_Scanner> (*this, mode));
}

int InternalPlugin::getNumRunningContentTools() const
{
    return (int) std::count_if (contentTools.begin(), contentTools.end(),
                                [] (const auto& tool) { return tool->isThreadRunning(); });
}

void InternalPlugin::PresetSearcher::copyAssets()
{
    juce::String name;

    {
        const juce::ScopedLock sl (jobLock);
        name = pluginName;
    }

    const auto folderName = juce::File::createLegalFileName (name);

    if (const auto factory = factoryPresetDir().getChildFile (folderName); factory.isDirectory())
    {
        const auto user = presetDir().getChildFile (folderName);
        user.createDirectory();
        copyNewerItems (factory, user);

        if (const auto group = user.getChildFile (groupName); group.exists())
            group.deleteRecursively();
    }

    copyNewerItems (sysAppDir().getChildFile ("Downloads"), downloadDirectory());
}

void InternalPlugin::PresetSearcher::copyNewerItems (const juce::File& source, const juce::File& destination)
{
    juce::String name;

    {
        const juce::ScopedLock sl (jobLock);
        name = pluginName;
    }

    const auto pluginFolderName = juce::File::createLegalFileName (name);
    destination.createDirectory();

    if (! source.isDirectory())
        return;

    for (const auto& item : juce::RangedDirectoryIterator (source, true, "*", juce::File::findFiles))
    {
        if (threadShouldExit())
            return;

        const auto s = item.getFile();
        const auto holder = s.getParentDirectory().getFileName();

        if (holder == groupName || s.getFileName() == groupName || holder == pluginFolderName)
            continue;

        const auto relative = s.getRelativePathFrom (source);
        auto t = destination.getChildFile (relative);

        // A user's own presets are never written over, and nothing lands outside its folder.
        if (! t.isAChildOf (destination) || relative.upToFirstOccurrenceOf ("/", false, false) == "User")
            continue;

        if (s.hasFileExtension (".fx"))
        {
            // the user's copy in the same pack, whatever the case of its name
            if (! t.existsAsFile())
                if (const auto copy = findIgnoringCase (t.getParentDirectory(), t.getFileName()); copy != juce::File())
                    t = copy;

            if (t.existsAsFile() && t.getSize() == 0)
                t.deleteFile();
        }

        if (t.existsAsFile()
            && s.getLastModificationTime().toMilliseconds() <= t.getLastModificationTime().toMilliseconds())
            continue;

        if (t.getParentDirectory().createDirectory() && s.copyFileTo (t))
            t.setLastModificationTime (juce::Time::getCurrentTime());
    }
}
