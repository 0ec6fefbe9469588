#pragma once

#include "MidiLearners.h"
#include "ParameterValueObject.h"
#include "core/MessageThreadNotifier.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <limits>
#include <memory>

class MySharedData;
class ParameterAutomator;

//==============================================================================
/**
    One control of a processor: a host parameter with a normalised value 0..1, a MIDI-learnable
    control (MidiLearner), a savable item of scenes, presets and the per-plug-in settings, and an
    optional target of tempo-synced automation and of modulation by other effects.

    Its real value lives in a shared, reference-counted ParameterValueObject (`param`), which DSP
    code reads without a lock. Parameters sharing one value object are linked: they show and
    change one value. Every change that does not come from the host enters through updateValue();
    the host writes through setValue(), which takes the same path but is never announced back to
    the host: a host defers an edit the plug-in reports and may apply it after a restore or an
    automation step of its own, so an echo of the host's value would bring that value back.

    Notifications: the host hears of changes asynchronously on the message thread (coalesced:
    the host reads getValue() when the notice runs); bound controls follow the learner's change
    messages. Gestures bracket user edits, sent at once or, while DawSupportsSyncAutomation is set,
    in the deferred form (begin from the message thread, end 100 ms after the last change).
    Nothing here posts a message or touches a tree off the message thread: the audio thread's
    host notices, gestures and state writes wait in atomic flags for the message thread
    (MessageThreadNotifier), which sends a gesture's begin, its value and its end in that order.

    A parameter that has been registered with a processor (its host index is not -1) is owned by
    that processor's parameter tree; an ObjectWithParamArray then leaves its deletion to it.
*/
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    //==============================================================================
    /** A new parameter over range, with host identifier and host name s, learner identifier s
        kept to letters, digits and underscore, and s as its shown name. */
    MidiParam (juce::String s, juce::NormalisableRange<float> range);

    /** A parameter linked to o (sharing its value object) under the host identifier s; the
        learner identifier is s, or o's when s is empty; o's save scope, name and display style. */
    MidiParam (juce::String s, MidiParam& o);

    /** A linked copy of o: host identifier o's learner identifier, o's name and display style;
        save scope 0. */
    explicit MidiParam (MidiParam& o);

    ~MidiParam() override;

    /** The identifier a host of the given format keys a parameter of identifier s by. An LV2 host
        knows a parameter by a name in the plug-in's description, which JUCE writes as the
        identifier percent-escaped with "_" for every character a name cannot hold ("Mag
        Threshold" is "Mag_20Threshold"): under LV2 a parameter's identifier is that name itself,
        so the description holds it as it is and the sessions hosts saved still find it. Every
        other format keeps s. Saved states and presets key values by the learner identifier,
        which is the same in every format. */
    static juce::String hostIdFor (const juce::String& s, juce::AudioProcessor::WrapperType format);

    using MidiLearner::getName;

    //==============================================================================
    // Host-facing (any host thread, the audio thread included)
    juce::String getName (int maximumStringLength) const override;
    float getDefaultValue() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    float getValueForText (const juce::String& text) const override;
    juce::String getLabel() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override;
    bool isMetaParameter() const override;
    juce::String getCurrentValueAsText() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    bool isOrientationInverted() const override;

    /** The host's write: nothing when value equals getValue(), else updateValue (value, false, 0). */
    void setValue (float value) override;

    /** The automator's base while automating, else the modulation base while one is active, else
        the stored real value mapped to 0..1; mirrored (1 - v) when inverted. Any thread. */
    float getValue() const override;

    //==============================================================================
    /** The one value path for non-host changes: value 0..1 (mirrored when inverted) is mapped
        through the active full range, snapped to the current range, quantised, snapped to the
        full range and truncated when the value object is integer-only; then stored (or, while
        automating or modulated, taken as the new base). With notify the host (unless automating)
        and the controls are told. time feeds the value object's real-time curve. Any thread;
        takes no lock. */
    void updateValue (float value0to1, bool notify = true, double time = 0.0);

    /** Posts a value-change notice to the host parameter's listeners (the host and the processor),
        delivered on the message thread with the value getValue() then reports. Any thread. */
    void notifyHost();

    /** The processor and its parts, which follow every change: told of every value notice,
        also those kept from the host (its own writes, values it knows), and of every gesture,
        always on the message thread. Not on JUCE's listener list, which a host wrapper's write
        calls on its own thread. Message thread. */
    void addOwnerListener (juce::AudioProcessorParameter::Listener* listener);
    void removeOwnerListener (juce::AudioProcessorParameter::Listener* listener);

    /** Counts the host's writes through setValue (odd while one is storing). Any thread. */
    juce::uint32 getHostWriteCount() const noexcept     { return hostWrites.load(); }

    /** The parameter joins the host's list, whose first read takes the value as it is now: a
        notice of that same value is not sent to the host. Called by the processor for a host that
        reads the values it lists (an LV2 host reads none and is sent a notice instead). Any
        thread. */
    void joinHost() noexcept;

    /** Opens a change gesture (nothing while one is open on the value object). Any thread: off
        the message thread the host hears of it from the message thread. */
    void startGesture();

    /** Closes the open gesture (nothing while none is open), after the host has had the value.
        Any thread, as startGesture. */
    void endGesture();

    /** The normalised real value as a MIDI value 0..127, not mirrored. */
    int getMidiValue() override;

    /** Applies a matched MIDI value by triggerMode (continuous, toggle or momentary) inside a
        gesture. Audio thread. */
    void onMidiMatched (float value, double time) override;

    //==============================================================================
    /** Shares o's value object (o null: a fresh one and the name "none"); with takeName, o's name.
        Copies o's displayStyle. Message thread or load/save worker, never while the audio path
        runs the parameter. */
    void linkToParam (MidiParam* o, bool takeName = true, bool unused = false);

    /** Shows p from now on (no value is written, the host is not told); a change message. Same
        threads as linkToParam. */
    void setParam (ParameterValueObject* p, bool unused = false);

    /** Makes a quantisation type available with its full range (ParameterValueObject::setQProps). */
    void setQProps (ParameterValueObject::QuantizeType type, juce::NormalisableRange<float> range,
                    int keySelectable, bool unused = false);

    /** The pitch root key, 0..11. */
    void setQKey (int key);

    /** The value object's enabled value, or true while a gesture is open. */
    bool isEnabled() const;

    /** Sets the value object's enabled value; a change message. Message thread. */
    void setEnabled (bool shouldBeEnabled);

    /** Sets the units ("meas" only once beat quantisation is available). No notification. */
    void setUnits (juce::String units);

    /** Sets the active current range to lo..hi, widening (or first setting) the full range when
        needed, and clamps the stored value into it. lo must be below hi. Message thread. */
    void setRange (float lo, float hi);

    /** Sets a real value through updateValue (notifying); nothing when it is already stored. */
    void setParamValue (float realValue);

    /** The automator's base while automating (normalised, not mirrored), else getValue(). */
    float getAutomationBaseValue() const;

    /** Stores the normalised position of the real value defaultReal in the effective record: the
        value the host's "reset to default" and the scene reset both give back. */
    void setDefaultValue (float defaultReal);

    //==============================================================================
    /** Adds amount x modDepth as an offset on top of the value, ramped over 50 ms from the second
        call on. Audio thread, once per block of the modulating effect. */
    void setMod (float amount);

    /** Ends a modulation: the base value is stored; with glide the offset ramps to 0 in the
        following blocks, otherwise it is dropped at once. Any thread. */
    void endMod (bool glide);

    /** The processor's per-block modulation step: advances the ramp by numSamples, stores the
        modulated value and ends a finished ending modulation. Audio thread. */
    void advanceModulation (int numSamples);

    /** True while a modulation is active or its ramp still runs. */
    bool needsModulationStep() const noexcept      { return modBase.load() != -1.0f || modRamp.isSmoothing(); }

    //==============================================================================
    /** Writes this parameter's node (named by the learner identifier) into scene. Ends an active
        modulation with a glide first. Message thread or load/save worker. */
    void saveScene (juce::ValueTree scene);

    /** Restores from this parameter's node of scene (created empty when missing). A node without a
        usable "value" resets the parameter to its default; a restored value is kept within the
        active full range. Message thread or load/save worker (stops when that thread is asked to
        exit). */
    void loadScene (juce::ValueTree scene);

    /** Reads inversion, the MIDI map and (save scope 1 and 2) the value from the per-plug-in
        settings tree. Load/save worker or message thread. */
    void loadSettings (juce::ValueTree settingsTree);

    //==============================================================================
    /** True when the automator exists, has this parameter and is switched on. Any thread. */
    bool isAutomating() const noexcept;

    /** False when neither isAutomating() nor needsModulationStep() can be true: the block pass
        tests this first, as most parameters have neither. Audio thread. */
    bool mayNeedBlockStep() const noexcept          { return getAutomator() != nullptr || needsModulationStep(); }

    /** The automator, or null before it is first needed. Any thread: it is published once, fully
        built, and lives as long as the parameter. */
    ParameterAutomator* getAutomator() const noexcept { return automator.load (std::memory_order_acquire); }

    /** The owner's flag that this parameter raises (release) whenever mayNeedBlockStep() may have
        turned true, so that a block pass can skip parameters while none moves. Set by the owning
        array as it takes the parameter (the flag lives as long as the array). */
    void setBlockStepFlag (std::atomic<bool>* flag) noexcept { blockStepFlag = flag; }

    /** The automator, created on first use. Message thread or load/save worker. */
    ParameterAutomator& getOrCreateAutomator();

    /** The value object's active current range. */
    const juce::NormalisableRange<float>& getCurrentRange() const;

    /** True once a processor has registered this parameter (host index not -1). */
    bool isIndexed() const noexcept                   { return getParameterIndex() >= 0; }

    /** "paramState": a copy of the node the last loadScene read; its "value" follows getValue()
        on the message thread. Message thread. */
    juce::ValueTree getParamState() const;

    //==============================================================================
    // State that more than one thread touches
    /** The normalised modulation base, -1 while no modulation is active. Any thread: written by
        setMod and the block pass (audio thread), by updateValue and endMod (any thread). */
    float getModulationBase() const noexcept        { return modBase.load(); }

    /** The multiplier of modulation amounts. Set by the owner (message thread) and loadScene
        (load/save worker); read by setMod on the audio thread. */
    float getModDepth() const noexcept              { return modDepth.load(); }
    void setModDepth (float depth) noexcept         { modDepth = depth; }

    /** How matched MIDI is applied: 0 continuous, 1 toggle, 2 momentary. Set by owners and
        controls (message thread); read by onMidiMatched on the audio thread. */
    int getTriggerMode() const noexcept             { return triggerMode.load(); }
    void setTriggerMode (int mode) noexcept         { triggerMode = mode; }

    /** Millisecond counter at the last updateValue (all ones before the first). Written on any
        thread; read by the deferred gesture end on the message thread. */
    juce::uint32 getLastChangeMs() const noexcept   { return lastChangeMs.load(); }

    //==============================================================================
    ParameterValueObject::Ptr param;                ///< the value holder (null only after setParam (nullptr))
    bool isMeta = false;                            ///< reported by isMetaParameter; set by the owner before use
    int saveScope = 0;                              ///< 0 every state tree, 1 host state and settings, 2 settings only
    juce::String displayStyle;                      ///< value label hint: "1/", "1:", ":1" or empty
    bool altColour = false;                         ///< bound buttons draw in an alternate colour

protected:
    void timerCallback() override;
    void PVO_Changed (ParameterValueObject& changed) override;
    void valueChanged (juce::Value& changed) override;

private:
    //==============================================================================
    /** Work that waits for the message thread, one bit each. */
    enum Notices
    {
        hostValueNotice    = firstOwnerNotice,      ///< the host's listeners get getValue()
        gestureBeganNotice = firstOwnerNotice << 1, ///< a gesture was opened off the message thread
        gestureEndedNotice = firstOwnerNotice << 2, ///< a gesture was closed off the message thread
        stateValueNotice   = firstOwnerNotice << 3  ///< paramState's "value" follows getValue()
    };

    void attachTo (ParameterValueObject* p);
    void detach();
    void sendDeferredGestureState (bool open);
    float getStoredNormalised() const;
    void storeModulated (float base, float offset);
    void resetToDefault();

    void handleNotices (int work) override;
    void sendPendingHostValue();
    void sendValueNotice();
    void openHostGesture();
    void closeHostGesture();
    void sendGesture (bool starting);
    void writeStateValue();
    void replaceParamState (juce::ValueTree node);

    juce::SharedResourcePointer<MySharedData> sharedData;

    void wantBlockStep() noexcept;

    std::atomic<float> modBase { -1.0f };           // any thread
    std::atomic<bool>* blockStepFlag = nullptr;     // the owner's, set before any block
    std::atomic<float> modDepth { 0.5f };           // any thread
    juce::SmoothedValue<float> modRamp;             // under modLock
    bool modEnding = false;                         // under modLock
    juce::SpinLock modLock;                         // the audio side only try-locks it

    std::atomic<int> triggerMode { 0 };             // any thread
    std::atomic<juce::uint32> lastChangeMs { 0xffffffffu }; // any thread

    // Host writes through setValue: odd while one is storing. A host notice remembers the count
    // it was asked at and is kept from the host when the host has written since (or was writing then).
    std::atomic<juce::uint32> hostWrites { 0 };     // any thread
    std::atomic<juce::uint32> hostNoticeAsked { 0 }; // any thread

    // The value the host last wrote or was told (NaN before it joined): a notice of that same
    // value tells the host nothing and is not sent.
    std::atomic<float> hostHeard { std::numeric_limits<float>::quiet_NaN() }; // any thread
    juce::ListenerList<juce::AudioProcessorParameter::Listener> ownerListeners; // message thread

    juce::CriticalSection automatorLock;            // creation only (message thread, load/save worker)
    std::unique_ptr<ParameterAutomator> ownedAutomator; // under automatorLock
    std::atomic<ParameterAutomator*> automator { nullptr }; // published once it is built

    mutable juce::CriticalSection stateLock;        // never taken on the audio thread
    juce::ValueTree paramState;                     // under stateLock

    bool hostGestureOpen = false;                   // message thread: the host was told of a begin

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
