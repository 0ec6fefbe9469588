// The load/save worker and its two jobs, the preset searcher thread, and the last step of every
// processor constructor (initParams).

#include "InternalPlugin.h"
#include "CrashHandler.h"

#include "globals.h"

namespace
{
    constexpr int workerStopOnOwnDestructionMs = 10000;
    constexpr int searcherStopMs = 1000;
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

    bool currentThreadShouldExit()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    }

    std::atomic<bool> refreshingUserData { false };
} // namespace

//==============================================================================
InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o)
    : juce::Thread ("Plug Load-Save Thread"),
      owner (o)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    refuseRequests();
    stopTimer();
    stopWithoutForce (*this, workerStopOnOwnDestructionMs);

    const juce::ScopedLock sl (queueLock);
    jobTree = juce::ValueTree();
}

void InternalPlugin::PlugLoadSave::request (JobKind kind, juce::ValueTree tree)
{
    {
        const juce::ScopedLock sl (queueLock);

        if (refusing)
            return;

        pending[kind] = true;
        ++generation[kind];

        if (kind == ApplyState)
            jobTree = tree;

        // The running loop takes the job before it ends, unless it is being stopped.
        if (loopActive && ! threadShouldExit())
            return;
    }

    startOrRetry();
}

void InternalPlugin::PlugLoadSave::startOrRetry()
{
    // A worker still winding down after a stop cannot be started yet: try again shortly.
    if (! startThread())
        startTimer (restartRetryMs);
}

void InternalPlugin::PlugLoadSave::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();

    bool anything = false;

    {
        const juce::ScopedLock sl (queueLock);
        anything = ! refusing && (pending[LoadSettings] || pending[ApplyState]);
    }

    if (anything)
        startOrRetry();
}

bool InternalPlugin::PlugLoadSave::stop (int timeoutMs)
{
    signalThreadShouldExit();
    return waitForThreadToExit (timeoutMs);
}

void InternalPlugin::PlugLoadSave::refuseRequests()
{
    const juce::ScopedLock sl (queueLock);
    refusing = true;
}

bool InternalPlugin::PlugLoadSave::hasJob (JobKind kind) const
{
    const juce::ScopedLock sl (queueLock);
    return pending[kind];
}

juce::ValueTree InternalPlugin::PlugLoadSave::getJobTree() const
{
    const juce::ScopedLock sl (queueLock);
    return jobTree;
}

InternalPlugin::PlugLoadSave::JobKind InternalPlugin::PlugLoadSave::getJobKind() const
{
    const juce::ScopedLock sl (queueLock);
    return jobKind;
}

void InternalPlugin::PlugLoadSave::run()
{
    const CrashHandler::ThreadStack crashStack; // a stack overflow in a job still leaves a crash log

    for (;;)
    {
        JobKind kind = LoadSettings;
        juce::ValueTree tree;
        juce::uint32 taken = 0;

        {
            const juce::ScopedLock sl (queueLock);

            // The settings load goes first, so that a restored state's values win over it.
            if (threadShouldExit() || refusing || ! (pending[LoadSettings] || pending[ApplyState]))
            {
                loopActive = false;
                return;
            }

            loopActive = true;
            kind = pending[LoadSettings] ? LoadSettings : ApplyState;
            jobKind = kind;
            tree = jobTree;
            taken = generation[kind];
        }

        bool finished = false;

        {
            const juce::ScopedLock sl (owner.workerLock);
            finished = kind == ApplyState ? owner.runApplyStateJob (tree)
                                          : owner.runLoadSettingsJob (tree);
            owner.lastJobEndMs = juce::Time::getMillisecondCounter();
        }

        // An interrupted job stays queued; so does one requested again while it ran.
        const juce::ScopedLock sl (queueLock);

        if (finished && generation[kind] == taken)
            pending[kind] = false;
    }
}

//==============================================================================
bool InternalPlugin::isOnLoadSaveThread() const
{
    return loadSaveThread != nullptr && juce::Thread::getCurrentThread() == loadSaveThread.get();
}

bool InternalPlugin::runApplyStateJob (juce::ValueTree tree)
{
    auto finish = [this, &tree]
    {
        const juce::ScopedLock sl (pendingStateLock);

        if (pendingHostTree == tree)
        {
            pendingHostTree = juce::ValueTree();
            pendingHostState.reset();
        }

        return true;
    };

    if (currentThreadShouldExit())
        return false;

    if (! tree.isValid() || tree.getNumChildren() == 0)
        return finish();

    if (! isTopLevel)
        enabledParam.loadScene (tree);

    const auto session = tree.getChildWithName ("session");

    for (auto* p : params)
        if (p->saveScope == 0 || (p->saveScope == 1 && session.isValid()))
            p->loadScene (tree);

    if (currentThreadShouldExit())
        return false;

    audioNode.loadScene (tree);

    if (session.isValid())
        loadSession (session);

    loadScene (tree);

    if (currentThreadShouldExit())
        return false;

    if (getCurrentPresetName() == defaultPresetName)
        setPresetOwned (true);

    if (isTopLevel)
        loadSettingsIfNeeded();

    finish();
    setDirty (false);
    sendChangeMessage();

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true)
                           .withNonParameterStateChanged (false));
    return true;
}

bool InternalPlugin::runLoadSettingsJob (juce::ValueTree tree)
{
    // Scope-2 parameters read the last applied state's nodes first; a copy keeps that tree as
    // it was (the reading creates the nodes it looks for).
    const auto stateCopy = tree.createCopy();

    for (auto* p : params)
        if (p->saveScope == 2)
            p->loadSettings (stateCopy);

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

    for (int i = getParameters().size(); i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);
        addHostedParameter (std::unique_ptr<HostedParameter> (p)); // JUCE's parameter tree owns it now
        p->addListener (this);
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
