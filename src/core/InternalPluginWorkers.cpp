// The load/save worker and its two jobs, the preset searcher thread, and the last step of every
// processor constructor (initParams).

#include "InternalPlugin.h"
#include "CrashHandler.h"
#include "DetachedTask.h"

#include "globals.h"
#include "ScopedMessageManagerLock.h"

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

void InternalPlugin::PresetSearcher::run()
{
}
