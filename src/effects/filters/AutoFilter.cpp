/*
 * Filters the first two channels in place with a design whose cutoff an LFO sweeps once a block.
 * Edits go to a twin design under twinLock; they reach the audio side either as a whole new design
 * (designs) or as a set of values with serial numbers (handOver). Each block first takes what
 * waits there, then lets the LFO set the cutoff, then filters, or leaves the samples alone and
 * gives the filter section to its caller. An analyser sees the filtered result while something
 * views it.
 */
#include "effects/filters/AutoFilter.h"

#include "effects/filters/AutoFilterUI.h"
#include "core/AudioNode.h"
#include "core/ScopedFlushToZero.h"
#include "core/globals.h"
#include "dsp/filters/Catalogue.h"

#include <cmath>
#include <cstring>
#include <limits>

AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = autoFilterType;

    if (AudioNode::realValueOf (enabledParam) != 1.0f)
        enabledParam.updateValue (1.0f, true);

    // Has to come before createFilter, which reads freqParam and resParam for the first design.
    createParameters();

    lfo.waveGen.setWaveType (WaveGenerator::sine);
    lfo.waveGen.blepGenerator.clear();
    lfo.waveGen.blepMode = 0;
    lfo.loadsDefaultPreset = false;
    analyser.loadsDefaultPreset = false;

    if (AudioNode::realValueOf (lfo.enabledParam) != 1.0f)
        lfo.enabledParam.updateValue (1.0f, true);

    // The initial design runs at 44100 Hz (its default) until the first prepare, unless the
    // shared transport knows a rate already.
    createFilter (1, 0);
    initParams();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    // Members are destroyed only after this body, so the worker stops while the twin, the designs
    // and the LFO still exist.
    stopLoadSaveWorker();
}

// parameterValueChanged recognises two of these by freqIndex and resIndex, so check those when the
// order of the calls changes.
void AutoFilterProcessor::createParameters()
{
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));

    freqParam = addParam (new MidiParam ("Freq", AudioSpectrumMel));
    freqParam->setRange (20.0f, 20000.0f);
    freqParam->setUnits ("Hz");

    // Only the double-click reset uses the skew (the mel conversion ignores it): as for a centre
    // of 6000 Hz.
    const float skew = std::log (0.5f) / std::log ((6000.0f - 20.0f) / (20000.0f - 20.0f));
    // (6000 - 20) / (20000 - 20) is about 0.299, and 0.299 to the power 0.575, the skew, is 0.5.
    // Both ranges get the same skew.
    freqParam->param->unQProps.fullRange.skew = skew;
    freqParam->param->unQProps.currentRange.skew = skew;

    if (AudioNode::realValueOf (*freqParam) != 8000.1f)
        freqParam->setParamValue (8000.1f);

    freqParam->setDefaultValue (freqParam->convertFrom0to1 (0.5f));

    resParam = addParam (new MidiParam ("Res", { 0.0f, 1.0f }));
    resParam->setRange (0.1f, 2.0f);

    if (AudioNode::realValueOf (*resParam) != 1.0f)
        resParam->setParamValue (1.0f);

    resParam->setDefaultValue (resParam->convertFrom0to1 (0.5f));

    const std::pair<const char*, const char*> lfoCopies[] = {
        { "LFO Freq", "LFO Freq" }, { "LFO Amp", "LFO %" }, { "LFO Warp", "Warp" }, { "LFO Phase", "Phase" }
    };

    // Each copy is built from the LFO's own parameter. A null source is skipped, which moves the
    // later copies up one place in the list.
    for (int i = 0; i < 4; ++i)
        if (auto* source = lfo.getControlParameter (i))
            addParam (new MidiParam (lfoCopies[i].first, *source))->setName (lfoCopies[i].second);
}

//==============================================================================
const juce::String AutoFilterProcessor::getName() const    { return "AutoFilter"; }
bool AutoFilterProcessor::hasEditor() const                 { return true; }
void AutoFilterProcessor::releaseResources()                {}

void AutoFilterProcessor::reset()
{
    // No design runs until the first one has been taken, hence the null test.
    if (auto* running = designs.get())
        running->design->reset();
}

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

juce::Component* AutoFilterProcessor::createNativeUI()
{
    return new AutoFilterUI (this);
}

double AutoFilterProcessor::sharedSampleRate() const noexcept
{
    return sharedData->deviceSetup.sampleRate.load();
}

//==============================================================================
template <typename Setter>
void AutoFilterProcessor::forCutoffAndQ (const Dsp::Filter& d, Setter&& set) const
{
    // Goes by label because designs differ in which parameters they have; one without "Fc" or "Q"
    // is left as it is there. Q is held within 0.05 to 15 whatever value Res has.
    for (int i = 0; i < d.getNumParams(); ++i)
    {
        const char* label = d.getParamInfo (i).getLabel();

        if (std::strcmp (label, "Fc") == 0)
            set (i, (double) AudioNode::realValueOf (*freqParam, 8000.1f));
        else if (std::strcmp (label, "Q") == 0)
            set (i, (double) juce::jlimit (0.05f, 15.0f, AudioNode::realValueOf (*resParam, 1.0f)));
    }
}

// Changes the twin and marks the index as changed, but the audio side sees nothing before
// publishTwin. The value is read back from the twin so that what is published is what the design
// holds. Callers hold twinLock.
void AutoFilterProcessor::setTwinParam (int index, double value)
{
    if (twin == nullptr || index < 0 || index >= twin->getNumParams())
        return;

    twin->setParam (index, value);
    pending.values[index] = twin->getParam (index);
    ++pending.serials[(size_t) index];
}

// Sends all values but raises no serial: takeRequests ignores a value whose serial stands still.
// Callers hold twinLock.
void AutoFilterProcessor::publishTwin()
{
    for (int i = 0; i < twin->getNumParams(); ++i)
        pending.values[i] = twin->getParam (i);

    handOver.write (pending);
}

// A type outside 1 to 9 is built as type 0, while filterType keeps the number given: 12 builds
// type 0, and saveScene writes 12.
void AutoFilterProcessor::createFilter (int type, int)
{
    {
        const juce::ScopedLock sl (twinLock);
        filterType = type;

        // The new design takes what it shares with the old one (the rest starts at its
        // defaults), then "Fc" and "Q"; the running one is built from it here and handed over.
        auto pair = Dsp::Catalogue::createInstalled (designFamily, type >= 1 && type <= 9 ? type : 0, twin.get(),
                                                     sharedSampleRate(), [this] (Dsp::Filter& next)
        {
            // Sets the new design directly, since setTwinParam would still write to the old twin
            // here.
            forCutoffAndQ (next, [&next] (int i, double v) { next.setParam (i, v); });
        });

        if (pair)
        {
            twin = std::move (pair.staging);
            designType = type;
            // Raised before publishing, so the values carry the new type's number and can't be
            // applied to the old design. The Running gets the same pending as its basis, so once
            // it is taken no serial differs and nothing is applied twice.
            ++pending.typeSerial;
            publishTwin();
            designs.give (std::unique_ptr<Running> (new Running { std::move (pair.processing), pending }));
        }
        else
        {
            // Without a new pair the present design stays and only its cutoff and Q are refreshed.
            // This branch uses the twin as it is, so a design from an earlier call must exist.
            forCutoffAndQ (*twin, [this] (int i, double v) { setTwinParam (i, v); });
            publishTwin();
        }
    }

    sendChangeMessage();
}

void AutoFilterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    if (parameterIndex == resIndex || parameterIndex == freqIndex)
    {
        const juce::ScopedLock sl (twinLock);

        if (parameterIndex == resIndex)
        {
            // The design's own law for its parameter 2 (Q, bandwidth or gain), from the position
            // the value has (modulation included).
            const float position = resParam->convertTo0to1 (AudioNode::realValueOf (*resParam, 1.0f));
            setTwinParam (2, (double) (float) twin->getParamInfo (2).toNativeValue (position));
        }
        else if (const float hz = AudioNode::realValueOf (*freqParam); hz != 0.0f)
        {
            // Not reached for a value of 0, so the twin keeps its last cutoff and its serial.
            setTwinParam (1, hz);
        }

        publishTwin();
    }

    sendChangeMessage();
}

// Builds a separate design for the caller, so drawing never touches the running one. Type and
// values are copied under one lock and so belong together.
std::unique_ptr<Dsp::Filter> AutoFilterProcessor::getDisplayDesign() const
{
    std::unique_ptr<Dsp::Filter> shown;
    Dsp::Params values;

    {
        const juce::ScopedLock sl (twinLock);
        shown = std::move (Dsp::Catalogue::createDesignPair (designFamily, designType.load()).staging);
        values = twin->getParams();
    }

    // Shows the cutoff the last block really used, LFO included. It is 0 or less only while no
    // block has stored one, and then the twin's value stands. Relaxed order is enough, as no other
    // data depends on this float.
    if (const float fc = appliedCutoff.load (std::memory_order_relaxed); fc > 0.0f)
        values[1] = fc;

    if (const double rate = preparedRate.load(); rate > 0.0)
        values[0] = rate;

    shown->setParams (values);
    return shown;
}

//==============================================================================
void AutoFilterProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    // Taken first, so that a waiting design is the one that gets the reset and the new rate.
    takeRequests();
    auto* running = designs.get();

    if (running != nullptr)
        running->design->reset();

    if (sampleRate > 0.0)
    {
        if (running != nullptr)
        {
            auto values = running->design->getParams();
            values[0] = sampleRate;
            running->design->setParamsAtOnce (values);
        }

        preparedRate = sampleRate;

        const juce::ScopedLock sl (twinLock);
        // Raises no serial: takeRequests never copies index 0, and a design built later gets the
        // running rate when it is taken.
        twin->setParam (0, sampleRate);
    }

    // At least 1, because processOrHandOver steps its analyser loop by this and would never end
    // with 0.
    chunkSize = juce::jmax (1, maxBlockSize);
    analyserMidi.ensureSize (256);

    analyser.prepareToPlay (sampleRate, chunkSize);
    lfo.prepareToPlay (sampleRate, chunkSize);
}

void AutoFilterProcessor::takeRequests() noexcept
{
    // A new type first: a fresh design (state cleared) at the twin's values, at the rate the
    // running one has.
    const auto* before = designs.get();
    // Read before the take, which replaces the running design. A design built at 44100 Hz while
    // the old one ran at 48000 Hz is moved to 48000 Hz below.
    const double rate = before != nullptr ? before->design->getParam (0) : 0.0;

    if (auto* next = designs.take())
    {
        if (rate > 0.0 && next->design->getParam (0) != rate)
        {
            auto values = next->design->getParams();
            values[0] = rate;
            next->design->setParamsAtOnce (values);
        }

        applied = next->basis;
    }

    auto* running = designs.get();
    Request latest;

    // Values published for a design not taken yet are in it already when it comes.
    if (running == nullptr || ! handOver.read (latest) || latest.typeSerial != applied.typeSerial)
        return;

    auto& d = *running->design;
    auto values = d.getParams();
    bool changed = false;

    // Copies only what was edited, because the LFO moves index 1 of the running design away from
    // the twin's value. With Freq at 1000 Hz and the sweep at 1500 Hz, a change of Res raises
    // serial 2 alone and the cutoff stays at 1500 Hz. Index 0, the rate, is left out.
    for (int i = 1; i < d.getNumParams(); ++i)
        if (latest.serials[(size_t) i] != applied.serials[(size_t) i])
        {
            values[i] = latest.values[i];
            changed = true;
        }

    if (changed)
        d.setParams (values);

    applied = latest;
}

// Gives one cutoff for the whole block, from the LFO's value after the angle has moved by
// numSamples. Needs a running design, which processOrHandOver checks first.
void AutoFilterProcessor::followLfo (int numSamples) noexcept
{
    auto& generator = lfo.waveGen;

    // At depth 0 the value adds nothing, so a still filter skips it; a random walk takes its
    // step all the same, since its state is what it plays.
    const float depth = AudioNode::realValueOf (*lfo.ampParam) / 100.0f;
    const bool valueCounts = depth != 0.0f || generator.getWaveType() == WaveGenerator::randomWalk;

    // With runsSilentLfo the angle keeps moving at depth 0 too; otherwise it stands still until
    // the depth is raised.
    if (valueCounts || runsSilentLfo)
    {
        // The rate follows "LFO Freq" and the tempo at once.
        lfo.calculateAngleDelta();
        generator.moveAngleForward (numSamples);
    }
    const float v = valueCounts ? generator.getValueAt (generator.warpAngle (generator.angle)) : 0.0f;

    const float freq = AudioNode::realValueOf (*freqParam, 8000.1f);
    const float mod = getFreqMod();

    // "Freq"'s position on its range is converted again only when the value or the range changed.
    const auto& range = freqParam->getNormalisableRange();
    const CutoffBasis key { freq, mod, range.start, range.end, range.skew, &range,
                            freqParam->param != nullptr ? freqParam->param->getRangeSerial() : 0u, true };

    if (! key.sameFreq (positionBasis))
    {
        positionBasis = key;
        freqPosition = freqParam->convertTo0to1 (freq);
    }

    const auto cutoffFor = [&] (float sweep)
    {
        // The sum is a position on Freq's range: mod 0.2, depth 0.5 with an LFO value of 1, and
        // Freq at 0.6 give 0.1 + 0.15 + 0.6 = 0.85. Sums beyond 0 to 1 stop at the range's ends.
        const float t = (float) (0.5 * (double) mod + (0.3 * (double) sweep + (double) freqPosition));
        return juce::jlimit (20.0f, 20000.0f, freqParam->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, t)));
    };

    float cutoff = 0.0f;

    if (valueCounts)
    {
        cutoff = cutoffFor (depth * v);
    }
    else
    {
        // A still LFO leaves the cutoff a function of "Freq", the owner's modulation and Freq's
        // range alone: it is converted again only when one of them changed.
        if (! (key == stillCutoff))
        {
            stillCutoff = key;
            stillCutoffValue = cutoffFor (depth * v);
        }

        cutoff = stillCutoffValue;
    }

    // Compares with the last cutoff sent, not the last computed, so slow drifts still arrive: at
    // 0.006 Hz a block, the second block is 0.012 Hz away and is sent.
    if (std::abs (lastLfoCutoff - cutoff) > 0.01f)
    {
        lastLfoCutoff = cutoff;
        designs.get()->design->setParam (1, cutoff);
    }
}

void AutoFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processOrHandOver (buffer, nullptr);
}

bool AutoFilterProcessor::processNestedBlockOrHandOver (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Dsp::SteadySection& steady)
{
    // The inner call returns true when the samples were left unfiltered and the section still has
    // to be run over them, false when nothing is left to do.
    return processNestedBlockWith (buffer, midi, [this, &steady] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
    {
        return processOrHandOver (b, &steady);
    });
}

bool AutoFilterProcessor::processNestedBlockOrHandOver (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                        Dsp::SteadySection& steady, Dsp::GlidingSection& glide)
{
    // Cleared first, so that a block which hands over no glide can't leave a pointer from an
    // earlier call.
    glide.last = nullptr;

    return processNestedBlockWith (buffer, midi, [this, &steady, &glide] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
    {
        return processOrHandOver (b, &steady, &glide);
    });
}

namespace
{
    constexpr float inputLimit = 1.0e20f;

    bool inputsWithin (const float* left, const float* right, int n) noexcept
    {
        return ! InternalPlugin::hasSampleBeyond (left, n, inputLimit) && ! InternalPlugin::hasSampleBeyond (right, n, inputLimit);
    }

    /** Whether a steady section keeps every output of this block well inside a float's range, so
        that the blown-channel check could never fire: inputs and past values within 1e20, poles
        inside radius 1 - 5e-7 and a bounded numerator give outputs below 1e36. */
    bool staysInRange (const Dsp::SteadySection& s, const float* left, const float* right, int n) noexcept
    {
        const auto& q = s.section;
        // Complex poles have the radius sqrt(a2), and sqrt(0.999999) is about 1 - 5e-7. The test
        // on a1 covers real poles: with a2 = 0.81, an a1 of 1.8 passes and 1.9 fails, having a
        // pole at about 1.25.
        const bool stable = std::abs (q.a2) <= 0.999999 && std::abs (q.a1) < 1.0 + q.a2
                         && std::abs (q.b0) + std::abs (q.b1) + std::abs (q.b2) <= 1000.0;

        // The scan of the samples comes last, so it is skipped when a cheaper test has already
        // failed.
        return stable && s.left->isWithin (inputLimit) && s.right->isWithin (inputLimit) && inputsWithin (left, right, n);
    }
} // namespace

bool AutoFilterProcessor::processOrHandOver (juce::AudioBuffer<float>& buffer, Dsp::SteadySection* steady, Dsp::GlidingSection* glide) noexcept
{
    const ScopedFlushToZero noDenormals;

    // Without a known rate the block passes unfiltered and waiting requests stay where they are.
    if (sharedSampleRate() <= 0.0)
        return false;

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    takeRequests();
    auto* running = designs.get();

    if (running == nullptr)
        return false;

    // With the LFO disabled the cutoff stays where the last sweep left it until Freq is edited or
    // a new design comes.
    if (AudioNode::realValueOf (lfo.enabledParam) != 0.0f)
        followLfo (n);

    // Stored before the test for an empty block, so the display follows requests and the LFO even
    // when there are no samples.
    appliedCutoff.store ((float) running->design->getParam (1), std::memory_order_relaxed);

    if (n < 1 || channels < 1)
        return false;

    float* const* data = buffer.getArrayOfWritePointers();

    // A handed-over block isn't filtered here, so the analyser would have nothing to show: a
    // viewer rules it out.
    if (steady != nullptr && channels == 2 && data[0] != data[1] && analyserViewers.load() <= 0)
    {
        auto& design = *running->design;

        if (design.getSteadySection (*steady))
        {
            // Handing over skips silenceIfBlown, hence the range test. A steady section that fails
            // it is filtered below, without trying a glide.
            if (staysInRange (*steady, data[0], data[1], n))
                return true;
        }
        else if (glide != nullptr && n <= Dsp::Filter::maxGlideRun && inputsWithin (data[0], data[1], n)
                 && design.handOverGlide (n, *glide))
        {
            return true;
        }
    }

    running->design->process (n, data, channels);
    // Comes before the analyser, which so gets silence instead of non-finite samples.
    silenceIfBlown (buffer, channels);

    if (analyserViewers.load() <= 0)
        return false;

    // The analyser was prepared for chunkSize samples, so a longer block goes in pieces: 1000
    // samples with a chunkSize of 512 make 512 and 488. Each piece refers to the buffer's own
    // memory.
    for (int start = 0; start < n; start += chunkSize)
    {
        juce::AudioBuffer<float> analysed (data, channels, start, juce::jmin (chunkSize, n - start));
        analyserMidi.clear();
        analyser.processBlock (analysed, analyserMidi);
    }

    return false;
}

void AutoFilterProcessor::silenceIfBlown (juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    // Both channels: each has a state of its own. Any finite value passes, however loud.
    bool blown = false;

    for (int c = 0; c < channels && ! blown; ++c)
        blown = hasSampleBeyond (buffer.getReadPointer (c), buffer.getNumSamples(), std::numeric_limits<float>::max());

    if (! blown)
        return;

    // A non-finite input or a blown state: silence, and start again from rest.
    for (int c = 0; c < channels; ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    // A non-finite value in the feedback state would spoil every later block. One blown channel
    // silences and resets both.
    designs.get()->design->reset();
}

//==============================================================================
void AutoFilterProcessor::loadScene (juce::ValueTree root)
{
    // A tree without the property gives type 1.
    createFilter ((int) root.getProperty ("filterType", 1), 0);
    lfo.loadFromTree (root);
    sendChangeMessage();
}

void AutoFilterProcessor::saveScene (juce::ValueTree root)
{
    // Writes the number asked for, which can differ from the type that was built.
    root.setProperty ("filterType", filterType.load(), nullptr);
    lfo.saveToTree (root);
}
