/*
 * Runs one stereo filter whose cutoff an LFO can sweep once a block, and feeds the result to a
 * spectrum analyser while a viewer is registered. Two designs exist: the twin, edited under
 * twinLock by parameter changes and createFilter(), and the design that filters the audio. Edits
 * reach the audio side as one request through handOver, and takeRequests() applies just the slots
 * whose serial moved. In a block the order is requests, LFO, filter, blow-up check, analyser. The
 * cutoff in use goes back through an atomic so that getDisplayDesign() can show it.
 */
#include "AutoFilter.h"

#include "AutoFilterUI.h"
#include "core/AudioNode.h"
#include "core/globals.h"

#include <cmath>

AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = autoFilterType;

    if (AudioNode::realValueOf (enabledParam) != 1.0f)
        enabledParam.updateValue (1.0f, true);

    // Has to come before createFilter(), which reads "Freq" and "Res" through the pointers set
    // here.
    createParameters();

    lfo.waveGen.setWaveType (WaveGenerator::sine);
    lfo.waveGen.blepGenerator.clear();
    lfo.waveGen.blepMode = 0;
    lfo.loadsDefaultPreset = false;
    analyser.loadsDefaultPreset = false;

    if (AudioNode::realValueOf (lfo.enabledParam) != 1.0f)
        lfo.enabledParam.updateValue (1.0f, true);

    // The initial design runs at 44100 Hz until the first prepare, unless the shared transport
    // knows a rate already.
    const double rate = sharedSampleRate() > 0.0 ? sharedSampleRate() : 44100.0;
    twin.setSampleRate (rate);
    // takeRequests() carries this rate over from parameter 0 when it replaces the design, so the
    // design needs one before the first request is taken.
    design.setSampleRate (rate);

    createFilter (1, 0);
    initParams();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    // Done in this body because lfo, the twin and the other members are still alive here; they are
    // destroyed before the base destructor runs.
    stopLoadSaveWorker();
}

void AutoFilterProcessor::createParameters()
{
    // The order of the addParam() calls has to match ParameterIndex, since parameterValueChanged()
    // recognises "Freq" and "Res" by index alone.
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));

    freqParam = addParam (new MidiParam ("Freq", AudioSpectrumMel));
    freqParam->setRange (20.0f, 20000.0f);
    freqParam->setUnits ("Hz");

    // Only the double-click reset uses the skew (the mel conversion ignores it): as for a centre
    // of 6000 Hz.
    const float skew = std::log (0.5f) / std::log ((6000.0f - 20.0f) / (20000.0f - 20.0f));
    // The skew is about 0.575: 6000 Hz lies 0.299 of the way up the range, and 0.299 to the power
    // 0.575 is 0.5.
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
    design.reset();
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
    // A rate of 0 means none is known yet; callers test for that before using it.
    return sharedData->deviceSetup.sampleRate.load();
}

//==============================================================================
void AutoFilterProcessor::setTwinParam (int index, double value)
{
    if (index < 0 || index >= twin.getNumParams())
        return;

    twin.setParam (index, value);
    // Read back from the twin, so the request holds what the twin really has. The raised serial
    // marks this slot alone as changed. Callers hold twinLock.
    pending.values[(size_t) index] = twin.getParam (index);
    ++pending.serials[(size_t) index];
}

void AutoFilterProcessor::publishTwin()
{
    pending.type = twin.getType();

    // All values are copied but no serial is touched, so a move of "Res" does not push the knob's
    // cutoff over the one the LFO has set. The full set is needed when the type changes.
    for (int i = 0; i < twin.getNumParams(); ++i)
        pending.values[(size_t) i] = twin.getParam (i);

    handOver.write (pending);
}

void AutoFilterProcessor::createFilter (int type, int)
{
    {
        const juce::ScopedLock sl (twinLock);
        // Stored even for a type the design does not support; the twin then keeps its old type and
        // just has its cutoff and Q refreshed.
        filterType = type;

        if (AutoFilterDesign::isValidType (type))
        {
            // The new design takes what it shares with the old one; the rest starts at its defaults.
            AutoFilterDesign next (type);
            next.copyParamsFrom (twin);

            if (sharedSampleRate() > 0.0)
                next.setSampleRate (sharedSampleRate());

            twin = next;
            // Raised even if the same type is chosen again, so the audio side starts a fresh
            // design then too.
            ++pending.typeSerial;
        }

        if (const int fc = twin.findParamByLabel ("Fc"); fc >= 0)
            setTwinParam (fc, AudioNode::realValueOf (*freqParam, 8000.1f));

        // The value of "Res" is used directly as Q here, so 1 gives Q 1; parameterValueChanged()
        // instead goes through the position and the design's own law.
        if (const int q = twin.findParamByLabel ("Q"); q >= 0)
            setTwinParam (q, juce::jlimit (0.05f, 15.0f, AudioNode::realValueOf (*resParam, 1.0f)));

        publishTwin();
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
            setTwinParam (2, (double) (float) twin.getParamInfo (2).toNative (position));
        }
        else if (const float hz = AudioNode::realValueOf (*freqParam); hz != 0.0f)
        {
            // A reading of 0 Hz is skipped: the twin keeps its cutoff and no serial rises, so the
            // request published below changes nothing in the audio.
            setTwinParam (1, hz);
        }

        publishTwin();
    }

    sendChangeMessage();
}

AutoFilterDesign AutoFilterProcessor::getDisplayDesign() const
{
    AutoFilterDesign shown;

    {
        const juce::ScopedLock sl (twinLock);
        // The lock covers just the copy; the adjustments below work on the local design.
        shown = twin;
    }

    // Shows the cutoff of the latest block, LFO sweep included, instead of the knob's. Until one
    // is stored the twin's value stands.
    if (const float fc = appliedCutoff.load (std::memory_order_relaxed); fc > 0.0f)
        shown.setParam (1, fc);

    if (const double rate = preparedRate.load(); rate > 0.0)
        shown.setSampleRate (rate);

    return shown;
}

//==============================================================================
void AutoFilterProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    // Waiting requests are taken first, because a type change brings the old rate along; the new
    // rate is then set over it.
    takeRequests();
    design.reset();

    if (sampleRate > 0.0)
    {
        design.setSampleRate (sampleRate);
        preparedRate = sampleRate;

        const juce::ScopedLock sl (twinLock);
        twin.setSampleRate (sampleRate);
    }

    // At least 1, because the analyser loop advances by this amount and would never end with 0.
    chunkSize = juce::jmax (1, maxBlockSize);
    analyserMidi.ensureSize (256);

    analyser.prepareToPlay (sampleRate, chunkSize);
    lfo.prepareToPlay (sampleRate, chunkSize);
}

void AutoFilterProcessor::takeRequests() noexcept
{
    Request latest;

    if (! handOver.read (latest))
        return;

    // Serials are running counts, not flags, so a skipped request loses nothing: if "Res" and then
    // "Freq" move before the next block, the latest request shows both serials ahead of the
    // applied ones.
    if (latest.typeSerial != applied.typeSerial)
    {
        // A new type: a fresh design (state cleared) at the twin's values, at once.
        const double rate = design.getParam (0);
        design = AutoFilterDesign (latest.type);
        design.setSampleRate (rate);

        auto values = latest.values;
        // Slot 0 is the sample rate. The twin's may differ from the prepared one, so the audio
        // design's own is kept.
        values[0] = rate;
        design.setParams (values);
    }
    else
    {
        // Starts from the values in use, so unchanged slots, such as a cutoff moved by the LFO,
        // survive.
        auto values = design.getParams();
        bool changed = false;

        for (size_t i = 1; i < (size_t) AutoFilterDesign::maxParams; ++i)
            if (latest.serials[i] != applied.serials[i])
            {
                values[i] = latest.values[i];
                changed = true;
            }

        if (changed)
            design.setParams (values);
    }

    applied = latest;
}

void AutoFilterProcessor::followLfo (int numSamples) noexcept
{
    auto& generator = lfo.waveGen;

    // The rate follows "LFO Freq" and the tempo at once.
    lfo.calculateAngleDelta();
    lfo.lastBpm = sharedData->playHead.getPositionInfo().getBpm().orFallback (120.0);

    // The phase moves by the whole block at once, so the cutoff takes one step per block, not per
    // sample.
    generator.moveAngleForward (numSamples);
    const float v = generator.getValueAt (generator.warpAngle (generator.angle));

    const float p = freqParam->convertTo0to1 (AudioNode::realValueOf (*freqParam, 8000.1f));
    const float depth = AudioNode::realValueOf (*lfo.ampParam) / 100.0f;
    // The sum is made in the 0..1 position of "Freq", so the sweep follows its scale, not plain
    // Hz. With "Freq" at position 0.5, "LFO Amp" at 50, v at 1 and no modulation, t is 0.5 + 0.3 x
    // 0.5 = 0.65.
    const float t = (float) (0.5 * (double) getFreqMod() + (0.3 * (double) (depth * v) + (double) p));
    const float cutoff = juce::jlimit (20.0f, 20000.0f, freqParam->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, t)));

    // Changes of 0.01 Hz or less are ignored, which spares the design an update when the sweep
    // stands still.
    if (std::abs (lastLfoCutoff - cutoff) > 0.01f)
    {
        lastLfoCutoff = cutoff;
        design.setParam (1, cutoff);
    }
}

void AutoFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // Leaves before takeRequests(), so a waiting request stays in handOver until a rate is known.
    if (sharedSampleRate() <= 0.0)
        return;

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    takeRequests();

    if (AudioNode::realValueOf (lfo.enabledParam) != 0.0f)
        followLfo (n);

    appliedCutoff.store ((float) design.getParam (1), std::memory_order_relaxed);

    if (n < 1 || channels < 1)
        return;

    float* const* data = buffer.getArrayOfWritePointers();
    design.process (n, data, channels);
    // Comes before the analyser, so no infinite or NaN sample reaches it.
    silenceIfBlown (buffer, channels);

    if (analyserViewers.load() <= 0)
        return;

    // Blocks longer than the prepared size are cut up: 1000 samples with a chunk of 512 go in as
    // 512 and 488. Each piece refers to the buffer's own samples, not a copy.
    for (int start = 0; start < n; start += chunkSize)
    {
        juce::AudioBuffer<float> analysed (data, channels, start, juce::jmin (chunkSize, n - start));
        analyserMidi.clear();
        analyser.processBlock (analysed, analyserMidi);
    }
}

void AutoFilterProcessor::silenceIfBlown (juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    // Both channels: each has a state of its own. x - x is 0 for a finite sample and NaN for an
    // infinite or NaN one, so eight running sums of it find a blown sample in a loop that
    // vectorises.
    float lanes[8] = {};
    const int n = buffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
    {
        const float* d = buffer.getReadPointer (c);
        int i = 0;

        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
                lanes[j] += d[i + j] - d[i + j];

        // The samples left over after the groups of eight go into the first sum: with 20 samples,
        // the last four.
        for (; i < n; ++i)
            lanes[0] += d[i] - d[i];
    }

    // One NaN makes the total NaN, which is not equal to 0, so the early return is missed. This
    // relies on strict floating-point rules; a fast-math build may reduce x - x to 0 and find
    // nothing.
    if (((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])) == 0.0f)
        return;

    // A non-finite input or a blown state: silence, and start again from rest.
    for (int c = 0; c < channels; ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    // Without this, a NaN held in the filter's feedback state would spoil every later block.
    design.reset();
}

//==============================================================================
void AutoFilterProcessor::loadScene (juce::ValueTree root)
{
    // A tree with no stored type gets type 1.
    createFilter ((int) root.getProperty ("filterType", 1), 0);
    lfo.loadFromTree (root);
    sendChangeMessage();
}

void AutoFilterProcessor::saveScene (juce::ValueTree root)
{
    // A ValueTree passed by value still refers to the caller's data, so the property lands in the
    // caller's tree. The null argument means no undo step.
    root.setProperty ("filterType", filterType.load(), nullptr);
    lfo.saveToTree (root);
}
