#include "ParameterReferencer.h"

#include "ParameterAutomator.h"
#include "core/FloatCompare.h"
#include "core/HostDetection.h"
#include "core/MySharedData.h"

#include <cmath>
#include <cstdio>

namespace
{
    constexpr int parameterVersionHint = 830;

    const juce::Identifier valueKey ("value");

    bool onMessageThread() noexcept
    {
        return MessageThreadNotifier::isThisTheMessageThread(); // lock-free: the audio thread asks
    }

    /** The host identifier for the format the plug-in was loaded as. */
    juce::ParameterID hostParameterId (const juce::String& s)
    {
        return { MidiParam::hostIdFor (s, juce::PluginHostType::getPluginLoadedAs()), parameterVersionHint };
    }

    const juce::NormalisableRange<float>& fallbackRange()
    {
        static const juce::NormalisableRange<float> range;
        return range;
    }
} // namespace

//==============================================================================
MidiParam::MidiParam (juce::String s, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (hostParameterId (s), s)
{
    setId (s);

    ParameterValueObject::Ptr fresh (new ParameterValueObject());
    fresh->setQProps (ParameterValueObject::unquantized, range, 0);
    attachTo (fresh.get());
}

MidiParam::MidiParam (juce::String s, MidiParam& o)
    : juce::RangedAudioParameter (hostParameterId (s), s)
{
    setId (s.isNotEmpty() ? s : o.getId().toString());
    attachTo (o.param.get());
    saveScope = o.saveScope;
    linkToParam (&o, true);
}

MidiParam::MidiParam (MidiParam& o)
    : MidiLearner(),
      juce::RangedAudioParameter (hostParameterId (o.getId().toString()), o.getName()),
      ParameterValueObject::Listener(),
      juce::Value::Listener(),
      juce::Timer()
{
    attachTo (o.param.get());
    linkToParam (&o, true);
}

juce::String MidiParam::hostIdFor (const juce::String& s, juce::AudioProcessor::WrapperType format)
{
    if (format != juce::AudioProcessor::wrapperType_LV2)
        return s;

    // The escaped form holds letters, digits, "_-.~" and "%": a name keeps letters, digits, "_"
    // and "-" (and starts with a letter or "_").
    auto name = juce::URL::addEscapeChars (s, true);

    for (auto* c : { "%", ".", "~" })
        name = name.replace (c, "_");

    if (name.isNotEmpty() && ! (juce::CharacterFunctions::isLetter (name[0]) || name[0] == '_'))
        name = "_" + name.substring (1);

    return name;
}

MidiParam::~MidiParam()
{
    stopNotices(); // the notices' callback uses the members below
    stopTimer();
    detach();
    masterReference.clear();
    automator = nullptr;
    ownedAutomator.reset();
}

//==============================================================================
void MidiParam::attachTo (ParameterValueObject* p)
{
    param = p;

    if (p != nullptr)
    {
        p->add_PVO_Listener (this);
        p->getGestureValue().addListener (this);
        p->enabled.addListener (this);
    }
}

void MidiParam::detach()
{
    if (param != nullptr)
    {
        param->remove_PVO_Listener (this);
        param->getGestureValue().removeListener (this);
        param->enabled.removeListener (this);
        param = nullptr;
    }
}

float MidiParam::getStoredNormalised() const
{
    return param != nullptr ? convertTo0to1 (param->getValue()) : 0.0f;
}

const juce::NormalisableRange<float>& MidiParam::getCurrentRange() const
{
    return param != nullptr ? param->getActiveProps().currentRange : fallbackRange();
}

bool MidiParam::isAutomating() const noexcept
{
    const auto* a = getAutomator();
    return a != nullptr && a->owner != nullptr && a->automating.load();
}

ParameterAutomator& MidiParam::getOrCreateAutomator()
{
    const juce::ScopedLock sl (automatorLock);

    if (ownedAutomator == nullptr)
    {
        ownedAutomator = std::make_unique<ParameterAutomator> (this);
        automator.store (ownedAutomator.get(), std::memory_order_release);
        wantBlockStep();
    }

    return *ownedAutomator;
}

void MidiParam::wantBlockStep() noexcept
{
    if (blockStepFlag != nullptr)
        blockStepFlag->store (true, std::memory_order_release);
}

juce::ValueTree MidiParam::getParamState() const
{
    const juce::ScopedLock sl (stateLock);
    return paramState;
}

void MidiParam::replaceParamState (juce::ValueTree node)
{
    const juce::ScopedLock sl (stateLock);
    paramState = node;
}

void MidiParam::writeStateValue()
{
    const juce::ScopedLock sl (stateLock);

    if (paramState.isValid())
        paramState.setProperty (valueKey, (double) getValue(), nullptr);
}

//==============================================================================
juce::String MidiParam::getName (int) const
{
    return MidiLearner::getName().isEmpty() ? juce::String ("none") : MidiLearner::getName();
}

float MidiParam::getDefaultValue() const
{
    return param != nullptr ? param->getEffectiveProps().defaultValue : 0.0f;
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return param != nullptr ? param->getActiveProps().fullRange : fallbackRange();
}

float MidiParam::getValueForText (const juce::String& text) const
{
    return convertTo0to1 (text.getFloatValue());
}

juce::String MidiParam::getLabel() const
{
    return param != nullptr ? param->units : juce::String();
}

bool MidiParam::isDiscrete() const          { return false; }
bool MidiParam::isAutomatable() const       { return true; }
bool MidiParam::isMetaParameter() const     { return isMeta; }
bool MidiParam::isOrientationInverted() const { return isInverted(); }

bool MidiParam::isBoolean() const
{
    const auto& range = getNormalisableRange();
    return param != nullptr && range.start == 0.0f && range.end == 1.0f && param->integerOnly;
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (param != nullptr ? param->getValue() : 0.0f, 2);
}

juce::String MidiParam::getText (float normalisedValue, int) const
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) convertFrom0to1 (normalisedValue));
    return text;
}

//==============================================================================
void MidiParam::setValue (float value)
{
    if (value == getValue())
        return;

    // The count is odd while the value is stored: the notice this store asks for is the host's
    // own value and only the processor hears it, as it does any notice still waiting from before.
    hostWrites.fetch_add (1);
    updateValue (value, false, 0.0);
    hostHeard.store (value);
    notifyHost(); // for the processor: a base taken while automating stores nothing to be told of
    hostWrites.fetch_add (1);
}

float MidiParam::getValue() const
{
    float v = 0.0f;

    if (isAutomating())
    {
        v = getAutomator()->baseValue.load();
    }
    else
    {
        const float base = modBase.load();
        v = base != -1.0f ? base : getStoredNormalised();
    }

    return isInverted() ? 1.0f - v : v;
}

void MidiParam::updateValue (float value0to1, bool notify, double time)
{
    lastChangeMs = juce::Time::getMillisecondCounter();

    if (param == nullptr || ! std::isfinite (value0to1))
        return;

    float v = isInverted() ? 1.0f - value0to1 : value0to1;

    const auto& full = param->getActiveProps().fullRange;
    const auto& current = param->getActiveProps().currentRange;

    float real = convertFrom0to1 (v);
    real = current.snapToLegalValue (real);
    real = param->quantizeValue (real);
    real = full.snapToLegalValue (real);

    if (param->integerOnly)
        real = std::trunc (real);

    const float n = convertTo0to1 (real);
    const bool automating = isAutomating();

    if (automating)
    {
        auto& base = getAutomator()->baseValue;

        if (base.load() != n)
            base = n;
    }
    else if (modBase.load() != -1.0f)
    {
        modBase = n;
        wantBlockStep();   // an ending modulation may have ended meanwhile
    }
    else
    {
        // real lies within the full range already, so it is stored as it is rather than through
        // another round trip to 0..1, which would add rounding noise to whole-number values.
        param->setStoredValue (real);

        if (param->recordsRealTime())
            param->addRealTimePoint (real, (float) time);
    }

    // Trees are for the message thread: elsewhere the state's value follows from there.
    if (onMessageThread())
        writeStateValue();
    else
        requestNotices (stateValueNotice);

    if (notify)
    {
        if (! automating)
            notifyHost();

        sendChangeMessage();
    }
}

void MidiParam::notifyHost()
{
    hostNoticeAsked.store (hostWrites.load());
    requestNotices (hostValueNotice);
}

void MidiParam::joinHost() noexcept
{
    hostHeard.store (getValue());
}

void MidiParam::addOwnerListener (juce::AudioProcessorParameter::Listener* listener)
{
    ownerListeners.add (listener);
}

void MidiParam::removeOwnerListener (juce::AudioProcessorParameter::Listener* listener)
{
    ownerListeners.remove (listener);
}

void MidiParam::sendValueNotice()
{
    const auto asked = hostNoticeAsked.load();
    const float value = getValue();

    // The value (atomic loads) is read before the count is looked at again (a sequentially
    // consistent load, never moved before them): a host write that began before the look may be
    // what was read, and the host knows it already. So does a host that was told this value,
    // unless a gesture is open, which always carries its value; a host write that lands
    // meanwhile wins the exchange and stays what the host knows.
    auto heard = hostHeard.load();
    const bool hostKnows = (asked & 1u) != 0 || hostWrites.load() != asked
                        || (value == heard && ! hostGestureOpen)
                        || ! hostHeard.compare_exchange_strong (heard, value);

    const int index = getParameterIndex();
    ownerListeners.call ([index, value] (juce::AudioProcessorParameter::Listener& l) { l.parameterValueChanged (index, value); });

    // Echoing the host's own value could undo a later write of its.
    if (! hostKnows)
        sendValueChangedMessageToListeners (value);
}

void MidiParam::sendGesture (bool starting)
{
    if (starting)
        beginChangeGesture();
    else
        endChangeGesture();

    const int index = getParameterIndex();
    ownerListeners.call ([index, starting] (juce::AudioProcessorParameter::Listener& l) { l.parameterGestureChanged (index, starting); });
}

void MidiParam::handleNotices (int work)
{
    MidiLearner::handleNotices (work);

    // A gesture the audio thread opened and closed since the last look reaches the host as a
    // begin, the value and an end; one that is open again stays open.
    if ((work & gestureBeganNotice) != 0)
        openHostGesture();

    if ((work & hostValueNotice) != 0)
        sendValueNotice();

    if ((work & gestureEndedNotice) != 0 && (param == nullptr || ! param->isGestureOpen()))
        closeHostGesture();

    if ((work & stateValueNotice) != 0)
        writeStateValue();
}

void MidiParam::sendPendingHostValue()
{
    if (takeNotices (hostValueNotice) != 0)
        sendValueNotice();
}

void MidiParam::openHostGesture()
{
    if (! hostGestureOpen && isIndexed() && ! DawSupportsSyncAutomation.load())
    {
        hostGestureOpen = true;
        sendGesture (true);
    }
}

void MidiParam::closeHostGesture()
{
    if (hostGestureOpen && ! DawSupportsSyncAutomation.load())
    {
        hostGestureOpen = false;
        sendGesture (false);
    }
}

void MidiParam::PVO_Changed (ParameterValueObject& changed)
{
    if (&changed != param.get())
        return;

    if (isIndexed())
        notifyHost();

    sendChangeMessage();
}

//==============================================================================
void MidiParam::startGesture()
{
    if (param == nullptr || ! param->setGestureOpen (true))
        return;

    // The deferred form follows the value object's gesture mirror on the message thread.
    if (DawSupportsSyncAutomation.load() || ! isIndexed())
        return;

    if (onMessageThread())
        openHostGesture();
    else
        requestNotices (gestureBeganNotice);
}

void MidiParam::endGesture()
{
    if (param == nullptr || ! param->setGestureOpen (false))
        return;

    if (DawSupportsSyncAutomation.load() || ! isIndexed())
        return;

    if (onMessageThread())
    {
        // A begin the audio thread left waiting goes first, then the gesture's value, then the end.
        if (takeNotices (gestureBeganNotice) != 0)
            openHostGesture();

        sendPendingHostValue();
        closeHostGesture();
    }
    else
    {
        requestNotices (gestureEndedNotice);
    }
}

void MidiParam::valueChanged (juce::Value& changed)
{
    if (param == nullptr)
        return;

    if (changed.refersToSameSourceAs (param->getGestureValue()))
    {
        if (isIndexed() && DawSupportsSyncAutomation.load())
        {
            // The mirror may change again before the job runs: the job gets this state.
            const bool open = (bool) changed.getValue();
            juce::WeakReference<MidiParam> weakThis (this);
            juce::MessageManager::callAsync ([weakThis, open]
                                             {
                                                 if (auto* p = weakThis.get())
                                                     p->sendDeferredGestureState (open);
                                             });
        }
    }
    else if (changed.refersToSameSourceAs (param->enabled))
    {
        sendChangeMessage();
    }
}

void MidiParam::sendDeferredGestureState (bool open)
{
    if (param == nullptr)
        return;

    if (open)
    {
        // A new edit while the previous end is still waiting for quiet continues that gesture.
        stopTimer();

        if (! hostGestureOpen)
        {
            sendGesture (true);
            hostGestureOpen = true;
        }
    }
    else
    {
        startTimer (10);
    }
}

void MidiParam::timerCallback()
{
    if (juce::Time::getMillisecondCounter() - lastChangeMs.load() < 100u)
        return;

    stopTimer();

    if (hostGestureOpen)
    {
        sendGesture (false);
        hostGestureOpen = false;
    }
}

//==============================================================================
int MidiParam::getMidiValue()
{
    return (int) (getStoredNormalised() * 127.0f);
}

void MidiParam::onMidiMatched (float value, double time)
{
    switch (triggerMode.load())
    {
        case 1: // toggle
            if (value == 0.0f)
                return;

            value = (param == nullptr || param->getValue() < 0.5f) ? 1.0f : 0.0f;
            break;

        case 2: // momentary: a release is ignored while another mapping is still held
            if (value == 0.0f && anyMappingHeldAtFull())
                return;

            break;

        default:
            break;
    }

    startGesture();
    updateValue (value, true, time);
    endGesture();
}

//==============================================================================
void MidiParam::linkToParam (MidiParam* o, bool takeName, bool)
{
    if (o != nullptr)
    {
        displayStyle = o->displayStyle;

        if (takeName)
            setName (o->getName (10));

        setParam (o->param.get());
    }
    else
    {
        setParam (new ParameterValueObject());
        setName ("none");
    }

    sendChangeMessage();
}

void MidiParam::setParam (ParameterValueObject* p, bool)
{
    ParameterValueObject::Ptr keep (p); // p may be held only by this parameter
    detach();
    attachTo (p);
    sendChangeMessage();
}

void MidiParam::setQProps (ParameterValueObject::QuantizeType type, juce::NormalisableRange<float> range,
                           int keySelectable, bool unused)
{
    if (param != nullptr)
        param->setQProps (type, range, keySelectable, unused);
}

void MidiParam::setQKey (int key)
{
    if (param != nullptr)
        param->pitchProps.rootKey = key;
}

bool MidiParam::isEnabled() const
{
    return param != nullptr && ((bool) param->enabled.getValue() || param->isGestureOpen());
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (param != nullptr)
        param->enabled = shouldBeEnabled;

    sendChangeMessage();
}

void MidiParam::setUnits (juce::String newUnits)
{
    if (param == nullptr || newUnits == param->units)
        return;

    if (newUnits == "meas" && ! param->beatProps.enabled)
        return;

    param->setUnits (newUnits);
}

void MidiParam::setRange (float lo, float hi)
{
    jassert (lo < hi);

    if (param == nullptr || ! (lo < hi))
        return;

    auto& props = param->getActiveProps();

    if (props.currentRange.start == lo && props.currentRange.end == hi)
        return;

    const bool fullIsUnit = props.fullRange.start == 0.0f && props.fullRange.end == 1.0f;

    if (fullIsUnit || props.fullRange.start > lo || props.fullRange.end < hi)
    {
        props.fullRange.start = lo;
        props.fullRange.end = hi;
    }

    props.currentRange.start = lo;
    props.currentRange.end = hi;

    const float v = param->getValue();
    param->setStoredValue (v < lo ? lo : juce::jmin (v, hi));
    sendChangeMessage();
}

void MidiParam::setParamValue (float realValue)
{
    if (realValue == (param != nullptr ? param->getValue() : 0.0f))
        return;

    updateValue (convertTo0to1 (realValue), true, 0.0);
}

float MidiParam::getAutomationBaseValue() const
{
    return isAutomating() ? getAutomator()->baseValue.load() : getValue();
}

void MidiParam::setDefaultValue (float defaultReal)
{
    if (param == nullptr)
        return;

    auto& props = param->getEffectiveProps();
    props.defaultValue = props.fullRange.convertTo0to1 (props.fullRange.snapToLegalValue (defaultReal));
}

//==============================================================================
void MidiParam::storeModulated (float base, float offset)
{
    if (param == nullptr)
        return;

    const auto& full = param->getActiveProps().fullRange;
    const float n = juce::jlimit (0.0f, 1.0f, base + offset);
    const float r = full.snapToLegalValue (full.convertFrom0to1 (n));

    param->setStoredValue (r);

    if (param->recordsRealTime())
        param->addRealTimePoint (r, 0.0f);
}

void MidiParam::setMod (float amount)
{
    const juce::SpinLock::ScopedTryLockType lock (modLock);

    // Only endMod holds the lock, and only for a few stores: skipping one block is harmless.
    if (! lock.isLocked())
        return;

    if (amount < 0.0001f)
        amount = 0.0f;

    modEnding = false;
    const float target = amount * modDepth.load();

    if (modBase.load() == -1.0f)
    {
        // The base is the stored position, before any mirroring of the host view.
        const float v = getValue();
        modBase = isInverted() ? 1.0f - v : v;
        modRamp.setCurrentAndTargetValue (target);
        wantBlockStep();
    }
    else
    {
        modRamp.reset ((int) std::floor (sharedData->deviceSetup.sampleRate * 0.05));

        if (! approximatelyEqualRelative (target, modRamp.getCurrentValue()))
            modRamp.setTargetValue (target);
    }

    storeModulated (modBase.load(), modRamp.getCurrentValue());
    sendChangeMessage();
}

void MidiParam::advanceModulation (int numSamples)
{
    const juce::SpinLock::ScopedTryLockType lock (modLock);

    if (! lock.isLocked())
        return;

    const float base = modBase.load();

    if (base == -1.0f && ! modRamp.isSmoothing())
        return;

    modRamp.skip (numSamples);

    if (base != -1.0f)
        storeModulated (base, modRamp.getCurrentValue());

    if (modEnding && ! modRamp.isSmoothing())
        modBase = -1.0f;
}

void MidiParam::endMod (bool glide)
{
    const float base = modBase.load();

    if (base == -1.0f || param == nullptr)
        return;

    const auto& full = param->getActiveProps().fullRange;
    const float r = full.snapToLegalValue (full.convertFrom0to1 (base));
    param->setStoredValue (r);

    if (param->recordsRealTime())
        param->addRealTimePoint (r, 0.0f);

    {
        const juce::SpinLock::ScopedLockType lock (modLock);
        modEnding = true;

        if (glide)
        {
            if (! approximatelyEqualRelative (modRamp.getTargetValue(), 0.0f))
                modRamp.setTargetValue (0.0f);
        }
        else
        {
            modBase = -1.0f;
            modRamp.setCurrentAndTargetValue (0.0f);
        }
    }

    sendChangeMessage();
}
