#include "WaveGenProcessor.h"

#include "LFOUI.h"
#include "PeriodRemainder.h"
#include "core/ScopedFlushToZero.h"
#include "core/FloatCompare.h"
#include "core/VectorOps.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = 6.2831855f; // the oscillator's cycle, as WaveGenerator wraps it
    constexpr int numChannels = 2;

    const juce::Identifier sceneNodeId ("WaveGenProcessor");

    /** The shared transport's tempo: 120 when it carries none or 0. */
    double tempoOf (const juce::AudioPlayHead::PositionInfo& position)
    {
        const auto bpm = position.getBpm();
        return bpm.hasValue() && *bpm != 0.0 ? *bpm : 120.0;
    }

    /** The rate of one measure at a tempo and a time signature's numerator, Hz. */
    double measureRateOf (const std::pair<juce::Optional<double>, juce::Optional<int>>& tempoAndNumerator)
    {
        const auto& [bpm, numerator] = tempoAndNumerator;
        const double beatsTimesSixty = numerator.hasValue() && *numerator != 0 ? *numerator * 60.0 : 240.0;
        return (bpm.hasValue() && *bpm != 0.0 ? *bpm : 120.0) / beatsTimesSixty;
    }

    float gainOfDecibels (float dB) noexcept
    {
        return juce::Decibels::decibelsToGain (dB, -100.0f);
    }

    float semitonesOf (float ratio) noexcept
    {
        return (float) (12.0 * std::log2 ((double) ratio));
    }

    float ratioOfSemitones (float semitones) noexcept
    {
        return (float) std::pow (2.0, (double) semitones / 12.0);
    }

    /** A parameter created over 0..1, then given its units, range, skew and default (the
        normalised default the host's reset gives back). */
    MidiParam* makeParameter (const juce::String& name, const juce::String& units, float lo, float hi,
                              float skew, bool wholeNumbers, float normalisedDefault)
    {
        auto* p = new MidiParam (name, { 0.0f, 1.0f });
        p->setUnits (units);
        p->setRange (lo, hi);

        if (skew != 1.0f)
        {
            p->param->unQProps.fullRange.skew = skew;
            p->param->unQProps.currentRange.skew = skew;
        }

        p->param->integerOnly = wholeNumbers;
        p->setDefaultValue (p->getNormalisableRange().convertFrom0to1 (normalisedDefault));
        return p;
    }
} // namespace

//==============================================================================
WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = lfoType;

    if (enabledParam.param != nullptr && enabledParam.param->getValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    growBuffers (1024);
    lfoBuffer.clear();

    waveGen.blepMode = 0;

    createParameters();

    waveGen.setWaveType (WaveGenerator::sine);

    // An LFO has no default preset to load on its first block.
    loadsDefaultPreset = false;

    initParams();
}

WaveGenProcessor::~WaveGenProcessor()
{
    // The worker's scene load uses the oscillator, which goes before the base does.
    stopLoadSaveWorker();
}

void WaveGenProcessor::createParameters()
{
    const juce::String degrees (juce::CharPointer_UTF8 ("\xc2\xb0"));

    freqParam = addParam (makeParameter ("Freq", "Hz", 0.1f, 10.0f, 0.5f, false, 0.5f));
    freqParam->param->setStoredValue (1.0f);

    // In beat mode "Freq" is a cycle length in measures; the skew puts half a measure mid-way.
    freqParam->setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 2.0f, 0.0f, 0.49152407f }, 0);

    ampParam = addParam (makeParameter ("Amp", "%", 0.0f, 100.0f, 1.0f, false, 1.0f));
    ampParam->param->setStoredValue (100.0f);

    warpParam = addParam (makeParameter ("Warp", "%", -100.0f, 100.0f, 1.0f, false, 0.5f));
    warpParam->setName ("Skew");

    phaseParam = addParam (makeParameter ("Phase", degrees, -180.0f, 180.0f, 1.0f, true, 0.5f));
    toneParam = addParam (makeParameter ("Tone", {}, 0.0f, 24.0f, 1.0f, true, 0.0f));
    toneDepthParam = addParam (makeParameter ("Tone Depth", {}, 4.0f, 128.0f, 0.5f, true, 0.5f));
    pitchOffsetParam = addParam (makeParameter ("Pitch Offset", "semis", -24.0f, 24.0f, 1.0f, true, 0.5f));
}

//==============================================================================
const juce::String WaveGenProcessor::getName() const    { return "LFO"; }
void WaveGenProcessor::releaseResources()                {}
bool WaveGenProcessor::hasEditor() const                 { return true; }

juce::AudioProcessorEditor* WaveGenProcessor::createEditor()
{
    return new LFOUI (*this);
}

juce::Component* WaveGenProcessor::createNativeUI()
{
    return new LFOUI (*this);
}

//==============================================================================
void WaveGenProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    growBuffers (maxBlockSize);
    lfoBuffer.setSize (numChannels, juce::jmax (0, maxBlockSize), false, true, true);

    setPlayConfigDetails (numChannels, numChannels, sampleRate, maxBlockSize);

    waveGen.prepare (sampleRate);
}

void WaveGenProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    processInternal (n);

    for (int ch = 0; ch < juce::jmin (numChannels, buffer.getNumChannels()); ++ch)
        buffer.copyFrom (ch, 0, lfoBuffer, ch, 0, n);
}

void WaveGenProcessor::growBuffers (int numSamples)
{
    // Storage only ever grows, so blocks of varying length up to the longest one seen reuse it.
    if (numSamples <= capacity)
        return;

    capacity = numSamples;
    lfoBuffer.setSize (numChannels, numSamples, true, true, true);
    waveGen.blockValues.ensureStorageAllocated (numSamples);
    blockSteps.reserve ((size_t) numSamples); // at most one step per sample
}

//==============================================================================
void WaveGenProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    if (getPlayHead() == nullptr)
        return;

    auto* changed = getControlParameter (parameterIndex);

    if (changed == nullptr || changed->param == nullptr)
        return;

    const float value = changed->param->getValue();

    // Only the oscillator's settings are written here; the increments belong to the audio thread,
    // which re-derives them from "Freq" and the ratios at the start of every block.
    if (changed == warpParam)
    {
        waveGen.setSkew (value / 100.0f);
    }
    else if (changed == phaseParam)
    {
        waveGen.setPhaseAngleTarget (value / 180.0f * pi);
    }
    else if (changed == toneParam)
    {
        waveGen.setHardSync (true);
        waveGen.setToneRatio (ratioOfSemitones (semitonesOf (waveGen.getMasterPitchOffset()) + value));
    }
    else if (changed == toneDepthParam)
    {
        waveGen.setBlepOvertoneDepth (value);
    }
    else if (changed == pitchOffsetParam)
    {
        // The tone keeps its interval above the master.
        const float interval = semitonesOf (waveGen.getToneRatio()) - semitonesOf (waveGen.getMasterPitchOffset());
        waveGen.setMasterPitchOffset (ratioOfSemitones (value));
        waveGen.setToneRatio (ratioOfSemitones (interval + value));
    }

    sendChangeMessage();
}

//==============================================================================
void WaveGenProcessor::loadScene (juce::ValueTree root)
{
    waveGen.loadScene (root.getOrCreateChildWithName (sceneNodeId, nullptr));
    repairFreqUnitsIfUnknown();
    sendChangeMessage();
}

void WaveGenProcessor::saveScene (juce::ValueTree root)
{
    waveGen.saveScene (root.getOrCreateChildWithName (sceneNodeId, nullptr));
}

void WaveGenProcessor::repairFreqUnitsIfUnknown()
{
    // Units a stored state gave "Freq" that no rate reading knows: back to half a measure.
    // Done here (the parameters are restored before the scene) and not on the audio thread,
    // which must not write the parameter's strings.
    if (freqParam == nullptr || freqParam->param == nullptr)
        return;

    const auto& units = freqParam->param->units;

    if (units == "meas" || units == "Hz" || units == "sec" || units == "ms" || units == "semis")
        return;

    freqParam->setUnits ("meas");
    freqParam->updateValue (0.5f, false);
}

//==============================================================================
double WaveGenProcessor::getRequestedRate() const
{
    if (freqParam == nullptr || freqParam->param == nullptr)
        return std::nan ("");

    const auto& value = *freqParam->param;
    const double v = value.getValue();
    const auto& units = value.units;

    // Only a rate in measures reads the transport (its tempo and metre, once a block).
    const auto measureRate = [this] { return measureRateOf (sharedData->playHead.getBpmAndNumerator()); };

    if (units == "meas")
        return v < slowestMeasureRate ? slowestMeasureRate : measureRate() / v;

    if (units == "Hz")
        return v;

    // A time reads as the length of one cycle.
    if (units == "sec")
        return 1.0 / v;

    if (units == "ms")
        return 1.0 / (v / 1000.0);

    if (units == "semis")
    {
        // A range around 0 holds an offset from middle C, a wider one holds MIDI notes.
        const auto& range = value.getActiveProps().currentRange;
        const double note = std::trunc (range.start <= 0.0f && range.end <= 24.0f ? v + 60.0 : v);
        return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    }

    // Unknown units (repaired when the scene loads): half a measure.
    return 2.0 * measureRate();
}

void WaveGenProcessor::calculateAngleDelta()
{
    const double sampleRate = sharedData->deviceSetup.sampleRate;

    if (sampleRate == 0.0 || getPlayHead() == nullptr)
        return;

    const double f = getRequestedRate();

    if (std::isnan (f))
        return;

    const auto w = (float) (juce::jlimit (0.001, 20000.0, f) * juce::MathConstants<double>::twoPi / sampleRate);

    waveGen.masterAngleDelta = w * waveGen.getMasterPitchOffset();
    waveGen.angleDelta = w * waveGen.getToneRatio();
    waveGen.currentAngleDelta = waveGen.angleDelta * waveGen.pitchRamp.getCurrentValue();
}

//==============================================================================
void WaveGenProcessor::syncToPlayCurrentPosition (const juce::AudioPlayHead::PositionInfo& position)
{
    if (! position.getIsPlaying() || freqParam == nullptr || freqParam->param == nullptr
        || freqParam->param->units != "meas")
        return;

    // Quarter notes since the start of the bar (a bar of L quarter notes starting at multiples
    // of L), in samples at the present tempo.
    double elapsedSamples = 0.0;
    const auto bpm = position.getBpm();

    if (! (bpm.hasValue() && *bpm == 0.0))
    {
        const auto signature = position.getTimeSignature();
        const double barLength = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;
        const double ppq = position.getPpqPosition().orFallback (0.0);

        double intoBar = std::fmod (ppq, barLength);

        if (intoBar < 0.0)
            intoBar += barLength; // a pre-roll before the timeline's start

        if (! (intoBar < barLength))
            intoBar = 0.0;

        elapsedSamples = intoBar * 60.0 * sharedData->deviceSetup.sampleRate / tempoOf (position);
    }

    // The phase offset already carried by the angle is the ramp's present value; the rest of a
    // running ramp is still added as it runs.
    const double offset = waveGen.phaseAngle.getCurrentValue();
    const auto wrap = [] (double a) { a = std::fmod (a, (double) twoPi); return (float) (a < 0.0 ? a + twoPi : a); };

    waveGen.masterAngle = wrap (elapsedSamples * waveGen.masterAngleDelta + offset);

    // Under hard sync the audible oscillator restarts with every master cycle.
    if (waveGen.isHardSync() && waveGen.masterAngleDelta != waveGen.angleDelta && waveGen.masterAngleDelta > 0.0f)
        waveGen.angle = wrap ((double) waveGen.masterAngle / waveGen.masterAngleDelta * waveGen.angleDelta);
    else
        waveGen.angle = wrap (elapsedSamples * waveGen.angleDelta + offset);

    // No step detection across the jump: the next sample measures its travel from here.
    waveGen.lastWarpedAngle = waveGen.warpAngle (waveGen.angle);
}

//==============================================================================
void WaveGenProcessor::processInternal (int numSamples)
{
    const ScopedFlushToZero noDenormals;

    if (numSamples <= 0)
        return;

    const auto position = sharedData->playHead.getPositionInfo();

    waveGen.followPhaseTarget();

    // Every block re-derives the increments, so tempo and parameter changes apply at once.
    calculateAngleDelta();
    lastBpm = position.getBpm().orFallback (120.0);

    if (position.getIsPlaying() != wasPlaying)
    {
        if (position.getIsPlaying())
            syncToPlayCurrentPosition (position);

        wasPlaying = position.getIsPlaying();
    }

    // The contents are cleared anyway; within the storage this never allocates.
    growBuffers (numSamples);
    lfoBuffer.setSize (numChannels, numSamples, false, false, true);
    lfoBuffer.clear();

    const bool silent = waveGen.getVolume() == 0.0f && waveGen.lastGainLeft == 0.0f && waveGen.lastGainRight == 0.0f;

    if (! (waveGen.currentAngleDelta > pi || waveGen.angleDelta == 0.0f || silent))
        renderBlock (numSamples);

    applyAmp (numSamples);
}

void WaveGenProcessor::renderBlock (int n)
{
    auto& g = waveGen;
    const float sampleRate = g.sampleRate;

    if (g.blepMode == 0)
    {
        const float f = g.currentAngleDelta * sampleRate / twoPi;
        g.blepGenerator.cutoffScale = juce::jlimit (0.001f, 1.0f, (2.0f * f / sampleRate) * g.getBlepOvertoneDepth());
    }

    // The block's values fill the front of blockValues, which never shrinks.
    if (g.blockValues.size() < n)
        g.blockValues.resize (n);

    float* values = g.blockValues.getRawDataPointer();
    const bool hardSync = g.isHardSync();
    const int waveType = g.getWaveType();
    blockSteps.clear();

    for (int i = 0; i < n; ++i)
    {
        const float oldPhase = g.phaseAngle.getCurrentValue();
        const float phaseStep = g.phaseAngle.getNextValue() - oldPhase;
        const float p = g.pitchRamp.getNextValue();
        g.currentAngleDelta = p * g.angleDelta;

        bool synced = false;

        if (hardSync && g.masterAngleDelta != g.angleDelta)
        {
            const float masterStep = p * g.masterAngleDelta;
            g.masterAngle = std::fmod (g.masterAngle + masterStep + phaseStep + twoPi, twoPi);

            if (masterStep > g.masterAngle)
            {
                // The master wrapped during this sample: restart the audible oscillator at the
                // exact moment, and correct the jump that makes.
                const float frac = g.masterAngle / masterStep;
                const float rem = 1.0f - frac;
                const float atWrap = std::fmod (g.currentAngleDelta * rem + g.angle, twoPi);
                const float before = g.getValueAt (g.warpAngle (atWrap));
                const float after = g.getValueAt (g.warpAngle (0.0f));

                if (g.blepMode != 2)
                    addStep (frac - (float) i, before - after, 0.0f);

                g.angle = twoPi - rem * g.currentAngleDelta;
                synced = true;
            }
        }

        g.angle = PeriodRemainder::of (g.currentAngleDelta + g.angle + phaseStep, twoPi);
        g.warpedAngle = g.warpAngle (g.angle);

        if (! synced && g.blepMode != 2 && waveType != WaveGenerator::sine)
            detectStep (waveType, i, phaseStep);

        const float value = waveType == WaveGenerator::sine ? WaveGenerator::sineAt (g.warpedAngle) : g.getValueAt (g.warpedAngle);
        values[i] = value;
        g.lastWarpedAngle = g.warpedAngle;
        g.lastDelta = value - g.lastValue;
        g.lastValue = value;
    }

    // The block's steps are queued at once: one try-lock of the corrector's queue per block.
    if (g.blepMode == 1)
        g.blepGenerator.addBleps (blockSteps.data(), (int) blockSteps.size());

    if (g.blepMode == 0)
    {
        g.blepGenerator.processBlock (values, n, blockSteps.data(), (int) blockSteps.size());

        // Audio-rate waves lose their DC and sub-fundamental content with a tracking high-pass.
        const float fm = g.masterAngleDelta * g.pitchRamp.getCurrentValue() / twoPi * sampleRate;

        if (fm >= 20.0f && 0.5f * fm < 0.5f * sampleRate)
        {
            g.highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 0.5 * fm, 1.0 / std::sqrt (2.0)));
            g.highPass.processSamples (values, n);
        }
    }

    writeDisplayValues (n);
    writeOutput (n);
}

void WaveGenProcessor::addStep (float offset, float magnitude, float derivMagnitude)
{
    // Never beyond the reserved storage: a block holds at most one step per sample.
    if (blockSteps.size() < blockSteps.capacity())
        blockSteps.push_back (waveGen.blepGenerator.makeStep (offset, magnitude, derivMagnitude));
}

void WaveGenProcessor::detectStep (int waveType, int i, float phaseStep)
{
    auto& g = waveGen;

    // The phase travelled this sample.
    float dd = g.warpedAngle - g.lastWarpedAngle;

    if (dd < 0.0f)
        dd += twoPi;

    const float offset = -(float) i;

    switch (waveType)
    {
        case WaveGenerator::sawDown:
        case WaveGenerator::sawUp:
        {
            const float m = std::fmod (g.warpedAngle, pi);

            if (std::fmod (g.warpedAngle, twoPi) > dd && dd > m)
                addStep (m / dd + offset, waveType == WaveGenerator::sawDown ? -2.0f : 2.0f, 0.0f);

            break;
        }

        case WaveGenerator::square:
        {
            const float m = std::fmod (g.warpedAngle, pi);

            if (dd > m)
            {
                // Through 0 the wave rises from -1 to +1, through pi it falls.
                const float magnitude = dd > std::fmod (g.warpedAngle, twoPi) ? -2.0f : 2.0f;
                addStep (m / dd + offset, magnitude, 0.0f);
            }

            break;
        }

        case WaveGenerator::triangle:
        {
            if (phaseStep != 0.0f)
                break;

            const float t1 = std::fmod (g.warpedAngle + pi * 0.5f, twoPi);
            const float t2 = std::fmod (g.warpedAngle + pi * 1.5f, twoPi);

            if (dd > t1 || dd > t2)
            {
                const bool topCorner = dd > t2;
                const float corner = topCorner ? pi * 0.5f : pi * 1.5f;
                const float t = topCorner ? t2 : t1;

                const float below = g.getValueAt (g.warpAngle (corner - 0.0001f));
                const float at = g.getValueAt (g.warpAngle (corner));
                const float above = g.getValueAt (g.warpAngle (corner + 0.0001f));

                const float slope = ((above - at) - (at - below)) * 5000.0f * 64.7f
                                    * (1.0f / g.blepGenerator.cutoffScale) * g.currentAngleDelta;

                addStep (t / dd + offset - 1.0f, 0.0f, slope);
            }

            break;
        }

        case WaveGenerator::sine:
        case WaveGenerator::randomWalk:
        default:
            break;
    }
}

void WaveGenProcessor::writeDisplayValues (int n)
{
    auto& g = waveGen;
    const int c = g.displayCounter;

    if (n - c >= WaveGenerator::displayDecimation)
    {
        const int count = (n - c) / WaveGenerator::displayDecimation;

        for (int k = 0; k < count; ++k)
        {
            const int index = c + k * WaveGenerator::displayDecimation;
            const float v = index < n ? g.blockValues.getUnchecked (index) : 0.0f;

            if (std::abs (v) < 10.0f)
                g.displayQueue.write (&v, 1);
        }
    }

    g.displayCounter = (c + n) % WaveGenerator::displayDecimation;
}

void WaveGenProcessor::writeOutput (int n)
{
    auto& g = waveGen;
    const float pan = g.limitPan();
    const float volume = g.getVolume();

    // Constant-power law: -3 dB on both sides at the centre.
    const float right = gainOfDecibels (3.0f - 3.0f / pan) * volume;
    const float left = gainOfDecibels (3.0f - 3.0f / (1.0f - pan)) * volume;
    const float polarity = g.isStereo() ? -1.0f : 1.0f;

    const auto addRamped = [this, n, values = g.blockValues.getRawDataPointer()] (int channel, float from, float to)
    {
        if (approximatelyEqualRelative (from, to))
            VectorOps::scaleAdd (lfoBuffer.getWritePointer (channel), values, to, n);
        else
            lfoBuffer.addFromWithRamp (channel, 0, values, n, from, to);
    };

    addRamped (1, polarity * g.lastGainRight, polarity * right);
    g.lastGainRight = right;

    addRamped (0, g.lastGainLeft, left);
    g.lastGainLeft = left;
}

void WaveGenProcessor::applyAmp (int n)
{
    float a = 0.0f;

    if (ampParam != nullptr && ampParam->param != nullptr)
    {
        const auto& value = *ampParam->param;

        if (value.units == "dB")
            a = gainOfDecibels (value.getValue());
        else
            a = value.getActiveProps().fullRange.convertTo0to1 (value.getValue());
    }

    a = juce::jlimit (0.0f, 1.0f, a);
    lfoBuffer.applyGainRamp (0, n, (float) lastAmp, a);
    lastAmp = a;
}
