#pragma once

#include "AudioNode.h"
#include "ContinuingPlayHead.h"
#include "MessageThreadNotifier.h"
#include "MySharedData.h"
#include "params/ObjectWithParamArray.h"
#include "web/API_Adaptor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <set>
#include <functional>
#include <memory>
#include <vector>

class EffectsHost;

//==============================================================================
/** The built-in type numbers: the unique id of each built-in effect's description, by which
    the effect factory creates it. -1 is "no type" (the base's value). */
enum INTERNAL_PLUGIN_TYPE : int
{
    noPluginType = -1,
    envelopeFollowerType = 1,
    autoFilterType = 2,
    multibandCompressorType = 3,
    delayType = 4,
    multiBandEQType = 5,
    parametricEQType = 6,
    flangerType = 8,
    lfoType = 9,
    reverbType = 10,
    glitchMachineType = 11,
    fftProcessorType = 12,
    dynamicFilterType = 14,
    chorusType = 15,
    limiterType = 16,
    bitCrusherType = 17,
    overdriveType = 18,
    flexMorphType = 20,
    vocoderType = 28,
    chanceGateType = 29,
    ringModType = 32,
    impulseTesterType = 33,
    tremoloType = 34,
    vibratoType = 35,
    deroVezodType = 36,
    compressorType = 37,
    sizzletType = 38,
    graphicEQType = 39,
    gainType = 40,
    grooveKilnType = 44,
    stutterType = 49
};

//==============================================================================
/**
    The base of every processor of the system: each built-in effect, the sampler deck and the
    product processor derive from it.

    It owns what every processor shares: the trees "packs", "presets", "meta", "state" and
    "settings"; the base parameters "Enabled", "Gain", "Mix" and "Live" (not in the parameter
    array: a subclass that exposes them adds linked copies before initParams); its channel strip;
    a handle on the shared object; its own web client; an optional effects chain; the load/save
    worker and the preset searcher. A subclass supplies prepareToPlay_internal,
    processBlock_internal and createNativeUI, and ends its constructor with initParams().

    The block frame (processBlock) wraps the subclass's processing in metering, the shared
    transport copy, the MIDI and automation pass, a safety guard, the wet/dry stage, MIDI output
    and load measurement; several steps run only for the top-level processor (isTopLevel), the
    one the host talks to.

    State: getStateInformation writes SaveVar (true) as a ValueTree stream; setStateInformation
    decodes a block (also the older "VC2!" XML form), stores the tree as "state" and lets the
    load/save worker apply it. Presets carry the same bytes; loading one drops the "session".

    Threads: construction, destruction, editors, change messages and preset operations on the
    message thread; the block frame on the audio thread under the callback lock; state
    application and the settings load on the worker "Plug Load-Save Thread" under workerLock.
*/
class Preset_Scanner;

class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    //==============================================================================
    /**
        The processor's load/save worker "Plug Load-Save Thread": applies a stored state tree or
        reads the per-plug-in settings, one job after the other. A state is applied under the
        owner's worker lock; the trees, settings, favourites and MIDI maps change only while the
        worker holds the message-manager lock (in the form a stop request aborts), never while
        it holds the worker lock.

        Requests queue their job and (re)start the worker, also after an earlier stop; only the
        owner's destruction refuses them. A job interrupted by a stop stays queued (a settings
        load runs before a state application, so the state's values win).

        Its queue lives in an object that the worker thread keeps alive, so the thread is not tied
        to the lifetime of this object or of the processor. The thread reaches the processor only
        while holding the "owner" guard, and release() clears it: after release() returns no job
        touches the processor again, and a thread still winding down finds nothing to do. The
        thread is never killed: every job gives up quickly once asked to stop.
    */
    class PlugLoadSave : private juce::Timer
    {
    public:
        enum JobKind
        {
            LoadSettings,   ///< read the per-plug-in settings file
            ApplyState      ///< apply the job tree as a state
        };

        /** The name the worker's threads carry. */
        static constexpr const char* threadName = "Plug Load-Save Thread";

        explicit PlugLoadSave (InternalPlugin& owner);

        /** release (10000) unless released already. */
        ~PlugLoadSave() override;

        /** Queues a job (for ApplyState, tree is the tree to apply: the owner's "state" tree,
            not a copy) and starts the worker unless requests are refused. A job of the same
            kind still queued is replaced. Any thread. */
        void request (JobKind kind, juce::ValueTree tree = {});

        /** Asks the running job to stop and waits up to timeoutMs for the worker to end; the
            unfinished job stays queued. Returns whether the worker has ended. Not on the worker. */
        bool stop (int timeoutMs);

        /** A queued ApplyState job takes tree instead of the tree it was queued with; nothing
            else changes (no job is queued or started). Any thread. */
        void retarget (juce::ValueTree tree);

        /** Refuses requests from now on, stops the worker and lets go of the processor: waits
            up to timeoutMs for a job to leave it, longer only for a job that does not give up
            when asked (never touching a processor that is going). Message thread. */
        void release (int timeoutMs);

        /** True once release() has run. */
        bool isReleased() const;

        /** From now on requests are refused (the owner is being destroyed). */
        void refuseRequests();

        /** True while the worker thread runs (a job is queued, running or being wound down).
            Any thread, lock-free (the audio thread asks). */
        bool isRunning() const noexcept;

        /** True when called on the worker thread. */
        bool isWorkerThread() const;

        /** True while a job of the given kind is queued or running. */
        bool hasJob (JobKind kind) const;

        /** The tree of the last ApplyState request; invalid before the first. */
        juce::ValueTree getJobTree() const;

        /** The kind of the job last taken (LoadSettings before the first). */
        JobKind getJobKind() const;

    private:
        struct Shared;

        void timerCallback() override;

        juce::ReferenceCountedObjectPtr<Shared> shared;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugLoadSave)
    };

    //==============================================================================
    /**
        The preset list refresh thread "Preset Searching": created with the processor, not
        started; each request runs one job (refreshPresets), then the content copy once per
        processor when it is the top-level one. It searches nothing.

        The job builds the new list privately, from a copy of the library's list for the plug-in
        and the ".fx" files under its folder, and hands it to the message thread, which
        publishes it (into the library's list, under libraryLock) and makes it the processor's
        "presets" tree. The thread never touches the processor: what it needs (the plug-in's
        name, whether it is top-level) is taken on the requesting thread, so a processor being
        destroyed is never called from here. Stopped, never killed, when the processor goes.
    */
    class PresetSearcher : public juce::Thread
    {
    public:
        explicit PresetSearcher (InternalPlugin& processor);

        /** Stops the thread, waiting up to 3000 ms and then for as long as it takes (it is
            never killed: it may hold libraryLock). */
        ~PresetSearcher() override;

        /** Starts a job for the plug-in of that name unless one runs (a request while a job
            runs is dropped). Any thread but this one. */
        void requestRefresh (const juce::String& pluginName, bool isTopLevelProcessor);

        void run() override;

        /** The job: a copy of the library's list cleaned (nameless entries, entries with neither
            store "id" nor "path", entries whose file is gone, and the earlier of two entries of
            one name and pack), then updated from every ".fx" file (a loose one is imported into
            its pack; an unreadable one is set aside by the message thread), then published.
            Nothing is published when it is asked to stop first. This thread. */
        void refreshPresets();

        /** Brings the user's copies of the plug-in's factory presets and of the system-wide
            downloads up to date (copyNewerItems), then removes the user's "group" folder. This
            thread. */
        void copyAssets();

        /** Copies each file of source that is missing or older at its place in destination (the
            same relative path; for a preset, also a copy of the same name in the same pack
            folder), never inside "User", and stamps each copy with the copy time. Files named
            "group", lying directly in a "group" folder or directly in a folder named after the
            plug-in are left out. Stops between files when this thread is asked to exit. */
        void copyNewerItems (const juce::File& source, const juce::File& destination);

        /** Whether the content copy has started (once per processor). Any thread. */
        bool hasCopiedAssets() const noexcept                { return assetsCopied.load(); }

        /** The name of the reserved pack folder and file that are never copied. */
        static constexpr const char* groupName = "group";

    private:
        const juce::WeakReference<InternalPlugin> processor;   // made here, read on the message thread
        juce::SharedResourcePointer<MySharedData> sharedData;

        juce::CriticalSection jobLock;                         // guards the job's inputs below
        juce::String pluginName;
        bool topLevel = false;

        std::atomic<bool> assetsCopied { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearcher)
    };

    //==============================================================================
    explicit InternalPlugin (const BusesProperties& buses);
    ~InternalPlugin() override;

    /** The built-in effect factory: a new processor of the given type with its parameters
        registered, or nullptr for a type without a built-in effect. The caller owns it.
        Message thread. */
    static InternalPlugin* CreatePluginInstance (int type);

    //==============================================================================
    // Operations a subclass may override, in this order.

    /** Loads a description into the first empty slot of the effects chain (adding a slot when
        all are occupied). Creates a plain chain when there is none (message thread). False when
        there is no chain or no slot could be added. */
    virtual bool loadEffect (std::unique_ptr<juce::PluginDescription> description);

    /** True while the load/save worker runs (a state application or the settings load). Any thread. */
    virtual bool isLoading();

    /** False: the worker has no saving job. */
    virtual bool isSaving();

    /** True from before the load/save worker writes the first parameter of a state (or of the
        settings file) until after it has written the last; the MIDI and automation pass leaves
        the parameters alone meanwhile. Any thread. */
    bool isApplyingState() const noexcept           { return applyingState.load(); }

    /** The subclass's preparation, under the callback lock. */
    virtual void prepareToPlay_internal (double sampleRate, int blockSize) = 0;

    /** The subclass's processing of one block, in place; midi is the block's MIDI, and what is
        left in it between 0 and the block's end is the MIDI output. Audio thread. */
    virtual void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

    /** Ownership of the current preset and of its clip ("owned" in "meta" and its "asset"). */
    virtual bool isPresetOwned();
    virtual void setPresetOwned (bool owned);
    virtual bool isAssetOwned();
    virtual void setAssetOwned (bool owned);

    /** Called before a preset upload; nothing here. */
    virtual void uploadAssets (bool isAdministrator);

    /** Does nothing. */
    void valueChanged (juce::Value&) override;

    /** Marks the processor dirty after an edit of a non-meta parameter (not while loading, not
        for index -1). Told by each parameter on the message thread, host writes included. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** Keeps the open gestures; in Live mode "Enabled" is on exactly while one is open. Message
        thread (gestures of MIDI-learned values reach the host from there too); no lock, no
        allocation. */
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** The subclass's own panel; createEditor wraps it in the editor window. Message thread. */
    virtual juce::Component* createNativeUI() = 0;

    /** Switches the process-wide debug mode (debugMode) on; returns null. */
    virtual juce::Component* getDebugView();

    /** Nothing here (the sampler deck loads clips). */
    virtual void loadAudio (juce::File file);

    /** Called at the end of loadSettings with the settings tree; nothing here. */
    virtual void settingsLoaded (juce::ValueTree settings);

    /** Called after a handled store answer or finished download; nothing here. Message thread. */
    virtual void API_InfoFinished (API_Adaptor::Response response);
    virtual void API_DownloadFinished (API_Adaptor::Response response);

    /** Reads the per-plug-in settings file into settingsTree and applies it. Load/save worker. */
    virtual void loadSettings();

    /** Writes the settings into settingsTree and the tree into the file. Message thread. */
    virtual void saveSettings();

    /** The subclass's scene: restored from / written into the state tree's root. */
    virtual void loadScene (juce::ValueTree root);
    virtual void saveScene (juce::ValueTree root);

    /** The subclass's session: the state tree's "session" child (host state only). */
    virtual void loadSession (juce::ValueTree session);
    virtual void saveSession (juce::ValueTree session);

    /** Dispatches loadRequest, the web client, "Live" and the effects chain. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    // Host-facing answers
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    using juce::AudioPluginInstance::processBlock;
    using juce::AudioPluginInstance::processBlockBypassed;

    /** The block frame. Audio thread, under the callback lock. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The frame of a stage that an owner embeds and runs from inside its own frame (whose
        flush-to-zero mode holds): a block that would give the frame nothing to do (no MIDI, no
        moving parameter, meter, dry copy, load meter, load or save, the owner's play head) goes
        straight to processBlock_internal, any other through processBlock. Audio thread. */
    void processNestedBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

protected:
    /** processNestedBlock with inner (buffer, midi) -> bool in processBlock_internal's place when
        the frame has nothing to do; gives what inner gave, or false after the whole frame. */
    template <typename Inner>
    bool processNestedBlockWith (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Inner&& inner)
    {
        if (nestedFrameHasWork (buffer.getNumSamples(), midi))
        {
            processBlock (buffer, midi);
            return false;
        }

        offlineLoadWaitGivenUp = false;   // as the frame's wait does when nothing loads
        midiCopy.clear();
        const bool result = inner (buffer, midiCopy);
        passMidiOut (buffer.getNumSamples(), midi);
        return result;
    }

public:

    /** Audio and MIDI pass unchanged. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;

    /** True, but false under LV2. An LV2 plug-in has one event input for MIDI, parameter
        changes and the host's time position; a host that counts it as a MIDI input (Ardour does)
        leaves it unconnected on an audio track and then sends it no time position at all. The
        LV2's description, written from this, offers no MIDI there, so the transport comes. */
    bool acceptsMidi() const override;

    /** True: the frame emits MIDI, and wrappers drop the MIDI of a plug-in that says it has none. */
    bool producesMidi() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;

    /** 0: the one program. */
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Keeps the play head when it is null or unchanged. A processor made for an LV2 or VST3
        host follows it through continuingPlayHead, which derives what the host's position
        leaves out and carries it on between the host's announcements. Any thread. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    using juce::AudioPluginInstance::getParameterName;
    const juce::String getParameterName (int parameterIndex) override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    /** The host name of parameter i: its name ("none" when empty), prefixed "(effect) " once for
        every one of the chain's first four loaded slots that exposes it. */
    juce::String getExposedParameterName (int parameterIndex);

    //==============================================================================
    // Block frame parts
    /** Meters, program-change stepping and MIDI history (top level), MIDI learn, automation and
        modulation steps for one block. Reads midi only. Audio thread. */
    void processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi);

    /** The wet/dry crossfade by "Mix" and "Enabled" against dryBuffer, then the channel strip.
        Top-level processor, or an embedded stage that keepsDryCopy. Audio thread. */
    void mixToBuffer (juce::AudioBuffer<float>& buffer);

    /** Preset stepping over presetNames. Message thread. */
    void nextPreset();
    void prevPreset();
    void setPreset (int index);

    //==============================================================================
    // Dirty state and Live mode
    /** "dirty" of "meta"; true when absent or when "meta" is invalid. Any thread, lock-free: the
        answer is kept up to date by the tree's listener. */
    bool isDirty();

    /** Writes "dirty" into "meta" and "state" and sends the change message ("meta" invalid:
        nothing). */
    void setDirty (bool dirty);

    /** Live: "Enabled" becomes momentary and light blue; otherwise a gold toggle. */
    void setLiveMode (bool live);

    //==============================================================================
    // State
    /** getName() kept to letters, digits and "_": the root type of the state tree. */
    juce::Identifier getPlugID() const;

    /** The state tree: "meta" properties and children, "session" (withSession only), "Enabled",
        the array's parameters by save scope, the channel strip and the subclass's scene. */
    juce::ValueTree SaveVar (bool withSession);

    /** Decodes a block (ValueTree stream, or the older "VC2!" XML form) and takes it in with
        LoadVar; a block that does not decode changes nothing but the restore flags. keepSession
        is true for host state, false for presets. Any thread. */
    void setStateFromData (const void* data, int size, bool keepSession);

    /** The tree a state block holds (ValueTree stream, or the older "VC2!" XML form within the
        stream's bounds), or an invalid tree when it holds none. Any thread. */
    static juce::ValueTree readStateBlock (const void* data, int size);

    /** Takes a state tree in: merges its metadata, drops its "session" unless keepSession,
        stores it as "state" and requests its application. */
    void LoadVar (juce::ValueTree tree, bool keepSession);

    /** Adds this processor's nested entry (SaveVar (false)) as the first child of parent, under
        the message-manager lock. */
    void saveToTree (juce::ValueTree& parent);

    /** Restores this processor from the first child of parent whose type is getPlugID(). */
    void loadFromTree (juce::ValueTree& parent);

    /** The per-plug-in settings file: mapsDir / getName() made a legal file name. It is written
        under the name it was read with ("pluginName"). */
    juce::File getSettingsFile() const;

    //==============================================================================
    // Load/save worker
    /** Requests the settings load once, for the top-level processor only. */
    void loadSettingsIfNeeded();

    /** Refuses further requests, stops the load/save worker and releases it (never by force:
        jobs give up quickly once asked); returns within 3000 ms unless a load hook ignores the
        stop request. After it no job touches this processor again. A subclass whose load hooks
        (loadScene, loadSession, loadSettings, settingsLoaded) use its own members calls it
        first in its destructor: the base's destructor runs after those members are gone, and
        asserts that no job is still running when it was not called. Message thread. */
    void stopLoadSaveWorker();

    /** Asks a running load/save job to stop before a restore replaces what it works on, and
        waits for it (up to 5 s; jobs give up quickly once asked); the job stays queued for the
        restore's own request to replace. Nothing on the worker itself. */
    void stopRunningJob();

    /** Registers the array's parameters not yet registered (host index = array index) and
        starts the once-per-process user refresh. The last call of every constructor. */
    void initParams();

    /** The pack folders of this plug-in's preset folder and the "packs" names, natural order. */
    juce::StringArray getPresetPacks();

    //==============================================================================
    // Presets: ".fx" files below presetDir() / getName() / <pack>. A preset is (pack, name):
    // where a pack is known it is carried, a bare name finds the newest copy. Names and packs are
    // text, never patterns or paths: every file created, moved or set aside lies inside the
    // plug-in's preset folder, and nothing of the user's is deleted (a file that cannot be read
    // is set aside as "<name>.fx.broken", with a notice). Message thread unless said otherwise.

    /** Loads the named preset (of that pack when one is given); a missing one is asked from the
        store once and loaded when it arrives. The bool is not used. */
    void loadPreset (juce::String name, bool unused = false, const juce::String& pack = {});

    /** Writes the current preset (the host state bytes) as the file "<name>.fx" in its pack's
        folder ("User" for everyone but an administrator, whose empty pack is "Core"), under the
        worker lock; other packs' presets of that name stay. Returns the file written, or an
        empty File when nothing was written (while loading, no state, no legal name). */
    juce::File saveCurrentPreset();

    /** "name" of "meta", else "preset_name", else "presetName", else empty. */
    juce::String getCurrentPresetName();

    /** The current preset's place in presetNames (found by its file's name), or -1. */
    int getCurrentPresetIndex();

    /** The preset file of that name (ignoring case) below the plug-in's preset folder, named as
        the writer names it (without the characters a file name may not hold) or as the name
        itself: with a pack, the one in that pack's folder (else a loose copy); without, the
        newest copy. An empty File when there is none. Deletes nothing. */
    juce::File getFileForPreset (const juce::String& name, const juce::String& pack = {});

    /** Asks the store for a preset file, once while it is on its way (the last name asked is
        shared by every processor). Returns whether a request for it is on its way (sent now or
        before): false, and nothing recorded, when none could be sent. */
    bool downloadPreset (const juce::String& name);

    /** Imports a preset file into the preset list; a loose file (directly in the plug-in's
        folder) moves into its pack's folder ("User" when it names none), never over a "User"
        preset. Then rebuilds the list. */
    void addPreset (juce::File file);

    /** addPreset on the preset file of that name, if there is one, then a change message. */
    void refreshPresetFromFile (const juce::String& name);

    /** Takes the library's preset list for this plug-in as "presets", rebuilds presetNames from
        the ".fx" files (one per name ignoring case, sorted) and sends a change message. With
        false it also asks the preset searcher for a background refresh (never waits). */
    void refreshPresetsTree (bool withoutWorker);

    /** The "presets" record of that name (and pack, when given), appended when missing; the
        current preset's name in other case gives the current preset's record. */
    juce::ValueTree getMetaForPreset (juce::String name, const juce::String& pack = {});

    /** Every ".fx" file below folder (recursively, or only directly in it), hidden ones
        included, in the order the search finds them (a download's partial file ends in ".part"
        and a save's temporary file is never among them). Extensions are compared ignoring case.
        Any thread. */
    static juce::Array<juce::File> findPresetFiles (const juce::File& folder, bool recursive = true);

    /** A preset file's XML, read within the size bound and parsed by parseBoundedXml; null when
        it cannot be read. Any thread. */
    static std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file);

    /** The ".fx" names directly in the pack's folder (the plug-in folder for an empty pack), in
        natural order; empty when the folder does not exist. */
    juce::StringArray getPresetsInPack (const juce::String& pack);

    /** "meta" and "state" become new empty trees (their listeners are redirected). */
    void clearMetaAndState();

    /** Set the first time a selector or the quick-launch row needs the preset list. */
    bool isPresetTreeRefreshed() const noexcept         { return presetsScanned; }
    void markPresetTreeRefreshed() noexcept             { presetsScanned = true; }

    //==============================================================================
    // Store metadata. "meta" is this processor's own copy of its preset's list record: merges go
    // into the list and back into it, so one instance never marks another dirty or clears its clip.

    /** The current preset's record, "meta" itself (not a copy). */
    juce::ValueTree getPresetMetaData() const           { return metaTree; }

    /** Merges a record (a store answer, a preset file, a restored state) into the list record of
        its name: only a record of this plug-in with a name and an "id"; "owned" is never
        cleared, "id" only added, a "download_link" ending "fx" skipped, legacy keys removed. A
        record of another store id replaces a list record of the same name and pack. Never
        waits: while another thread holds the worker lock the merge is retried on the message
        thread after the job. Any thread. */
    void updateMetadata (juce::ValueTree tree);

    /** Asks the store for the current preset's record (top-level processor only). */
    void refreshPresetMeta (bool synchronous);

    //==============================================================================
    // The store clip of the current preset: the "asset" child of "meta".

    /** The clip's store id; -1 for none. Creates an empty "asset" child when missing. */
    int getAssetId();

    /** Merges a clip record of the same clip (or into a record without one), keeps "owned" once
        set, and downloads the clip when its file is missing. */
    void addAssetMetaData (juce::ValueTree asset);

    /** The first of "download_link", "audio_link", "preview_link" the record has (an empty one
        gives an empty URL). An old marketplace address also asks the store for the record. */
    juce::URL getAssetURL();

    /** Where the clip's download lands, or an empty File without an address. */
    juce::File getAssetFile();

    /** Asks the store for the clip's record; the record held stays until the answer for the
        requested id arrives. */
    void refreshAssetMeta (bool synchronous);

    /** The synchronous refreshPresetMeta and then refreshAssetMeta for a worker that needs
        their answers in place before it goes on, without the message thread waiting for the
        store: each request is posted off the message thread by this processor's client, its
        answer applied as any other answer, and then (the clip's request made after the preset's
        answer, which may name another clip) onApplied is called. Called at once for what there
        is nothing to ask; never called once the processor has gone. Message thread. */
    void refreshStoreRecordsInBackground (std::function<void()> onApplied);

    /** One pass over the web client's answers, newest to oldest: errors dropped, user data,
        pack, preset and clip records, purchases, saved presets ("Preset Saved") and finished
        downloads (a ".fx" imported and, when its load is pending, loaded). Message thread. */
    void APIAdaptorFinished();

    //==============================================================================
    /** The effects chain, created (one slot) when the processor has none; the creation happens
        on the message thread only (it takes the message-manager lock), elsewhere this gives null
        while there is no chain. Not on the audio thread: audio code uses findEffectsHost. */
    EffectsHost* getEffectsHost();

    /** The effects chain if there is one, else null; never creates one. Any thread (the audio
        thread skips the chain while there is none). */
    EffectsHost* findEffectsHost() const noexcept       { return publishedEffectsHost.load (std::memory_order_acquire); }

    /** Installs the processor's effects chain (the processor listens to it). Message thread. */
    void setEffectsHost (std::unique_ptr<EffectsHost> host);

    //==============================================================================
    // Members more than one thread touches, each with its owning thread. The trees, settings,
    // favourites and arm-to-record belong to the message thread: the load/save worker changes
    // them only while it holds the message-manager lock, and a restore on another thread does
    // the same. A tree accessor returns a handle on the processor's own tree.

    /** "meta": the current preset's metadata ("name", "dirty", "owned", "asset", ...). */
    juce::ValueTree getMetaTree() const                 { return metaTree; }

    /** "state": the restored state the worker applies next or has applied. */
    juce::ValueTree getStateTree() const                { return stateTree; }

    /** "settings": the per-plug-in settings as read from the file. */
    juce::ValueTree getSettingsTree() const             { return settingsTree; }

    /** "packs" and "presets": the store's pack records and preset metadata. */
    juce::ValueTree getPacksTree() const                { return packsTree; }
    juce::ValueTree getPresetsTree() const              { return presetsTree; }

    /** Makes "packs" the given tree (a handle on it, not a copy), as the content tool does with
        the library's pack list of the plug-in while the processor knows no packs. A tree of the
        library is then changed only under its libraryLock. Message thread. */
    void setPacksTree (juce::ValueTree packs);

    /** The ten quick-launch slots (settings file "favorite0".."favorite9"). */
    juce::StringArray getFavorites() const              { return favorites; }
    void setFavorite (int slot, const juce::String& name);

    /** Arm-to-record (settings file "armToRec"). */
    bool isArmedToRecord() const                        { return armToRec; }
    void setArmToRecord (bool shouldArm)                { armToRec = shouldArm; }

    /** Millisecond time of the last state restore (any thread, atomic). */
    juce::int64 getLastRestoreTime() const noexcept     { return lastRestoreTime.load(); }

    /** True while the current preset has a name (what getCurrentPresetName finds), kept by the
        trees' owner for the audio thread's one-time default preset. Any thread, lock-free. */
    bool hasPresetName() const noexcept                 { return presetNamed.load(); }

    /** The load/save worker (its operations are thread-safe). */
    PlugLoadSave& getLoadSaveWorker() const             { return *loadSaveThread; }

    /** Held by the load/save worker while it applies a state, by the preset save and the
        metadata merge, and by a host save waiting for a running application. */
    juce::CriticalSection& getWorkerLock() noexcept     { return workerLock; }

    /** How many state applications on the worker have taken their copy of the state: from then
        on the job needs the message thread only after the values are in force. Any thread. */
    int getStateCopiesTaken() const noexcept            { return stateCopiesTaken.load(); }

    //==============================================================================
    AudioNode audioNode;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    std::atomic<juce::int64> lastRestoreTime { 0 };   // written by restores (any thread)
    std::atomic<bool> presetNamed { false };          // both written with "meta", read by any thread
    std::atomic<bool> dirtyMirror { true };

public:
    std::atomic<float> midiInLevel { 0.0f };          ///< MIDI input meter, 0..1 (audio thread writes)
    std::atomic<float> midiOutLevel { 0.0f };         ///< MIDI output meter, 0..1

    juce::String pendingPresetName;                   ///< a preset whose load waits for its download
    juce::String pendingPresetPack;                   ///< its pack, when known

    /** Its change message asks the worker to apply "state". */
    juce::ChangeBroadcaster loadRequest;

    std::unique_ptr<PresetSearcher> presetSearcher;

    /** Starts the administrator's content tool for a job (Preset_Scanner, modes 0 to 4) on this
        processor; the processor keeps it, frees the finished ones and stops the rest when it
        goes. Message thread. */
    void startContentTool (int mode);

    /** The number of this processor's content tools still working. Message thread. */
    int getNumRunningContentTools() const;

    std::atomic<float> cpuLoad { 0.0f };              ///< last block's processing time / its duration

    /** The load meters showing cpuLoad (message thread writes). The top level measures its load
        on every block; a nested processor, of which a product runs many, only while one shows it. */
    std::atomic<int> loadMeters { 0 };

    /** Only the processor the host talks to; set once, before processing, by the creation entry. */
    bool isTopLevel = false;

    /** Whether the block frame meters the block's input and output into the strip. Owners clear
        it, before processing, for an embedded stage whose levels no view shows. */
    bool metersBlocks = true;

    /** Whether a nested block keeps the dry copy that mixToBuffer reads (the top level's always
        does). Owners set it, before processing, for an embedded stage they mix themselves. */
    bool keepsDryCopy = false;

    /** True when a sample of data[0..n) is NaN or louder than limit (an infinite one too): the
        blown-channel check of the frame and its filters. Any thread; it scans in lanes. */
    static bool hasSampleBeyond (const float* data, int n, float limit) noexcept;

private:
    bool armToRec = false;                            // message thread (the worker under its lock)

public:
    int lastProgramChange = -1;                       ///< last MIDI program; -1 none (audio thread)

private:
    // Declared here, so that they go in this order: the worker before the trees it works on.
    std::unique_ptr<PlugLoadSave> loadSaveThread;     // created and released on the message thread
    std::vector<std::unique_ptr<Preset_Scanner>> contentTools; // message thread; stopped first when the processor goes
    juce::CriticalSection workerLock;

    juce::ValueTree packsTree { "packs" };            // the trees: message thread (see above)
    juce::ValueTree presetsTree { "presets" };
    juce::ValueTree metaTree { "meta" };
    juce::ValueTree stateTree { "state" };
    juce::ValueTree settingsTree { "settings" };

public:
    juce::StringArray searchResults;
    juce::StringArray presetNames;                    ///< what preset stepping walks

    /** Set the first time the quick-launch row scans the preset list. Message thread. */
    bool presetsScanned = false;

private:
    juce::StringArray favorites;                      // message thread (the worker under its lock)

public:

    bool loadsDefaultPreset = true;                   ///< allows the one-time "Default" load
    juce::String defaultPresetName { "Default" };

    /** True once the one-time default preset was asked for, or a state restored first. Any thread. */
    bool wasDefaultPresetRequested() const noexcept   { return defaultPresetRequested.load(); }

private:
    std::atomic<bool> defaultPresetRequested { false }; // set by the audio thread or a restore (any thread)

public:

    int pluginType = noPluginType;                    ///< INTERNAL_PLUGIN_TYPE; the description's unique id

    API_Adaptor apiAdaptor;
    bool browsesAudio = false;

    MidiParam enabledParam;                           ///< "Enabled" (id "intPlugEnabled")
    MidiParam gainParam;                              ///< "Gain": never registered, saved nor applied
    MidiParam mixParam;                               ///< "Mix" 0..100 %

    juce::AudioBuffer<float> dryBuffer;               ///< the block before processing
    float wetGain = 0.0f;                             ///< wet gain at the end of the last block

    MidiParam liveParam;                              ///< "Live" (id "live")

    /** Set by getDebugView for the whole process (the editor shows its debug controls); never
        cleared. Any thread. */
    static std::atomic<bool> debugMode;

    /** The largest number of parameters whose open gestures are tracked. */
    static constexpr int maxTrackedGestures = 1024;

private:
    std::unique_ptr<EffectsHost> effectsHost;             // message thread
    std::atomic<EffectsHost*> publishedEffectsHost { nullptr }; // effectsHost, for any thread

    //==============================================================================
    friend class PlugLoadSave;

    /** Load/save worker, around a state application: raises isApplyingState() and waits for a
        parameter pass the audio thread is in the middle of (a few microseconds). */
    void beginApplyingState();
    void endApplyingState();

    struct ScopedApplyingState
    {
        explicit ScopedApplyingState (InternalPlugin& p) : owner (p)  { owner.beginApplyingState(); }
        ~ScopedApplyingState()                                        { owner.endApplyingState(); }
        InternalPlugin& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedApplyingState)
    };

    bool runApplyStateJob (juce::ValueTree tree);

    /** Takes a record as this processor's own (its properties but "state" and "dirty" into
        "meta"), then merges it into the list. */
    void adoptMetadata (juce::ValueTree tree);

    /** Merges the records whose merge found the worker lock taken. Message thread. */
    void retryDeferredMerges();

    /** refreshPresetMeta's request for the current preset, or an empty URL when it sends
        nothing (not the top-level processor, no name). Message thread. */
    juce::URL presetMetaRequest();

    /** The clip half of refreshStoreRecordsInBackground. Message thread. */
    void refreshAssetMetaInBackground (std::function<void()> onApplied);

    /** A preset's download into fileName (".fx" left out) has ended: an arrived file is
        imported and, when its load waits, loaded; either way the name may be asked for again.
        Message thread. */
    void presetDownloadEnded (const juce::String& fileName, bool arrived);

    /** Moves a loose preset file (directly in pluginFolder) into the folder of pack ("User" for
        a pack that is not a legal folder name), never over a "User" preset: its new place (also
        when a rival import has just moved it there), or an empty File (and an empty pack) when
        it stays where it is. Any thread. */
    static juce::File moveLooseFileIntoPack (const juce::File& pluginFolder, const juce::File& file, juce::String& pack);

    /** The refresh job's end, on the message thread: its unreadable files set aside (when still
        unreadable), its list published into the library's list for name (entries the job
        took are updated in place, entries made since it took its copy stay), then
        refreshPresetsTree (true). */
    void publishPresetList (const juce::String& name, juce::ValueTree list,
                            const std::set<std::pair<juce::String, juce::String>>& taken,
                            const juce::Array<juce::File>& unreadable);

    /** Sets each file aside that is still unreadable (a save or the content copy may have
        replaced it since the job read it). Message thread. */
    void setUnreadablePresetsAside (const juce::Array<juce::File>& unreadable);

    /** Moves an unreadable preset file aside ("<name>.fx.broken") and says so. */
    void setPresetFileAside (const juce::File& file, const juce::String& why);

    /** The plug-in's preset folder, and a pack's folder in it (an empty File for a pack that is
        not a legal folder name). */
    juce::File getPluginPresetFolder();
    juce::File getPackFolder (const juce::String& pack);

    /** Sets the parameters by save scope and the channel strip from a state tree. Under
        workerLock, inside ScopedApplyingState. With stopWhenAsked, gives up (false) when the
        calling worker is asked to stop. A parameter whose host-write count differs from the one
        given for it (the host wrote it since its restore) keeps its value. */
    bool applyParameterValues (const juce::ValueTree& state, bool stopWhenAsked,
                               const std::vector<juce::uint32>& writesAtRestore = {});
    bool runLoadSettingsJob (juce::ValueTree tree);
    bool isOnLoadSaveThread() const;
    void noteMetaState();

    /** True on a thread that has been asked to stop (a worker job gives up then). */
    static bool currentThreadShouldExit();

    void copyTransportFrom (juce::AudioPlayHead& host);
    void stepParameters (int numSamples, juce::MidiBuffer& midi);
    void queuePresetStep (int direction);
    void runQueuedPresetSteps();
    void loadDefaultPresetIfStillWanted();
    static void clearBlownChannels (juce::AudioBuffer<float>& buffer);

    /** Offline, a block that finds a load or save running waits for it (bounded). */
    void waitForLoadOffline();

    /** What the subclass left in midiCopy within the block's n samples becomes the output. */
    void passMidiOut (int n, juce::MidiBuffer& midi);

    /** Whether processBlock would do anything besides processBlock_internal for a nested block. */
    bool nestedFrameHasWork (int n, const juce::MidiBuffer& midi);

    bool writeSettingsFile (juce::ValueTree tree);

    /** Parses XML from outside (state blocks, preset files): one complete, error-free document
        of valid UTF-8 whose elements nest at most 256 deep (JUCE's parser recurses), ending at
        the first zero byte; null otherwise. */
    static std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* text, size_t length);

    /** Enters workerLock, waiting for a state application in progress: without limit off the
        message thread, up to 2000 ms on it. Returns whether the lock was entered. */
    bool waitForRunningApply();

    //==============================================================================
    ContinuingPlayHead continuingPlayHead;            // source set with the play head; the block frame moves it on

    juce::MidiBuffer midiCopy, midiScratch;

    std::array<std::atomic<bool>, maxTrackedGestures> gestureOpen {};
    std::atomic<int> openGestureCount { 0 };

    // Program-change steps from the audio thread, run in order on the message thread: the
    // queue keeps their count, the notifier never posts.
    juce::AbstractFifo presetStepFifo { 64 };
    std::array<int, 64> presetSteps {};
    MessageThreadNotifier presetStepper { [this] { runQueuedPresetSteps(); } };
    MessageThreadNotifier defaultPresetLoader { [this] { loadDefaultPresetIfStillWanted(); } };

    // Merges that found the worker lock taken, retried on the message thread.
    juce::CriticalSection deferredMergeLock;
    juce::Array<juce::ValueTree> deferredMerges;      // guarded by deferredMergeLock
    MessageThreadNotifier mergeRetrier { [this] { retryDeferredMerges(); } };

    int requestedAssetId = -1;                        // the clip whose record was asked for (message thread)

    // The worker raises applyingState and then waits while parameterPassRunning is set; the
    // audio thread sets parameterPassRunning and then reads applyingState. (Both sequentially
    // consistent: one of the two always sees the other.)
    std::atomic<bool> applyingState { false };        // load/save worker
    std::atomic<bool> parameterPassRunning { false }; // audio thread
    bool offlineLoadWaitGivenUp = false;              // audio thread: until the load has ended

    // A host state handed over but not yet applied: what getStateInformation returns meanwhile.
    juce::CriticalSection pendingStateLock;
    juce::MemoryBlock pendingHostState;
    juce::ValueTree pendingHostTree;
    std::vector<juce::uint32> hostWritesAtRestore; // per parameter, as the restore call returned

    /** Millisecond counter when the last job ended: value notices for stores up to then come
        from the job (they reach the message thread after it), not from an edit. */
    std::atomic<juce::uint32> lastJobEndMs { 0 };

    std::atomic<int> stateCopiesTaken { 0 };

    juce::ValueTree settingsAsLoaded;   // the settings file as read: the base of the merge on save
    std::atomic<bool> destroying { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
