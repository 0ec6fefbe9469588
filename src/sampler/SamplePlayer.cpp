/*
 * Assembles and dismantles the sampler deck. Construction makes the clip, the loop points and the
 * parameter array first, then the MIDI adaptor, record helper, stretcher input and effects host
 * that work on them, and registers for change notices last. Destruction stops background work
 * before the objects it uses are deleted. The channel strip, envelope and stretcher keep their own
 * parameters, which the deck's array exposes through linked entries at fixed indices. The small
 * methods at the end give bounds-checked cue access, pass the play head down the effects chain and
 * combine the two loading states.
 */
#include "SamplePlayer.h"

#include "LoopRecordHelper.h"
#include "SamplePlayerAdaptors.h"
#include "SamplePlayerMidiAdaptor.h"
#include "content/libraryManager.h"
#include "core/ScopedMessageManagerLock.h"
#include "core/globals.h"
#include "fxhost/EffectsReferencer.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"

#include <cmath>

namespace
{
    /** The next deck's number: every deck of the process, in any plug-in instance, takes one. */
    std::atomic<int> samplerIndex { 0 };

    enum TriggerMode
    {
        plainMidi = 0,
        toggleMidi = 1,
        momentaryMidi = 2
    };

    const juce::NormalisableRange<float> unitRange { 0.0f, 1.0f };

    /** Stores the real value at normalised position n of p's range as its default and value. */
    void setNormalisedDefault (MidiParam& p, float n)
    {
        // Goes through the range so that its skew counts: position 0.02 of an unskewed range 0 to
        // 10 gives 0.2, while a skewed range gives another value at the same position.
        const float real = p.getCurrentRange().convertFrom0to1 (n);
        p.setDefaultValue (real);
        p.param->setStoredValue (real);
    }

    /** Sets the skew of both of p's unquantised ranges. */
    void setSkew (MidiParam& p, float skew)
    {
        p.param->unQProps.fullRange.skew = skew;
        p.param->unQProps.currentRange.skew = skew;
    }

    /** The panel until the deck's transport panel takes its place. */
    class DeckPanel : public juce::Component
    {
    public:
        DeckPanel()
        {
            setName ("Transport");
            setSize (300, 180);
        }
    };
} // namespace

//==============================================================================
SamplePlayer::SamplePlayer()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      index (samplerIndex.fetch_add (1))
{
    browsesAudio = true;
    // Gives the envelope a sample rate before createParams stores its phase values.
    stretcher.envelope.setSampleRate (44100);

    enabledParam.setName ("enabled");
    enabledParam.param->setStoredValue (1.0f);
    audioNode.showsSoloButton = false;

    // Cues are fractions of the clip, so the first four sit at its quarters whatever its length;
    // -1 marks the other four as unset.
    const float initialCues[] { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f };

    for (int k = 0; k < numCues; ++k)
        cues[(size_t) k].store (initialCues[k]);

    clip = std::make_unique<AudioClip>();

    audioNode.mute.param->setStoredValue (0.0f);
    // The order matters: getLoopPoint reads index 0 as the start and 1 as the end, without a
    // bounds check.
    loopPoints.add (new MidiParam ("In", unitRange));
    loopPoints.add (new MidiParam ("Out", unitRange));

    createParams();
    initParams();

    adaptor = std::make_unique<SamplePlayerMidiAdaptor> (*this);
    recordHelper = std::make_unique<LoopRecordHelper> (*this);

    // The stretcher gets the address of this clip's buffer, so putting another AudioClip object in
    // place would need this call again.
    stretcher.setInputBuffer (&clip->getBuffer());
    messageThreadWork = std::make_unique<MessageThreadNotifier> ([this] { runMessageThreadWork(); });

    auto host = std::make_unique<SamplePlayerEffectsHost> (*this);
    // The raw pointer is taken before the move, which leaves host empty; the base owns the object
    // from then on.
    deckEffectsHost = host.get();
    setEffectsHost (std::move (host));

    // A deck built off the message thread without the lock misses clip notices; its owner
    // builds decks on the message thread.
    const ScopedMessageManagerLock mml;

    if (mml.lockWasGained())
    {
        clip->addChangeListener (this);
        recordHelper->addChangeListener (this);

        if (auto* library = sharedData->getLibrary())
            library->addChangeListener (this);
    }
}

// The order of the steps matters: work that can still call into the deck ends first, then the
// notices, and only then are the helpers and the clip deleted.
SamplePlayer::~SamplePlayer()
{
    // Weak references to the deck read as null from here on, while its members are still intact.
    masterReference.clear();
    messageThreadWork.reset(); // no hand-over runs once the deck starts to go
    stopLoadSaveWorker();

    // Removing a listener that was never added does nothing, so this also suits a deck built
    // without the lock. The library is shared and would otherwise keep a pointer to a deleted
    // deck.
    clip->removeChangeListener (this);
    recordHelper->removeChangeListener (this);

    if (auto* library = sharedData->getLibrary())
        library->removeChangeListener (this);

    recordHelper.reset();
    clip.reset();
    adaptor.reset();
}

//==============================================================================
void SamplePlayer::createParams()
{
    const auto green = juce::Colours::green;
    const auto red = juce::Colours::red;

    // Each call appends one entry, so the order of calls here must match ParamIndex: these six
    // take 0 to 5, the cues 6 to 13, the clear buttons 14 to 21, and Volume follows at 22. A new
    // parameter needs its enumerator at the same place.
    addButtonParam ("Launch", "Launch", buttonRange, plainMidi)->param->colour = green;
    addButtonParam ("Record", "Record", buttonRange, toggleMidi)->param->colour = red;
    addButtonParam ("Play", "Play", unitRange, momentaryMidi)->param->colour = green;
    addButtonParam ("Stop", "Stop", buttonRange, momentaryMidi)->param->colour = juce::Colours::blue;
    addButtonParam ("Stack", "Stack", buttonRange, toggleMidi)->param->colour = red;
    addButtonParam ("Clear", "Clear", buttonRange, momentaryMidi);

    for (int k = 0; k < numCues; ++k)
        addButtonParam ("Cue" + juce::String (k + 1), juce::String (k + 1), buttonRange, momentaryMidi);

    // A loop of its own keeps the eight clear buttons contiguous after the eight cues. They all
    // show "X", so only the id tells them apart.
    for (int k = 0; k < numCues; ++k)
        addButtonParam ("ClearCue" + juce::String (k + 1), "X", unitRange, momentaryMidi);

    for (int k = 0; k < numCues; ++k)
    {
        // Lime has a hue of 1/3, and each cue adds 1/12: the first gets about 0.33 and the eighth
        // about 0.92, so the hue stays below 1 and no two cues share one.
        const auto colour = juce::Colour::fromHSV (juce::Colours::lime.getHue() + (float) k / 12.0f, 0.2f, 0.2f, 1.0f);
        params[firstCueParam + k]->param->colour = colour;
        params[firstClearCueParam + k]->param->colour = colour;
    }

    for (auto i : { launchParam, playParam })
        params[i]->param->setRecordsRealTime (true);

    for (int k = 0; k < numCues; ++k)
        params[firstCueParam + k]->param->setRecordsRealTime (true);

    for (auto i : { launchParam, playParam, stopParam })
        params[i]->isMeta = true;

    for (int k = 0; k < numCues; ++k)
        params[firstCueParam + k]->isMeta = true;

    addLinkedParam ("Volume", "Volume", audioNode.volume);
    addLinkedParam ("Pan", "Pan", audioNode.pan);
    addLinkedParam ("Mute", "Mute", audioNode.mute);
    addLinkedParam ("Solo", "Solo", audioNode.solo);
    audioNode.solo.param->setStoredValue (0.0f);

    auto* stackDecay = addParam (new MidiParam ("StackDecay", unitRange));
    stackDecay->setName ("Stack Decay");
    stackDecay->setRange (0.0f, 100.0f);
    stackDecay->setUnits ("%");
    // The skew is about 0.43, which gives the low values more of the travel: position 0.5 maps to
    // 20 %, and 0.25 to 0.2 squared, or 4 %.
    setSkew (*stackDecay, std::log (0.5f) / std::log (0.2f)); // 20 % in the middle of the control
    stackDecay->setDefaultValue (0.0f);
    stackDecay->param->setStoredValue (0.0f);

    auto& envelope = stretcher.envelope;
    // The ranges belong to the envelope, so the defaults are given as positions: attack and decay
    // at the bottom, sustain at the top, release 2 % of the way along its control.
    setNormalisedDefault (*addLinkedParam ("Attack", "Attack", envelope.attack), 0.0f);
    setNormalisedDefault (*addLinkedParam ("Decay", "Decay", envelope.decay), 0.0f);
    setNormalisedDefault (*addLinkedParam ("Sustain", "Sustain", envelope.sustain), 1.0f);
    setNormalisedDefault (*addLinkedParam ("Release", "Release", envelope.release), 0.02f);

    addLinkedParam ("Tempo", "Tempo", *stretcher.tempoParam);
    addLinkedParam ("PitchSemis", "Pitch", *stretcher.pitchSemis);
    addLinkedParam ("Speed", "Speed", *stretcher.speed);
    addLinkedParam ("Freq", "Freq", *stretcher.freq);
    addLinkedParam ("syncedLength_Measures", "syncedLength_Measures", *stretcher.syncedLengthMeasures);

    addButtonParam ("SliceTrigger", "Slice Trigger", unitRange, plainMidi)->param->colour = juce::Colours::gold;

    auto* sliceLength = addButtonParam ("SliceLength", "Slice Length", { 0.0625f, 16.0f }, plainMidi);
    // The last two numbers are the interval and the skew. With a skew of 0.2 the middle of the
    // control is 0.0625 + 15.9375 * 0.5^5, about 0.56 measures before quantising, so short slices
    // get most of the travel.
    sliceLength->setQProps (ParameterValueObject::beat, { 0.0625f, 16.0f, 0.0f, 0.2f }, 0);
    sliceLength->param->setBeatQuant (BeatQuantizations::Straight);
    sliceLength->setUnits ("meas");
    sliceLength->displayStyle = "1/";
    sliceLength->param->setStoredValue (0.25f);

    addButtonParam ("SliceOffset", "Slice Offset", unitRange, plainMidi);
    addButtonParam ("Resync", "Resync", unitRange, toggleMidi)->param->colour = juce::Colours::gold;

    auto* syncPosition = addButtonParam ("SyncPosition", "Sync Position", unitRange, toggleMidi);
    syncPosition->param->colour = juce::Colours::white;
    syncPosition->setDefaultValue (1.0f);

    auto* syncLock = addLinkedParam ("SyncLock", "Sync Lock", *stretcher.syncLock);
    // addLinkedParam takes no trigger mode, so the toggle behaviour is set here.
    syncLock->setTriggerMode (toggleMidi);
    syncLock->param->colour = juce::Colours::gold;
    syncLock->setDefaultValue (1.0f);
    syncLock->param->setStoredValue (1.0f);

    // Checked in debug builds only, and only by count: two entries in swapped order would pass.
    jassert (params.size() == numDeckParams);
}

MidiParam* SamplePlayer::addButtonParam (const juce::String& id, const juce::String& shownName,
                                         juce::NormalisableRange<float> range, int triggerMode)
{
    auto* p = addParam (new MidiParam (id, range));
    p->setName (shownName);
    p->setTriggerMode (triggerMode);
    return p;
}

// The new parameter is built on source, which stays a member of the strip, envelope or stretcher.
// The returned pointer is the deck's own entry, so what callers set through it goes by way of the
// link.
MidiParam* SamplePlayer::addLinkedParam (const juce::String& id, const juce::String& shownName, MidiParam& source)
{
    auto* p = addParam (new MidiParam (id, source));
    p->setName (shownName);
    p->saveScope = 0;
    return p;
}

//==============================================================================
const juce::String SamplePlayer::getName() const    { return "Sample Player"; }
// Frees nothing, so buffers sized in prepare stay allocated.
void SamplePlayer::releaseResources()               {}
bool SamplePlayer::hasEditor() const                { return true; }
juce::Component* SamplePlayer::createNativeUI()     { return new DeckPanel(); }
float SamplePlayer::getCue (int k) const noexcept
{
    // An index out of range reads like an unset cue, so callers need no check of their own.
    return juce::isPositiveAndBelow (k, numCues) ? cues[(size_t) k].load() : -1.0f;
}

void SamplePlayer::setCue (int k, float fraction) noexcept
{
    // The fraction is stored as given, without clamping; -1 unsets the cue, and an index out of
    // range is ignored.
    if (juce::isPositiveAndBelow (k, numCues))
        cues[(size_t) k].store (fraction);
}

void SamplePlayer::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);

    auto* chain = getEffectsHost();

    if (chain == nullptr)
        return;

    // Slots that do not exist or hold no plug-in are skipped. The loop reaches only effects loaded
    // at this moment, not ones added later.
    for (int i = 0; i < chain->getNumSlots(); ++i)
        if (auto* slot = chain->getExistingSlot (i))
            if (auto* plugin = slot->getEffect().getPlugin())
                plugin->setPlayHead (newPlayHead);
}

bool SamplePlayer::isLoading()
{
    // The clip is used without a null check: it exists from the constructor until the destructor
    // resets it, after the load/save worker has stopped.
    return InternalPlugin::isLoading() || clip->isLoading();
}
