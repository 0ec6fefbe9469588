/*
 * Turns the parameters and the scene's mode fields into settings for a CompressorKernel, runs it
 * over the block and publishes what it measured. A parameter change refreshes atomic caches; each
 * block hands these, and the parameters that have no cache, to the kernel through updateKernel
 * before its first chunk. The kernel comes back to this class to have its detector signal
 * filtered. After each chunk publishChunk stores the meters and, while the transport plays, thins
 * the per-sample levels into the display queues. Preparation has to come first: while the kernel's
 * block size is 0, blocks pass through untouched.
 */
#include "effects/dynamics/Compressor.h"

#include "effects/dynamics/CompressorUI.h"
#include "core/AudioNode.h"

#include <cmath>

namespace
{
    // Floor of the display values, also used to prefill the level queues, so silence and an empty
    // history look the same.
    constexpr float minDb = -100.0f;

    // Zero and negative input skip the logarithm, which has no finite value there, and give the
    // floor. 0.5 gives about -6 dB; 0.000001 would be -120 dB and is raised to -100.
    float toDecibels (float v) noexcept
    {
        return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), minDb) : minDb;
    }

    // The initial value is in the parameter's own units, so the range is set before the value is
    // compared or written. A null label leaves the name as the only text. Callers pass the new
    // object straight to addParam.
    MidiParam* makeParameter (const char* name, const char* label, float lo, float hi, const char* units, float initial)
    {
        auto* p = new MidiParam (name, { 0.0f, 1.0f });

        if (label != nullptr)
            p->setName (label);

        p->setRange (lo, hi);
        p->setUnits (units);

        if (AudioNode::realValueOf (*p) != initial)
            p->setParamValue (initial);

        p->setDefaultValue (initial);
        return p;
    }

    void makeToggle (MidiParam& p, juce::Colour colour)
    {
        p.setTriggerMode (1);
        p.param->colour = colour;
    }

    juce::Path makeSidechainIcon (bool on)
    {
        juce::Path icon;
        // The two empty sub-paths draw nothing, but they stretch the path's bounds to 20 x 20;
        // without them the bounds would shrink to the narrow arrow.
        icon.startNewSubPath (0.0f, 0.0f);
        icon.startNewSubPath (20.0f, 20.0f);
        icon.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, 1.0f, 5.0f, 4.0f);

        if (on)
        {
            icon.addLineSegment ({ 22.0f, 0.0f, 22.0f, 6.0f }, 1.0f);
            icon.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, 1.0f, 5.0f, 4.0f);
        }

        return icon;
    }
} // namespace

//==============================================================================
CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                                       .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
{
    pluginType = compressorType;
    enabledParam.updateValue (1.0f, true);

    createParameters();

    // Owners and editors set the compressor up; the detector's LFO never moves its cutoff.
    detectorFilter.loadsDefaultPreset = false;
    detectorFilter.metersBlocks = false;   // no view shows the detector's levels

    if (auto* lfoDepth = detectorFilter.getControlParameter (AutoFilterProcessor::lfoAmpIndex))
        lfoDepth->setValue (0.0f);

    // Nothing shows the detector's LFO, so at depth 0 it need not run.
    detectorFilter.runsSilentLfo = false;

    // Half of each queue's capacity (500 of 1000) is prefilled, so a reader finds a flat history
    // before the first block: 0 dB for the gains, which means no change, and the floor for both
    // level queues.
    for (auto* queues : { &levelQueues, &reducedQueues, &gainQueues })
    {
        const float fill = queues == &gainQueues ? 0.0f : minDb;
        std::array<float, 500> values;
        values.fill (fill);

        for (auto& q : *queues)
        {
            q.setTotalSize (queueSize);
            q.write (values.data(), (int) values.size());
        }
    }

    // Has to follow createParameters: that adds indices 0 to 21, and mixIndex is 22.
    addParam (new MidiParam (mixParam));
    mixParam.updateValue (1.0f, true);

    if (auto* threshold = getParam (thresholdIndex); AudioNode::realValueOf (*threshold) != -15.0f)
        threshold->setParamValue (-15.0f);

    curveNeedsRebuild = true;
    initParams();
}

CompressorProcessor::~CompressorProcessor()
{
    // Stopped here, while this class's members and overrides still exist; by the time the base
    // destructor runs, both are gone.
    stopLoadSaveWorker();
}

// The order of the addParam calls is what gives each parameter its index, so it must match
// ParameterIndex line for line. A parameter inserted in the middle would shift the later ones for
// updateKernel and for every effect that re-exports them.
void CompressorProcessor::createParameters()
{
    addParam (makeParameter ("PreGain", "Pre", 0.0f, 20.0f, "dB", 0.0f));

    auto* threshold = addParam (makeParameter ("Threshold", nullptr, -48.0f, 0.0f, "dB", -15.0f));
    threshold->param->unQProps.fullRange = threshold->param->unQProps.currentRange = { -48.0f, 0.0f };

    addParam (makeParameter ("Ratio", nullptr, 0.0f, 1.0f, "", 0.5f));

    auto* attack = addParam (makeParameter ("Attack", nullptr, 0.01f, 400.0f, "ms", 1.0f));
    attack->param->unQProps.fullRange.skew = 0.1f;

    auto* release = addParam (makeParameter ("Release", nullptr, 0.1f, 5000.0f, "ms", 10.0f));
    // A skew of 0.1 spends most of the travel on short times: halfway is 0.5 to the power of 10,
    // about 0.001 of the span, so near 5 ms out of 5000.
    release->param->unQProps.fullRange.skew = 0.1f;
    release->param->unQProps.currentRange.skew = 0.1f;

    addParam (makeParameter ("Knee", nullptr, 0.0f, 1.0f, "", 0.5f));
    addParam (makeParameter ("Lookahead", nullptr, 0.0f, 10.0f, "ms", 0.0f));
    addParam (makeParameter ("Window", nullptr, 1.0f, (float) maxWindowLength, "Samp", 256.0f));
    addParam (makeParameter ("PostGain", "Post", 0.0f, maxGainDb, "dB", 0.0f));

    makeToggle (*addParam (makeParameter ("AutoMakeup", "Auto", 0.0f, 1.0f, "", 0.0f)), juce::Colours::white);

    auto* sidechain = addParam (makeParameter ("Sidechain", nullptr, 0.0f, 1.0f, "", 0.0f));
    sidechain->setTriggerMode (1);
    sidechain->param->icon = makeSidechainIcon (false);
    sidechain->param->alternateIcon = makeSidechainIcon (true);
    sidechain->altColour = true;

    addParam (makeParameter ("Mid Side Mode", nullptr, 0.0f, 4.0f, "", 0.0f))->param->integerOnly = true;
    addParam (makeParameter ("Stereo Link", nullptr, 0.0f, 100.0f, "%", 0.0f));

    makeToggle (*addParam (makeParameter ("AutoRelease", "Auto", 0.0f, 1.0f, "", 0.0f)), juce::Colours::purple);
    makeToggle (*addParam (makeParameter ("Feedback Mode", "Feedback", 0.0f, 1.0f, "", 0.0f)), juce::Colours::green);
    makeToggle (*addParam (makeParameter ("Use Peak", "Peak", 0.0f, 1.0f, "", 0.0f)), juce::Colours::whitesmoke);

    auto* softClip = addParam (makeParameter ("Soft Clip", nullptr, 0.0f, 100.0f, "%", 0.0f));
    softClip->param->colour = juce::Colours::yellow;

    addParam (makeParameter ("Saturation", nullptr, 0.0f, 100.0f, "%", 0.0f));
    addParam (makeParameter ("TanH Saturation", nullptr, 0.0f, 100.0f, "%", 0.0f));

    // Disabled shapers reach the kernel as 0 whatever their value, see updateKernel.
    for (int i = softClipIndex; i <= tanhSaturationIndex; ++i)
        params[i]->setEnabled (false);

    // Indices 19 to 21 re-export the detector filter's own switch, frequency and resonance, so an
    // owner reaches them through the same list as the rest.
    addParam (new MidiParam (detectorFilter.enabledParam));
    addParam (new MidiParam (*detectorFilter.getFreqParameter()));
    addParam (new MidiParam (*detectorFilter.getResParameter()));
}

//==============================================================================
const juce::String CompressorProcessor::getName() const    { return "Compressor"; }
void CompressorProcessor::releaseResources()                {}
bool CompressorProcessor::hasEditor() const                 { return true; }

juce::Component* CompressorProcessor::createNativeUI()
{
    return new CompressorUI (this);
}

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    if (getPlayHead() != newPlayHead)
        InternalPlugin::setPlayHead (newPlayHead);

    // The filter forwards it to its LFO and analyser.
    detectorFilter.setPlayHead (newPlayHead);
}

bool CompressorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    // Subtracting 2 maps 2, 3 and 4 channels to 0, 1 and 2, which pass; mono gives -1 and five
    // channels give 3, and both fail.
    const auto ok = [] (const juce::AudioChannelSet& set) { return juce::isPositiveAndBelow (set.size() - 2, 3); };
    return ok (layouts.inputBuses.getReference (0)) && ok (layouts.outputBuses.getReference (0));
}

// A property the scene lacks reads as 0 or false. The curve is marked stale because its shape
// depends on compressorMode.
void CompressorProcessor::loadScene (juce::ValueTree root)
{
    compressorMode = (int) root.getProperty ("compressorMode", 0);
    midCompBy = (int) root.getProperty ("midCompBy", 0);
    sideCompBy = (int) root.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) root.getProperty ("useMidSideMode", false);
    curveNeedsRebuild = true;
}

void CompressorProcessor::saveScene (juce::ValueTree root)
{
    root.setProperty ("compressorMode", compressorMode.load(), nullptr);
    root.setProperty ("midCompBy", midCompBy.load(), nullptr);
    root.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    root.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
}

//==============================================================================
float CompressorProcessor::timeToMilliseconds (float value, const juce::String& units, double bpm, int numerator) noexcept
{
    if (units != "meas")
        return value;

    // bpm / q is measures per second. At 120 bpm in 4/4 that is 120 / 240 = 0.5, so a quarter
    // measure lasts 0.5 s and gives 500 ms; in 3/4 q is 180 and the result is 375 ms.
    const double beatsPerMinute = bpm > 0.0 ? bpm : 120.0;
    const double q = numerator > 0 ? 60.0 * numerator : 240.0;
    return (float) (value / (beatsPerMinute / q) * 1000.0);
}

float CompressorProcessor::readTimeParameter (const MidiParam& p) const
{
    if (p.param == nullptr)
        return 0.0f;

    // A missing tempo or time signature is passed on as 0, which timeToMilliseconds replaces with
    // its defaults.
    const auto position = sharedData->playHead.getPositionInfo();
    const double bpm = position.getBpm().orFallback (0.0);
    const int numerator = position.getTimeSignature().hasValue() ? position.getTimeSignature()->numerator : 0;
    return timeToMilliseconds (p.param->getValue(), p.param->units, bpm, numerator);
}

// Converts measures to milliseconds here, on a refresh, so that updateKernel only has to load
// finished numbers in each block.
void CompressorProcessor::refreshCaches()
{
    thresholdDb = AudioNode::realValueOf (*params[thresholdIndex]);
    ratio = AudioNode::realValueOf (*params[ratioIndex]);
    attackMs = readTimeParameter (*params[attackIndex]);
    releaseMs = readTimeParameter (*params[releaseIndex]);
    lookaheadMs = AudioNode::realValueOf (*params[lookaheadIndex]);
    windowLength = AudioNode::realValueOf (*params[windowIndex]);
    feedbackMode = AudioNode::realValueOf (*params[feedbackModeIndex]) != 0.0f;
    knee = params[kneeIndex]->getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (*params[kneeIndex]));
}

void CompressorProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // Without a rate there is no latency to work out; prepareToPlay_internal refreshes the caches
    // later.
    if (sharedData->deviceSetup.sampleRate <= 0.0)
        return;

    if (parameterIndex == thresholdIndex || parameterIndex == ratioIndex || parameterIndex == kneeIndex)
        curveNeedsRebuild = true;

    // Comes before the latency, which is computed from the cached lookahead: 5 ms at 48000 Hz
    // gives 240 samples.
    refreshCaches();
    setLatencySamples ((int) (lookaheadMs.load() * getSampleRate() / 1000.0));
    sendChangeMessage();
}

//==============================================================================
CompressorKernel::GainComputer CompressorProcessor::getGainComputer() const noexcept
{
    // The knee is scaled by the same 24 dB as in updateKernel; change both together, or the drawn
    // curve no longer matches the sound.
    return { thresholdDb.load(), ratio.load(), 24.0f * knee.load(), compressorMode.load() };
}

float CompressorProcessor::getGainTargetFor (float level) const noexcept
{
    return getGainComputer() (level);
}

void CompressorProcessor::rebuildGainCurve()
{
    // The flag is cleared before drawing, not after, so a change that arrives meanwhile sets it
    // again and the next call redraws.
    if (! curveNeedsRebuild.exchange (false))
        return;

    gainCurve.clear();
    // Two empty sub-paths pin the bounds to the whole 100 x 60 area, however short the curve turns
    // out.
    gainCurve.startNewSubPath (0.0f, 0.0f);
    gainCurve.startNewSubPath (100.0f, -60.0f);

    knee = params[kneeIndex]->getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (*params[kneeIndex]));

    for (int i = 0; i < curvePoints; ++i)
    {
        // 99 steps of 0.6060606 dB lead from -60 dB at i = 0 to 0 dB at i = 99.
        const float L = (float) i * 0.6060606f - 60.0f;
        const float lin = L > -100.0f ? std::pow (10.0f, L / 20.0f) : 0.0f;
        // Attenuation is positive, hence the subtraction: 0 dB in with 10 dB of attenuation gives
        // -10, which the flip at the end turns into 10.
        const float y = juce::jlimit (-60.0f, 0.0f, L - getGainTargetFor (lin));

        if (i == 0)
            gainCurve.startNewSubPath ((float) i, y);
        else if (y < 0.0f)
            gainCurve.lineTo ((float) i, y);
        else
            break;
    }

    gainCurve.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));
}

//==============================================================================
void CompressorProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(), sampleRate, maxBlockSize);
    preparedRate = sampleRate;

    detectorFilter.prepareToPlay (sampleRate, maxBlockSize);
    refreshCaches();
    kernel.prepare (sampleRate, maxBlockSize);

    // The delay is counted at the processor's own rate, so the report matches it.
    setLatencySamples ((int) (float) (lookaheadMs.load() * sampleRate / 1000.0));
}

void CompressorProcessor::reset()
{
    kernel.reset();

    // The envelope meters are otherwise written only after a chunk, so they would keep showing the
    // old level until the next one.
    for (auto& e : envelopes)
        e = 0.0f;

    detectorFilter.reset();
}

// Called by the kernel through the pointer set in updateKernel. The nested call wants a MIDI
// buffer, and an empty one allocates nothing.
void CompressorProcessor::filterDetector (juce::AudioBuffer<float>& detector)
{
    juce::MidiBuffer none;
    detectorFilter.processNestedBlock (detector, none);
}

bool CompressorProcessor::filterDetectorOrHandOver (juce::AudioBuffer<float>& detector, Dsp::SteadySection& steady)
{
    juce::MidiBuffer none;
    return detectorFilter.processNestedBlockOrHandOver (detector, none, steady);
}

// Runs once per block, so all chunks of a block share the same settings. "real" reads a value in
// its own units, "proportion" the same value as 0 to 1: a Stereo Link of 50 % becomes 0.5.
void CompressorProcessor::updateKernel() noexcept
{
    const auto real = [this] (int index) { return AudioNode::realValueOf (*params[index]); };
    const auto proportion = [this, &real] (int index) { return params[index]->getNormalisableRange().convertTo0to1 (real (index)); };

    kernel.setPreGain (real (preGainIndex));
    kernel.setThreshold (thresholdDb.load());
    kernel.setRatio (ratio.load());
    kernel.setKnee (24.0f * knee.load());
    kernel.setMode (compressorMode.load());
    kernel.setAttack (attackMs.load());
    kernel.setRelease (releaseMs.load());
    kernel.setLookahead (lookaheadMs.load());
    kernel.setWindow (windowLength.load());
    kernel.setPostGain (real (postGainIndex));
    kernel.setAutoMakeup (proportion (autoMakeupIndex) > 0.0f);
    kernel.setSidechain (real (sidechainIndex) != 0.0f);
    kernel.setStereoLink (proportion (stereoLinkIndex));
    kernel.setAutoRelease (real (autoReleaseIndex) != 0.0f);
    kernel.setFeedback (feedbackMode.load());
    kernel.setPeakDetection (real (usePeakIndex) != 0.0f);
    kernel.setMidSide (useMidSideMode.load(), midCompBy.load(), sideCompBy.load());
    kernel.setAudition (audition.load());
    // A null pointer switches the detector's filtering off.
    kernel.setDetectorFilter (real (filterEnabledIndex) != 0.0f ? this : nullptr);

    // The shapers blend in only once an editor or owner enables them.
    for (int index = softClipIndex; index <= tanhSaturationIndex; ++index)
    {
        const auto& p = *params[index];
        const bool active = real (index) > 0.0f && p.isEnabled();   // the value first: it is the cheaper read
        // The subtraction relies on the Shaper enumerators standing in the same order as the three
        // parameters. At 40 % an enabled shaper gets 0.4, a disabled one 0.
        kernel.setShaper ((CompressorKernel::Shaper) (index - softClipIndex), active ? proportion (index) : 0.0f);
    }
}

void CompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int chunkSize = kernel.getMaximumBlockSize();

    // A chunk size of 0 must not get past here, because the loop below would never advance.
    if (enabledParam.getValue() == 0.0f || chunkSize == 0 || buffer.getNumChannels() < 1)
        return;

    const int n = buffer.getNumSamples();

    if (n < 1)
    {
        // An empty block has no level, so the input and output meters drop to zero.
        for (auto* levels : { &inputRms, &outputRms })
            for (auto& v : *levels)
                v = 0.0f;

        return;
    }

    updateKernel();
    const bool playing = sharedData->playHead.getIsPlaying();

    for (int start = 0; start < n; start += chunkSize)
    {
        const int length = juce::jmin (chunkSize, n - start);
        // Refers to the caller's samples without copying, so the kernel works in place. With
        // chunks of 512, a block of 1200 runs as 512, 512 and 176.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        kernel.process (chunk);
        publishChunk (length, playing);
    }
}

void CompressorProcessor::publishChunk (int n, bool playing) noexcept
{
    // Each meter stands alone (no reader relies on their order), so none needs a fenced store.
    constexpr auto relaxed = std::memory_order_relaxed;

    for (size_t k = 0; k < 2; ++k)
    {
        inputRms[k].store (kernel.getInputRms ((int) k), relaxed);
        outputRms[k].store (kernel.getOutputRms ((int) k), relaxed);
        envelopes[k].store (kernel.getEnvelope ((int) k), relaxed);
    }

    averageInputRms.store (0.5f * kernel.getInputRms (0) + 0.5f * kernel.getInputRms (1), relaxed);
    reducedRms.store (kernel.getReducedRms(), relaxed);
    shaperActivity.store (kernel.getShaperActivity(), relaxed);

    // The display takes every feedInterval-th sample's values while the transport plays.
    const int feedInterval = juce::jmax (1, (int) (preparedRate.load (relaxed) / juce::jlimit (100.0f, 2000.0f, historyRate.load (relaxed))));

    for (int ch = 0; ch < 2; ++ch)
    {
        // The interval may have shrunk since the last chunk; the modulo brings the old count back
        // into range, so the start index below cannot be negative.
        int counter = historyCounters[(size_t) ch] % feedInterval;

        if (playing)
        {
            const float* rmsLevels = kernel.getDetectorRms (ch);
            const float* gains = kernel.getGains (ch);

            // The counter holds the samples passed since the last value. With an interval of 240
            // and a count of 0, a chunk of 512 yields samples 239 and 479 and leaves 32; the next
            // chunk starts at 207, again 240 samples on.
            for (int i = feedInterval - 1 - counter; i < n; i += feedInterval)
            {
                const float gain = gains[i], rms = rmsLevels[i];
                // Level, gain and level after gain, in this order, which the pointer offsets below
                // depend on. The cap of 20 limits each to about +26 dB.
                const float values[] = { toDecibels (juce::jmin (rms, 20.0f)), toDecibels (juce::jmin (gain, 20.0f)),
                                         toDecibels (juce::jmin (rms * gain, 20.0f)) };
                levelQueues[(size_t) ch].write (values, 1);
                gainQueues[(size_t) ch].write (values + 1, 1);
                reducedQueues[(size_t) ch].write (values + 2, 1);
            }
        }

        // Counts on while the transport is stopped too, though nothing is queued then.
        historyCounters[(size_t) ch] = (counter + n) % feedInterval;
    }
}
