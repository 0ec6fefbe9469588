/*
 * Runs one exchangeable catalogue design over a stereo signal and maps three knobs onto whichever
 * parameters that design has. installDesign and setFilter each end up with two objects: one goes
 * through handOver to the audio thread, and its twin stays behind filterLock for labels and
 * drawing. A knob move takes two routes: parameterValueChanged publishes the position and updates
 * the twin, while processBlock_internal compares the published position with the one it last
 * applied and sets the running design itself. A new sample rate reaches the running design in
 * prepareToPlay_internal and the twin later, in the messageSide callback.
 */
#include "effects/filters/DynFilter.h"

#include "effects/filters/DynAutoFilterUI.h"

#include "core/AudioNode.h"
#include "ui/DisplayWindow.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    /** The design parameter ids each knob looks for, in order (-1 ends a list). */
    constexpr std::array<std::array<int, 4>, DynFilterProcessor::numParameters> knobIds {{
        { -1, -1, -1, -1 },
        { Dsp::idFrequency, -1, -1, -1 },
        { Dsp::idGain, Dsp::idStopDb, Dsp::idRippleDb, -1 },
        { Dsp::idBandwidth, Dsp::idBandwidthHz, Dsp::idQ, Dsp::idSlope },
    }};

    // One row of the table refreshParameters searches by id. Every id that knobIds lists for
    // "Gain" or "Res" needs a row, otherwise the knob keeps the label and range of the previous
    // design.
    struct KnobShape
    {
        int id;
        const char* label;
        float lo, hi;
        const char* units;
    };

    /** What "Gain" and "Res" become for the id they found. */
    constexpr KnobShape knobShapes[] = {
        { Dsp::idGain, "Gain", -24.0f, 24.0f, "dB" },
        { Dsp::idStopDb, "Stop", 3.0f, 60.0f, "dB" },
        { Dsp::idRippleDb, "Ripple", 0.001f, 12.0f, "dB" },
        { Dsp::idBandwidth, "BW", -4.0f, 4.0f, "" },
        { Dsp::idBandwidthHz, "BW", 10.0f, 22040.0f, "Hz" },
        { Dsp::idQ, "Q", -4.0f, 4.0f, "" },
        { Dsp::idSlope, "Slope", -2.0f, 2.0f, "" },
    };

    // Sets the skew on the full and the current range together, so that the two keep mapping
    // positions alike. A parameter without a model is left alone.
    void setSkew (MidiParam& p, float skew)
    {
        if (p.param != nullptr)
        {
            p.param->unQProps.fullRange.skew = skew;
            p.param->unQProps.currentRange.skew = skew;
        }
    }
} // namespace

//==============================================================================
DynFilterProcessor::DynFilterProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = dynamicFilterType;

    // processBlock_internal returns before filtering while this value is 0, so a new processor
    // starts switched on.
    if (enabledParam.param == nullptr || enabledParam.param->getValue() != 1.0f)
        enabledParam.updateValue (1.0f);

    // Runs after a preparation and after the audio thread has taken a new design. collect() comes
    // first and does not depend on the rate; the rest is skipped when the twin already has the
    // prepared rate.
    messageSide = std::make_unique<MessageThreadNotifier> ([this]
    {
        const juce::ScopedLock sl (filterLock);
        designs.collect();

        // A preparation changed the rate: the twin follows, the knobs are relabelled.
        if (const double rate = preparedRate.load(); twin != nullptr && rate > 0.0 && twin->getParam (Dsp::idSampleRate) != rate)
        {
            twin->setParam (Dsp::idSampleRate, rate);
            refreshParameters();
            sendChangeMessage();
        }
    });

    // Must come before createParameters, which reads its labels from the twin. No knob exists yet,
    // so handOver marks all positions NaN and the audio thread applies the knobs at the first
    // block.
    installDesign (defaultFamily, defaultType);

    {
        // Gives the twin a rate to work with until a preparation supplies the real one.
        const juce::ScopedLock sl (filterLock);
        twin->setParam (Dsp::idSampleRate, 44100.0);
    }

    createParameters();
    initParams();
    refreshParameters();

    if (knobs[freqIndex]->param == nullptr || knobs[freqIndex]->param->getValue() != 200.0f)
        knobs[freqIndex]->setParamValue (200.0f);

    // Needed again here because refreshParameters published the positions before the frequency was
    // set to 200.
    publishKnobs();
}

// Copies the knob positions to the atomics the audio thread reads. Relaxed order is enough because
// each position is used on its own.
void DynFilterProcessor::publishKnobs()
{
    for (int k = 0; k < numParameters; ++k)
        if (auto* knob = knobs[(size_t) k])
            knobPositions[(size_t) k].store (knob->getValue(), std::memory_order_relaxed);
}

DynFilterProcessor::~DynFilterProcessor()
{
    // The load worker can call installDesign through loadScene, so it stops while all members
    // still exist. The notifier goes next, as its callback uses the lock, the twin and the
    // designs.
    stopLoadSaveWorker();
    messageSide.reset();
}

// The knobs are added in the order of ParameterIndex, because parameterValueChanged uses the
// parameter index directly as an index into knobs.
void DynFilterProcessor::createParameters()
{
    auto* mix = addParam (new MidiParam (mixParam));
    mix->setDefaultValue (100.0f);
    knobs[mixIndex] = mix;

    const juce::ScopedLock sl (filterLock);

    auto* freq = addParam (new MidiParam ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // Parameters 1 and 2 are addressed by plain index here, which suits the default design
    // installed just before. refreshParameters later renames "Gain" and "Res" by id but leaves
    // this name as it is.
    freq->setName (twin->getParamInfo (1).getLabel());
    freq->setRange (10.0f, 22000.0f);
    // A skew below 1 gives the low frequencies more of the travel: 200 Hz sits at ((200 - 10) /
    // 21990)^0.2, about 0.39, where a linear range would put it below 0.01.
    setSkew (*freq, 0.2f);
    freq->setUnits ("Hz");
    knobs[freqIndex] = freq;

    auto* gain = addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    gain->setRange (-24.0f, 24.0f);
    knobs[gainIndex] = gain;

    auto* res = addParam (new MidiParam ("Res", juce::NormalisableRange<float> (0.0f, 1.0f)));
    res->setRange (-4.0f, 4.0f);
    res->setName (twin->getParamInfo (2).getLabel());
    knobs[resIndex] = res;

    for (auto* k : { gain, res })
        if (k->param != nullptr && k->param->getValue() != 0.0f)
            k->setParamValue (0.0f);
}

//==============================================================================
const juce::String DynFilterProcessor::getName() const     { return "Dynamic Filter"; }
bool DynFilterProcessor::hasEditor() const                   { return true; }
void DynFilterProcessor::releaseResources()                  {}
// Only raises a flag, since the running design belongs to the audio thread. Several requests
// before the next filtered block count as one.
void DynFilterProcessor::reset()                             { resetRequested = true; }

MidiParam* DynFilterProcessor::getKnob (int index) const noexcept
{
    return index >= 0 && index < numParameters ? knobs[(size_t) index] : nullptr;
}

void DynFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

// The order of the ids in knobIds decides before the order of the design's parameters. For "Res",
// a design with both idBandwidth and idQ is driven by its bandwidth; if an id occurs twice, the
// higher index is taken. "Mix" has no target and gives -1.
int DynFilterProcessor::findKnobTarget (const Dsp::Filter& design, int knob) noexcept
{
    if (knob < freqIndex || knob > resIndex)
        return -1;

    for (int id : knobIds[(size_t) knob])
    {
        if (id < 0)
            break;

        for (int i = design.getNumParams() - 1; i >= 0; --i)
            if ((int) design.getParamInfo (i).getId() == id)
                return i;
    }

    return -1;
}

//==============================================================================
bool DynFilterProcessor::installDesign (int family, int type, bool pushKnobs)
{
    // Held to the end, so the ids, the twin and the hand-over change as one step for other holders
    // of the lock. refreshParameters takes it again below, which works because
    // juce::CriticalSection is re-entrant.
    const juce::ScopedLock sl (filterLock);

    auto pair = Dsp::Catalogue::createInstalled (family, type, twin.get(), preparedRate.load(), [&] (Dsp::Filter& staging)
    {
        if (pushKnobs)
            pushKnobsInto (staging);
    });

    // No member has been changed yet, so after a failure the current design simply keeps running.
    if (! pair)
        return false;

    designFamily = family;
    designType = type;
    twin = std::move (pair.staging);
    handOver (pair.processing.release(), pushKnobs);

    // Skipped in the constructor's first call, when the knobs do not exist; the constructor calls
    // refreshParameters itself once they do.
    if (preparedRate.load() > 0.0 && knobs[gainIndex] != nullptr)
    {
        refreshParameters();
        sendChangeMessage();
    }

    return true;
}

// Unlike installDesign, this keeps the values the given design arrives with: the knobs are not
// pushed, and the twin is filled from the design. A null design is ignored.
void DynFilterProcessor::setFilter (Dsp::Filter* design)
{
    if (design == nullptr)
        return;

    const juce::ScopedLock sl (filterLock);
    const auto [family, type] = Dsp::Catalogue::findDesign (design->getName());
    designFamily = family;
    designType = type;

    // Set before the parameters are copied to the twin, so that both get the prepared rate.
    if (const double rate = preparedRate.load(); rate > 0.0)
        design->setParam (Dsp::idSampleRate, rate);

    // Only the staging half is kept, as the twin; the given design takes the place of the
    // processing half.
    auto pair = Dsp::Catalogue::createDesignPair (family, type);
    twin = std::move (pair.staging);

    if (twin != nullptr)
        twin->setParams (design->getParams());

    // Comes after the last read of the design's parameters, because the audio thread may take the
    // design at any moment from here on.
    handOver (design, false);

    if (preparedRate.load() > 0.0 && twin != nullptr)
    {
        refreshParameters();
        sendChangeMessage();
    }
}

// Converts each knob position with the target parameter's own toNativeValue, as the audio thread
// does. "Mix" is left out, and a knob without a target is skipped.
void DynFilterProcessor::pushKnobsInto (Dsp::Filter& design) const
{
    for (int k = freqIndex; k <= resIndex; ++k)
        if (auto* knob = knobs[(size_t) k]; knob != nullptr)
            if (const int i = findKnobTarget (design, k); i >= 0)
                design.setParam (i, design.getParamInfo (i).toNativeValue ((double) knob->getValue()));
}

void DynFilterProcessor::handOver (Dsp::Filter* design, bool pushKnobs)
{
    // The design reflects the knobs as they stand (unless they are to be pushed, or do not exist
    // yet), so the audio thread only follows them from their next move.
    for (int k = 0; k < numParameters; ++k)
    {
        auto* knob = knobs[(size_t) k];
        // NaN compares unequal to every number, itself included, so processBlock_internal sees
        // such a knob as moved and applies it. A knob stored as 0.4 and still published as 0.4 is
        // skipped, and the design keeps its own value until the knob moves.
        pendingKnobs[(size_t) k].store (pushKnobs || knob == nullptr ? std::nanf ("") : knob->getValue(), std::memory_order_relaxed);
    }

    // Given only after the positions are stored, since the audio thread copies them as soon as it
    // has taken the design.
    designs.give (std::unique_ptr<Dsp::Filter> (design));
}

// Picks each row by the same lookup the audio thread uses, so the label names the parameter that
// really moves. A design with idStopDb but no idGain turns "Gain" into "Stop", 3 to 60 dB.
void DynFilterProcessor::refreshParameters()
{
    const juce::ScopedLock sl (filterLock);

    if (twin == nullptr)
        return;

    for (int k : { (int) gainIndex, (int) resIndex })
    {
        auto* knob = knobs[(size_t) k];

        if (knob == nullptr)
            continue;

        const int i = findKnobTarget (*twin, k);

        if (i < 0)
        {
            // Only the name changes; the range and units of the previous design stay.
            knob->setName ("none");
            continue;
        }

        for (const auto& shape : knobShapes)
        {
            if (shape.id == (int) twin->getParamInfo (i).getId())
            {
                knob->setName (shape.label);
                knob->setRange (shape.lo, shape.hi);
                setSkew (*knob, 1.0f);
                knob->setUnits (shape.units);
                break;
            }
        }
    }

    // Published after the re-ranging, so the audio thread gets the positions as they stand with
    // the new ranges.
    publishKnobs();
}

//==============================================================================
void DynFilterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    if (parameterIndex >= freqIndex && parameterIndex <= resIndex)
    {
        // Published before the lock is taken, so the audio thread gets the new position even while
        // another thread holds the lock, and also when the design has no target for it.
        knobPositions[(size_t) parameterIndex].store (knobs[(size_t) parameterIndex]->getValue(), std::memory_order_relaxed);
        const juce::ScopedLock sl (filterLock);

        if (twin == nullptr)
            return;

        const int i = findKnobTarget (*twin, parameterIndex);

        if (i < 0)
            return;

        twin->setParam (i, twin->getParamInfo (i).toNativeValue ((double) knobs[(size_t) parameterIndex]->getValue()));
    }

    // Also reached for parameters outside "Freq" to "Res", such as "Mix", which announce a change
    // without touching the twin.
    sendChangeMessage();
}

//==============================================================================
void DynFilterProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    // Only the running design is set here. The twin needs filterLock, so it follows in the
    // messageSide callback, which is triggered after preparedRate is stored and reads it from
    // there.
    if (auto* running = designs.get(); running != nullptr && sampleRate > 0.0)
        running->setParam (Dsp::idSampleRate, sampleRate);

    preparedRate = sampleRate;
    analyser.prepareToPlay (sampleRate, maxBlockSize);
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    messageSide->triggerAsyncUpdate();
}

void DynFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero noDenormals;

    // A design handed over replaces the running one at the block start; the replaced one goes
    // back to the message side to be freed (only when there is room to send it).
    if (auto* next = designs.take())
    {
        // The design may have been built before the latest preparation, so its rate is checked
        // before it filters a sample.
        if (const double rate = preparedRate.load(); rate > 0.0 && next->getParam (Dsp::idSampleRate) != rate)
            next->setParam (Dsp::idSampleRate, rate);

        for (int k = 0; k < numParameters; ++k)
            appliedKnobs[(size_t) k] = pendingKnobs[(size_t) k].load (std::memory_order_relaxed);

        messageSide->triggerAsyncUpdate();
    }

    auto* running = designs.get();

    // Tested after the hand-over, so designs are exchanged even while the filter is switched off.
    // The buffer then passes through unchanged.
    if (enabledParam.param == nullptr || enabledParam.param->getValue() == 0.0f || running == nullptr)
        return;

    // exchange() reads and clears the flag in one step. A request made while the filter is off
    // stays pending until it is on again.
    if (resetRequested.exchange (false))
        running->reset();

    // The knobs, mapped through the design parameter's own law; a knob without a target is silent.
    for (int k = freqIndex; k <= resIndex; ++k)
    {
        const float position = knobPositions[(size_t) k].load (std::memory_order_relaxed);

        if (position == appliedKnobs[(size_t) k])
            continue;

        // Stored before the target lookup, so a knob without a target is not looked up again in
        // every block.
        appliedKnobs[(size_t) k] = position;

        if (const int i = findKnobTarget (*running, k); i >= 0)
            running->setParam (i, running->getParamInfo (i).toNativeValue ((double) position));
    }

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (n == 0 || channels == 0)
        return;

    running->process (n, buffer.getArrayOfWritePointers(), channels);

    if (analyserFeed.load())
    {
        // Keeps each analyser call within the prepared block size: 1000 samples with a block size
        // of 512 go in as 512 and 488. Each part refers to the buffer's samples without copying
        // them.
        const int chunk = juce::jmax (1, getBlockSize());

        for (int start = 0; start < n; start += chunk)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (chunk, n - start));
            analyser.processBlock (part, midi);
        }
    }

    // A broken design state shows as a non-finite output: silence, and start clean.
    double sum = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        double squares = 0.0;
        const float* x = buffer.getReadPointer (c);

        // One NaN or infinite sample carries through to the sum. Finite samples cannot cause a
        // false alarm, because the square of the largest float, about 1e77, fits easily in a
        // double.
        for (int i = 0; i < n; ++i)
            squares += (double) x[i] * (double) x[i];

        sum += std::sqrt (squares / n);
    }

    if (std::isnan (sum) || std::isinf (sum))
    {
        buffer.clear();
        running->reset();
    }
}

//==============================================================================
void DynFilterProcessor::saveScene (juce::ValueTree scene)
{
    scene.setProperty ("designFamily", designFamily.load(), nullptr);
    scene.setProperty ("designType", designType.load(), nullptr);
}

void DynFilterProcessor::loadScene (juce::ValueTree scene)
{
    // A scene with neither property leaves the current design in place. If only one is there, the
    // other reads as 0.
    if (! scene.hasProperty ("designFamily") && ! scene.hasProperty ("designType"))
        return;

    const int family = scene.getProperty ("designFamily");
    const int type = scene.getProperty ("designType");

    if (! installDesign (family, type, true))
    {
        // The failed call changed nothing, so the default has to be installed explicitly to
        // replace the design from before the load.
        installDesign (defaultFamily, defaultType, true);
        displayMessageWindow ("The dynamic filter's saved design could not be restored: it runs the default band pass.");
    }
}

juce::Component* DynFilterProcessor::createNativeUI()
{
    return new DynAutoFilterUI (this);
}
