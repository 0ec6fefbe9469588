// The processor base: construction and destruction, host answers, the effects chain, dirty state,
// change notifications and Live mode. The block frame, state and workers have their own sources.

#include "InternalPlugin.h"
#include "Preset_Scanner.h"

#include "EnabledLiveSwitches.h"
#include "MessageThreadNotifier.h"
#include "PluginFactory.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginWindow.h"
#include "globals.h"
#include "params/AutomationControl.h"
#include "ui/AP_Editor.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

namespace
{
    constexpr int workerStopOnDestructionMs = 3000;
} // namespace

//==============================================================================
std::atomic<bool> InternalPlugin::debugMode { false };

InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      enabledParam ("intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f)),
      gainParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)),
      mixParam ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f)),
      liveParam ("live", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    gainParam.setName ("Gain");
    gainParam.updateValue (1.0f, true, 0.0); // the real value 1, set while the range is still 0..1
    gainParam.setRange (-20.0f, 20.0f);
    gainParam.setUnits ("dB");

    mixParam.setName ("Mix");
    mixParam.setRange (0.0f, 100.0f);
    mixParam.updateValue (1.0f, true, 0.0);
    mixParam.setDefaultValue (100.0f);
    mixParam.setUnits ("%");

    liveParam.setName ("Live");

    if (AudioNode::realValueOf (liveParam) != 0.0f)
        liveParam.updateValue (0.0f, true, 0.0);

    EnabledLiveSwitches::styleLive (liveParam);
    liveParam.addChangeListener (this);

    enabledParam.setName ("Enabled");

    if (AudioNode::realValueOf (enabledParam) != 1.0f)
        enabledParam.updateValue (1.0f, true, 0.0);

    EnabledLiveSwitches::styleEnabled (enabledParam);
    enabledParam.setDefaultValue (1.0f);
    enabledParam.saveScope = 1;
    enabledParam.sendChangeMessage();

    pluginType = noPluginType;

    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (*this);

    loadsDefaultPreset = true;

    apiAdaptor.addChangeListener (this);
    loadRequest.addChangeListener (this);
    metaTree.addListener (this);
    stateTree.addListener (this);

    userData = sharedData->userTree;

    // The block frame never allocates: its MIDI copies get room in advance.
    midiCopy.ensureSize (4096);
    midiScratch.ensureSize (4096);
}

InternalPlugin::~InternalPlugin()
{
    destroying = true;

    // Taken out of the list before deletion: a window that does not remove itself leaves no
    // dangling entry (one that does finds itself gone already).
    if (isTopLevel)
        while (! activePluginWindows.isEmpty())
            delete activePluginWindows.removeAndReturn (activePluginWindows.size() - 1);

    contentTools.clear(); // each stops at its next step: none touches the processor from its thread
    presetSearcher.reset();

    // A subclass whose load hooks use its own members has released the worker already (its
    // members are gone by now); a job still running here means it did not.
    jassert (loadSaveThread->isReleased() || ! loadSaveThread->isRunning());
    stopLoadSaveWorker();

    masterReference.clear();

    liveParam.removeChangeListener (this);
    metaTree.removeListener (this);
    stateTree.removeListener (this);
    apiAdaptor.removeChangeListener (this);
    loadRequest.removeChangeListener (this);

    if (effectsHost != nullptr)
        effectsHost->removeChangeListener (this);

    // This instance's panels go with it (their controls show its parameters); other
    // instances' stay open. Automation panels elsewhere let go of its parameters.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        SettingsWindow::deleteWindowsOf (this);
        AutomationControl::releaseProcessor (this);
    }

    if (isTopLevel)
        saveSettings();

    presetStepper.cancelPendingUpdate();
    defaultPresetLoader.cancelPendingUpdate();

    for (auto* p : params)
        p->removeOwnerListener (this);
}

void InternalPlugin::stopLoadSaveWorker()
{
    destroying = true;

    // Bounded: the worker gives up once asked (its message-manager waits abort), and a thread
    // still winding down afterwards no longer reaches this processor. Never killed by force (a
    // killed job would leave workerLock held).
    if (! loadSaveThread->isReleased())
        loadSaveThread->release (workerStopOnDestructionMs);
}

//==============================================================================
bool InternalPlugin::isLoading()        { return loadSaveThread != nullptr && loadSaveThread->isRunning(); }
bool InternalPlugin::isSaving()         { return false; }

void InternalPlugin::setFavorite (int slot, const juce::String& name)
{
    if (juce::isPositiveAndBelow (slot, 10))
        favorites.set (slot, name);
}

void InternalPlugin::uploadAssets (bool) {}
void InternalPlugin::valueChanged (juce::Value&) {}

juce::Component* InternalPlugin::getDebugView()
{
    debugMode = true;
    return nullptr;
}

void InternalPlugin::loadAudio (juce::File) {}
void InternalPlugin::settingsLoaded (juce::ValueTree) {}
void InternalPlugin::API_InfoFinished (API_Adaptor::Response) {}
void InternalPlugin::API_DownloadFinished (API_Adaptor::Response) {}
void InternalPlugin::loadScene (juce::ValueTree) {}
void InternalPlugin::saveScene (juce::ValueTree) {}
void InternalPlugin::loadSession (juce::ValueTree) {}
void InternalPlugin::saveSession (juce::ValueTree) {}

//==============================================================================
const juce::String InternalPlugin::getName() const     { return "Plugin"; }
void InternalPlugin::releaseResources()                 {}

void InternalPlugin::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

double InternalPlugin::getTailLengthSeconds() const     { return 1.0; }
bool InternalPlugin::acceptsMidi() const                { return wrapperType != wrapperType_LV2; }
bool InternalPlugin::producesMidi() const               { return true; }
bool InternalPlugin::hasEditor() const                  { return true; }

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return new AP_Editor (createNativeUI(), this);
}

int InternalPlugin::getNumPrograms()                    { return 1; }
int InternalPlugin::getCurrentProgram()                 { return 0; }
void InternalPlugin::setCurrentProgram (int)            {}
const juce::String InternalPlugin::getProgramName (int) { return {}; }
void InternalPlugin::changeProgramName (int, const juce::String&) {}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored: the processor keeps following the one it had.
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    // An LV2 host tells the transport only when it changes: the blocks carry it on between. A
    // plug-in host (LV2 or VST3) may leave parts of the position out: the blocks derive them.
    if ((wrapperType == wrapperType_LV2 || wrapperType == wrapperType_VST3) && newPlayHead != &continuingPlayHead)
    {
        if (newPlayHead == continuingPlayHead.getSource() && getPlayHead() == &continuingPlayHead)
            return;

        continuingPlayHead.setSource (newPlayHead);
        newPlayHead = &continuingPlayHead;
    }

    juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    const auto in = layouts.getMainInputChannelSet();
    const int channels = in.size();

    return in == layouts.getMainOutputChannelSet() && (channels == 1 || channels == 2);
}

const juce::String InternalPlugin::getInputChannelName (int channelIndex) const   { return juce::String (channelIndex + 1); }
const juce::String InternalPlugin::getOutputChannelName (int channelIndex) const  { return juce::String (channelIndex + 1); }
const juce::String InternalPlugin::getParameterName (int parameterIndex)          { return getExposedParameterName (parameterIndex); }

juce::String InternalPlugin::getExposedParameterName (int parameterIndex)
{
    auto* p = getControlParameter (parameterIndex);
    const auto own = p != nullptr ? p->getName() : juce::String();
    juce::String name = own.isEmpty() ? juce::String ("none") : own;

    if (p == nullptr || effectsHost == nullptr)
        return name;

    for (int slot = 0; slot < juce::jmin (4, effectsHost->getNumSlots()); ++slot)
    {
        auto& strip = effectsHost->getExistingSlot (slot)->getEffect();

        if (auto* plugin = strip.getPlugin(); plugin != nullptr && strip.params.contains (p))
            name = "(" + plugin->getName() + ") " + name;
    }

    return name;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    d.pluginFormatName = PluginFactory::formatName;
    d.category = PluginFactory::categoryName;
    d.manufacturerName = PluginFactory::manufacturerName;
    d.version = "8.3.0";
    d.uniqueId = pluginType;
    d.deprecatedUid = 0;
    d.lastFileModTime = juce::Time (0);
    d.lastInfoUpdateTime = juce::Time (0);
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = d.numInputChannels == 0 || wrapperType == wrapperType_Standalone;
}

//==============================================================================
EffectsHost* InternalPlugin::getEffectsHost()
{
    // Building a chain takes the message-manager lock: never on an audio thread, which would
    // block on it. Owners create their chain before any processing.
    if (effectsHost == nullptr && MessageThreadNotifier::isThisTheMessageThread())
        setEffectsHost (std::make_unique<EffectsHost>());

    return findEffectsHost();
}

void InternalPlugin::setEffectsHost (std::unique_ptr<EffectsHost> host)
{
    if (effectsHost != nullptr)
        effectsHost->removeChangeListener (this);

    publishedEffectsHost = nullptr;
    effectsHost = std::move (host);

    if (effectsHost != nullptr)
        effectsHost->addChangeListener (this);

    publishedEffectsHost = effectsHost.get();
}

bool InternalPlugin::loadEffect (std::unique_ptr<juce::PluginDescription> description)
{
    auto* host = getEffectsHost();

    if (host == nullptr || description == nullptr)
        return false;

    for (int i = 0; i < host->getNumSlots(); ++i)
    {
        auto* slot = host->getExistingSlot (i);

        if (! slot->getEffect().hasPlugin())
        {
            slot->loadPlugin (*description, false);
            return true;
        }
    }

    // Every slot is taken: one more, unless the chain is full or this thread may not add.
    if (! host->addEffect())
        return false;

    host->getExistingSlot (host->getNumSlots() - 1)->loadPlugin (*description, false);
    return true;
}

//==============================================================================
bool InternalPlugin::isDirty()
{
    // Kept by the tree's listener, so that any thread may ask without reading the tree.
    return dirtyMirror.load();
}

void InternalPlugin::setDirty (bool dirty)
{
    if (! metaTree.isValid())
        return;

    metaTree.setProperty ("dirty", dirty, nullptr);
    stateTree.setProperty ("dirty", dirty, nullptr);
    sendChangeMessage();
}

void InternalPlugin::setLiveMode (bool live)
{
    if ((AudioNode::realValueOf (liveParam) != 0.0f) != live)
        liveParam.updateValue (live ? 1.0f : 0.0f, true, 0.0);

    EnabledLiveSwitches::showLiveMode (enabledParam, live, EnabledLiveSwitches::Owner::processor);
}

void InternalPlugin::parameterValueChanged (int parameterIndex, float)
{
    // Loading is asked first: on the worker the trees are not read outside the message-manager lock.
    if (parameterIndex == -1 || isLoading() || isSaving() || isDirty())
        return;

    auto* p = getControlParameter (parameterIndex);

    if (p == nullptr || p->isMetaParameter())
        return;

    // Host notices are delivered later on the message thread: one for a value a state
    // application stored arrives after the job has marked the processor clean.
    if (p->param != nullptr && (juce::int32) (p->param->lastChangeMs.load() - lastJobEndMs.load()) <= 0)
        return;

    setDirty (true);
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (juce::isPositiveAndBelow (parameterIndex, maxTrackedGestures))
    {
        const bool wasOpen = gestureOpen[(size_t) parameterIndex].exchange (gestureIsStarting);

        if (wasOpen != gestureIsStarting)
            openGestureCount += gestureIsStarting ? 1 : -1;
    }

    if (AudioNode::realValueOf (liveParam) == 0.0f) // NaN counts as on
        return;

    const bool active = openGestureCount.load() > 0;
    const bool enabled = AudioNode::realValueOf (enabledParam) != 0.0f;

    if (enabled == active)
        return;

    enabledParam.startGesture();

    const float target = active ? 1.0f : 0.0f;

    if (AudioNode::realValueOf (enabledParam) != target)
        enabledParam.updateValue (enabledParam.getNormalisableRange().convertTo0to1 (target), true, 0.0);

    enabledParam.endGesture();
}

//==============================================================================
void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loadRequest)
    {
        if (! destroying)
            loadSaveThread->request (PlugLoadSave::ApplyState, stateTree);
    }
    else if (source == &apiAdaptor)
    {
        APIAdaptorFinished();
    }
    else if (source == static_cast<juce::ChangeBroadcaster*> (&liveParam))
    {
        setLiveMode (AudioNode::realValueOf (liveParam) != 0.0f);
    }
    else if (effectsHost != nullptr && source == static_cast<juce::ChangeBroadcaster*> (effectsHost.get()))
    {
        if (auto* ph = getPlayHead())
            for (int i = 0; i < effectsHost->getNumSlots(); ++i)
                if (auto* plugin = effectsHost->getExistingSlot (i)->getEffect().getPlugin())
                    plugin->setPlayHead (ph);
    }
}

void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == metaTree)
        noteMetaState();

    if (isLoading() || isSaving() || isDirty())
        return;

    for (auto* p : params)
    {
        if (tree == p->getParamState() && ! p->isMetaParameter())
        {
            setDirty (true);
            break;
        }
    }

    if (property.toString().equalsIgnoreCase ("dirty") && (bool) tree.getProperty (property))
        setDirty (true);
}

void InternalPlugin::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)      { sendChangeMessage(); }
void InternalPlugin::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) {}
void InternalPlugin::valueTreeChildOrderChanged (juce::ValueTree&, int, int)     {}
void InternalPlugin::valueTreeParentChanged (juce::ValueTree&)                     { sendChangeMessage(); }
void InternalPlugin::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree == metaTree)
        noteMetaState();

    sendChangeMessage();
}

void InternalPlugin::noteMetaState()
{
    presetNamed = getCurrentPresetName().isNotEmpty();
    dirtyMirror = ! metaTree.isValid() || (bool) metaTree.getProperty ("dirty", true);
}
