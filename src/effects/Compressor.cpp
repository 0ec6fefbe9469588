/*
 * Processes audio with a gain that follows the level of a detector signal. processBlock_internal
 * cuts each block into chunks that fit the working buffers; a chunk gets its pre-gain, yields a
 * detector signal that may be filtered, and is then delayed, scaled by the gains runDetector
 * found, made up and shaped. Those steps share gainBuffers and detectorBuffer, so their order
 * matters. prepareToPlay_internal sizes the buffers and must come first. The detector's settings
 * reach it as cached values, which refreshCaches updates when a parameter changes.
 */
#include "Compressor.h"

#include "CompressorUI.h"
#include "core/AudioNode.h"
#include "core/FloatCompare.h"
#include "dsp/SoftClip.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr float minDb = -100.0f;
    constexpr float decibelsPerNeper = 8.6858896380650365f;   // 20 / ln 10

    float toDecibels (float v) noexcept
    {
        return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), minDb) : minDb;
    }

    /** RMS of channel k over n samples, the squares summed in double; 0 when there is none. */
    float channelRms (const juce::AudioBuffer<float>& b, int k, int n) noexcept
    {
        if (k >= b.getNumChannels() || n < 1 || b.hasBeenCleared())
            return 0.0f;

        // Four running sums, so the loop vectorises without reordering any one sum.
        const float* d = b.getReadPointer (k);
        double sums[4] = {};
        int i = 0;

        for (; i + 4 <= n; i += 4)
            for (int j = 0; j < 4; ++j)
                sums[j] += (double) d[i + j] * (double) d[i + j];

        // The last one to three samples go into the first sum.
        for (; i < n; ++i)
            sums[0] += (double) d[i] * (double) d[i];

        return (float) std::sqrt ((sums[0] + sums[1] + sums[2] + sums[3]) / n);
    }

    // A missing second channel counts as 0, so a mono buffer reads as half its channel's RMS.
    float meanRms01 (const juce::AudioBuffer<float>& b, int n) noexcept
    {
        return 0.5f * channelRms (b, 0, n) + 0.5f * channelRms (b, 1, n);
    }

    /** Natural log of a positive normal float to a few ulps, without branches or calls so that
        block loops vectorise: x = m 2^e with m in [sqrt 1/2, sqrt 2), then the atanh series. */
    inline float logApprox (float x) noexcept
    {
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        // Subtracting the bits of sqrt 1/2 before the shift puts the split between exponents there
        // instead of at 1. For x = 8 this gives e = 3 and m = 1, so the result is 3 * 0.693 =
        // 2.079.
        const std::int32_t e = (bits - 0x3f3504f3) >> 23;
        const std::int32_t mantissaBits = bits - (std::int32_t) ((std::uint32_t) e << 23);   // shifted unsigned: e may be negative
        float m;
        std::memcpy (&m, &mantissaBits, sizeof (m));

        // ln m equals 2 atanh (s), and m within sqrt 1/2..sqrt 2 keeps s within about +-0.172, so
        // a few terms of the series are enough.
        const float f = m - 1.0f, s = f / (2.0f + f), s2 = s * s;
        const float series = s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f))));
        return (float) e * 0.6931471806f + 2.0f * s * (1.0f + series);
    }

    /** e^x for x within -80..80 to a few ulps, branch-free: 2^k e^r with |r| <= ln 2 / 2. */
    inline float expApprox (float x) noexcept
    {
        const float k = x * 1.4426950409f;
        // The offset makes the number positive, so the cast, which cuts toward zero, rounds to the
        // nearest: k = -1.7 becomes 126.8, then 126, then -2.
        const std::int32_t ki = (std::int32_t) (k + 128.5f) - 128;   // rounded, for k above -128
        const float kf = (float) ki;
        // ln 2 is subtracted in two parts. The first has few enough bits for its product with kf
        // to be exact, so r keeps its precision when x is large.
        const float r = x - kf * 0.693145751953125f - kf * 1.428606820309417e-6f;
        const float p = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f))))));
        // Writes ki straight into a float's exponent field, which makes 2^ki. For x within +-80,
        // ki stays within about +-115, inside the range of normal floats.
        const std::int32_t scaleBits = (std::int32_t) ((std::uint32_t) (ki + 127) << 23);
        float scale;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        return p * scale;
    }

    // One ceiling for the gain computer, the post gain and the automatic make-up.
    const float maxLinearGain = std::pow (10.0f, CompressorProcessor::maxGainDb / 20.0f);

    // lo, hi and initial are in real units: the parameter is built on 0..1 and given its range
    // afterwards. A null label leaves the name as it is.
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
        // These two start points draw nothing, but the path's bounds take them in, so the arrow
        // alone does not decide the icon's size.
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
void CompressorProcessor::LinearRamp::setTarget (float newTarget) noexcept
{
    // A target that is nearly the same leaves a running ramp alone. applyMakeup sets the target on
    // each chunk, and without this test the ramp would start over each time and not arrive.
    if (approximatelyEqualRelative (newTarget, target))
        return;

    target = newTarget;
    remaining = length;

    // A length of 0 makes the value jump and avoids the division. Otherwise the ramp starts from
    // wherever the last one had got to.
    if (length == 0)
        current = target;
    else
        step = (target - current) / (float) length;
}

// Moves n samples on and returns the value there. If n reaches or passes the end, it lands exactly
// on the target, so rounding in the added steps does not remain.
float CompressorProcessor::LinearRamp::advance (int n) noexcept
{
    if (n >= remaining)
    {
        current = target;
        remaining = 0;
    }
    else
    {
        current += step * (float) n;
        remaining -= n;
    }

    return current;
}

//==============================================================================
CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                                       .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
{
    pluginType = compressorType;
    enabledParam.updateValue (1.0f, true);
    lookaheadBuffer.clear();

    createParameters();

    // Owners and editors set the compressor up; the detector's LFO never moves its cutoff.
    detectorFilter.loadsDefaultPreset = false;

    if (auto* lfoDepth = detectorFilter.getControlParameter (AutoFilterProcessor::lfoAmpIndex))
        lfoDepth->setValue (0.0f);

    // Fills the display histories with 500 values before any audio arrives: -100 dB for the two
    // level queues and 0 dB, meaning no gain change, for the gain queue.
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

    addParam (new MidiParam (mixParam));
    mixParam.updateValue (1.0f, true);

    if (auto* threshold = getParam (thresholdIndex); AudioNode::realValueOf (*threshold) != -15.0f)
        threshold->setParamValue (-15.0f);

    curveNeedsRebuild = true;
    initParams();
}

CompressorProcessor::~CompressorProcessor()
{
    // Called in the destructor's body, so the worker is stopped while this class's members still
    // exist.
    stopLoadSaveWorker();
}

// The order of these calls decides the indices. The processing code reads params by constants such
// as thresholdIndex, so a parameter inserted or moved here must be matched there.
void CompressorProcessor::createParameters()
{
    addParam (makeParameter ("PreGain", "Pre", 0.0f, 20.0f, "dB", 0.0f));

    auto* threshold = addParam (makeParameter ("Threshold", nullptr, -48.0f, 0.0f, "dB", -15.0f));
    threshold->param->unQProps.fullRange = threshold->param->unQProps.currentRange = { -48.0f, 0.0f };

    addParam (makeParameter ("Ratio", nullptr, 0.0f, 1.0f, "", 0.5f));

    auto* attack = addParam (makeParameter ("Attack", nullptr, 0.01f, 400.0f, "ms", 1.0f));
    attack->param->unQProps.fullRange.skew = 0.1f;

    auto* release = addParam (makeParameter ("Release", nullptr, 0.1f, 5000.0f, "ms", 10.0f));
    // A skew below 1 gives the short times most of the travel: in JUCE's mapping the middle of
    // 0.1..5000 is 0.1 + 4999.9 * 0.5^10, about 5 ms.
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

    // The three shapers start disabled, and applyShapers skips a disabled one whatever its value.
    for (int i = softClipIndex; i <= tanhSaturationIndex; ++i)
        params[i]->setEnabled (false);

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
    // A null play head is ignored, so the one set before stays in use here and in the detector
    // filter.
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

    // Accepts 2, 3 or 4 channels, as size - 2 must lie in 0..2; mono gives -1 and is refused. The
    // first bus in each direction decides.
    const auto ok = [] (const juce::AudioChannelSet& set) { return juce::isPositiveAndBelow (set.size() - 2, 3); };
    return ok (layouts.inputBuses.getReference (0)) && ok (layouts.outputBuses.getReference (0));
}

void CompressorProcessor::loadScene (juce::ValueTree root)
{
    // A scene without these properties gives mode 0 with mid/side off. The curve depends on the
    // mode, so it is marked for a rebuild.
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

    const double beatsPerMinute = bpm > 0.0 ? bpm : 120.0;
    // bpm / (60 * beats per measure) is measures per second. A quarter measure at 120 bpm in 4/4
    // is 0.25 / (120 / 240) = 0.5 s, so 500 ms. Without a tempo or signature, 120 bpm and 4 beats
    // are assumed.
    const double q = numerator > 0 ? 60.0 * numerator : 240.0;
    return (float) (value / (beatsPerMinute / q) * 1000.0);
}

float CompressorProcessor::readTimeParameter (const MidiParam& p) const
{
    if (p.param == nullptr)
        return 0.0f;

    const auto position = sharedData->playHead.getPositionInfo();
    const double bpm = position.getBpm().orFallback (0.0);
    const int numerator = position.getTimeSignature().hasValue() ? position.getTimeSignature()->numerator : 0;
    return timeToMilliseconds (p.param->getValue(), p.param->units, bpm, numerator);
}

// Copies the detector's settings into the cached values that runDetector and getGainComputer load.
// Times given in measures are converted here, with the tempo of the moment.
void CompressorProcessor::refreshCaches()
{
    thresholdDb = AudioNode::realValueOf (*params[thresholdIndex]);
    ratio = AudioNode::realValueOf (*params[ratioIndex]);
    attackMs = readTimeParameter (*params[attackIndex]);
    releaseMs = readTimeParameter (*params[releaseIndex]);
    lookaheadMs = AudioNode::realValueOf (*params[lookaheadIndex]);
    windowLength = AudioNode::realValueOf (*params[windowIndex]);
    feedbackMode = AudioNode::realValueOf (*params[feedbackModeIndex]) != 0.0f;
    // Kept as a share of 0..1; getGainComputer turns it into decibels, 24 at most.
    knee = params[kneeIndex]->getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (*params[kneeIndex]));
}

void CompressorProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // Without a device rate there is no latency to work out yet; prepareToPlay_internal fills the
    // caches later.
    if (sharedData->deviceSetup.sampleRate <= 0.0)
        return;

    if (parameterIndex == thresholdIndex || parameterIndex == ratioIndex || parameterIndex == kneeIndex)
        curveNeedsRebuild = true;

    refreshCaches();
    setLatencySamples ((int) (lookaheadMs.load() * getSampleRate() / 1000.0));
    sendChangeMessage();
}

//==============================================================================
CompressorProcessor::GainComputer::GainComputer (float thresholdDb, float r, float kneeDb, int m) noexcept
    : threshold (thresholdDb), mode (m)
{
    // Every mode is a slope on one side of the threshold: downward compression and upward
    // expansion act above it, upward compression and the gate below it.
    side = mode == 0 || mode == 3 ? 1.0f : -1.0f;
    // forDecibels gives a reduction in dB, so positive turns down. With threshold -15 and ratio
    // 0.5, a level of -5 gives 5 in mode 0 and -5 in mode 3; a level of -25 gives -5 in mode 1 and
    // 5 in mode 2. Any other mode has slope 0 and changes nothing.
    slope = mode == 0 || mode == 1 ? r : (mode == 2 || mode == 3 ? -r : 0.0f);

    kneeLo = juce::jmax (threshold - kneeDb, -200.0f);
    kneeHi = threshold + kneeDb;
    // The edges are stored as level plus reduction, which is why forDecibels takes L off the curve
    // again to get the reduction.
    edgeLo = kneeLo + plain (kneeLo);
    edgeHi = kneeHi + plain (kneeHi);
    inverseWidth = kneeDb != 0.0f ? 1.0f / (2.0f * kneeDb) : 0.0f;
    // With no knee the reach is negative, so no distance from the threshold is below it and the
    // plain slope is used throughout. Otherwise the knee stops 0.1 dB short of its edges.
    kneeReach = kneeDb != 0.0f ? kneeDb - 0.1f : -1.0f;
}

float CompressorProcessor::GainComputer::plain (float L) const noexcept
{
    // Both sides are worked out before one is picked, so block loops stay free of branches.
    const float d = L - threshold, g = slope * d;
    return d * side > 0.0f ? g : 0.0f;
}

float CompressorProcessor::GainComputer::forDecibels (float L) const noexcept
{
    // A quadratic Bezier through the knee's edges with its control point at the threshold.
    const float t = juce::jmin (1.0f, juce::jmax (0.0f, (L - kneeLo) * inverseWidth));
    // With threshold -15, ratio 0.5, a knee of 12 dB and mode 0 the edges are -27 and -3 + 6 = 3.
    // At the threshold t is 0.5 and B is -6.75 - 7.5 + 0.75 = -13.5, a reduction of 1.5 dB where
    // the plain slope gives 0.
    const float B = (1.0f - t) * (1.0f - t) * edgeLo + 2.0f * t * (1.0f - t) * threshold + t * t * edgeHi;
    const float inKnee = B - L, outside = plain (L);
    return std::abs (L - threshold) < kneeReach ? inKnee : outside;
}

// Returns the reduction in decibels for one linear level, whereas process() returns linear gains.
// The curve drawing uses this one.
float CompressorProcessor::GainComputer::operator() (float level) const noexcept
{
    return forDecibels (level > 0.0f ? juce::jmax (decibelsPerNeper * std::log (level), -200.0f) : -200.0f);
}

// levels and gains may be the same array, as in runDetector: each level is read before its gain is
// written.
void CompressorProcessor::GainComputer::process (const float* levels, float* gains, int n) const noexcept
{
    constexpr float silence = 1.0e-10f;   // -200 dB
    const float maxNepers = maxGainDb / decibelsPerNeper;

    for (int i = 0; i < n; ++i)
    {
        const float level = juce::jmax (silence, levels[i]);   // NaN reads as silence
        const float g = forDecibels (juce::jmax (decibelsPerNeper * logApprox (level), -200.0f));
        // A reduction of 6.02 dB becomes e^-0.693, about 0.5. The inner limit keeps a strong boost
        // from driving expApprox out of its range; the outer one takes off what its rounding may
        // add above the ceiling.
        const float gain = juce::jmin (expApprox (juce::jmin (g * (-1.0f / decibelsPerNeper), maxNepers)), maxLinearGain);
        // A reduction of 100 dB or more mutes the sample completely.
        const float belowFloor = g < 100.0f ? gain : 0.0f;
        gains[i] = g == 0.0f ? 1.0f : belowFloor;
    }
}

CompressorProcessor::GainComputer CompressorProcessor::getGainComputer() const noexcept
{
    // Loads the cached settings once, so a whole chunk is computed with one set even if a
    // parameter changes meanwhile.
    return { thresholdDb.load(), ratio.load(), 24.0f * knee.load(), compressorMode.load() };
}

float CompressorProcessor::getGainTargetFor (float level) const noexcept
{
    return getGainComputer() (level);
}

void CompressorProcessor::rebuildGainCurve()
{
    // The flag is cleared before the curve is built, so a change that arrives during the work sets
    // it again and leads to another rebuild.
    if (! curveNeedsRebuild.exchange (false))
        return;

    gainCurve.clear();
    // These two points draw nothing, but they hold the path's bounds at 0..100 by -60..0 whatever
    // the curve looks like.
    gainCurve.startNewSubPath (0.0f, 0.0f);
    gainCurve.startNewSubPath (100.0f, -60.0f);

    knee = params[kneeIndex]->getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (*params[kneeIndex]));

    for (int i = 0; i < curvePoints; ++i)
    {
        const float L = (float) i * 0.6060606f - 60.0f;
        const float lin = L > -100.0f ? std::pow (10.0f, L / 20.0f) : 0.0f;
        // The output level is the input level minus the reduction, held within the chart. The line
        // ends at the first later point that reaches 0 dB.
        const float y = juce::jlimit (-60.0f, 0.0f, L - getGainTargetFor (lin));

        if (i == 0)
            gainCurve.startNewSubPath ((float) i, y);
        else if (y < 0.0f)
            gainCurve.lineTo ((float) i, y);
        else
            break;
    }

    // Levels were entered as negative y; the flip puts 0 dB at 0 and -60 dB at 60, as y grows
    // downward on screen.
    gainCurve.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));
}

//==============================================================================
void CompressorProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(), sampleRate, maxBlockSize);
    preparedRate = sampleRate;

    // The ring holds half a second, at least one sample; a new ring starts writing at 0.
    if (const int ringLength = juce::jmax (1, (int) (sampleRate * 0.5)); lookaheadBuffer.getNumSamples() != ringLength)
    {
        lookaheadBuffer.setSize (2, ringLength);
        lookaheadBuffer.clear();
        lookaheadWritePos = 0;
    }

    detectorFilter.prepareToPlay (sampleRate, maxBlockSize);

    // A chunk is at most as long as the ring, so one write in applyLookahead cannot run over its
    // own samples, and at least 1, so the loop over chunks moves on. A host block longer than
    // announced is simply split.
    chunkSize = juce::jlimit (1, lookaheadBuffer.getNumSamples(), maxBlockSize);
    detectorBuffer.setSize (2, chunkSize);
    rmsLevels.setSize (2, chunkSize);
    shaperBuffer.setSize (4, chunkSize);
    gainBuffers.setSize (2, chunkSize);

    refreshCaches();

    // Make-up changes take half a second: 22050 samples at 44100 Hz.
    for (auto& g : makeupGains)
        g.setLength ((int) std::floor (sampleRate * 0.5));

    rmsSums.fill (0.0f);
    peakLevels.fill (0.0f);

    // The delay is counted at the processor's own rate, so the report matches it.
    setLatencySamples ((int) (float) (lookaheadMs.load() * sampleRate / 1000.0));
}

void CompressorProcessor::clearDetectorState() noexcept
{
    lookaheadBuffer.clear();
    rmsWindowLength.fill (0);   // rebuilt, with cleared sums, by the next block
    rmsSums.fill (0.0f);
    peakLevels.fill (0.0f);

    for (auto& e : envelopes)
        e = 0.0f;
}

void CompressorProcessor::reset()
{
    clearDetectorState();
    detectorFilter.reset();
}

void CompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getValue() == 0.0f || chunkSize == 0 || buffer.getNumChannels() < 1)
        return;

    const int n = buffer.getNumSamples();

    if (n < 1)
    {
        // An empty block has no level, so the meters drop to 0.
        for (auto* levels : { &inputRms, &outputRms })
            for (auto& v : *levels)
                v = 0.0f;

        return;
    }

    for (int start = 0; start < n; start += chunkSize)
        processChunk (buffer, midi, start, juce::jmin (chunkSize, n - start));
}

void CompressorProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, int start, int n)
{
    const int channels = buffer.getNumChannels();
    // Refers to the caller's samples from start on without copying them, so the steps below work
    // in place.
    juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, start, n);

    // The sidechain starts at channel 2 and needs both the switch and more than two channels;
    // otherwise the main input drives the detector.
    const int c0 = channels > 2 && AudioNode::realValueOf (*params[sidechainIndex]) != 0.0f ? 2 : 0;
    const int c1 = c0 + 1;

    // Measured before the pre-gain, so the automatic make-up aims at the level that came in.
    inputRms[0] = channelRms (chunk, c0, n);
    inputRms[1] = channelRms (chunk, c1, n);

    // Pre-gain, on every channel (the sidechain included), ramped from the last block's.
    const float gPre = params[preGainIndex]->param != nullptr ? AudioNode::gainFromDecibels (AudioNode::realValueOf (*params[preGainIndex])) : 1.0f;

    for (int c = 0; c < channels; ++c)
        chunk.applyGainRamp (c, 0, n, preGainLast, gPre);

    // Stored after the loop, so each channel's ramp starts from the same value.
    preGainLast = gPre;

    // The detector signal: linked stereo, or mid and side.
    {
        const float link = params[stereoLinkIndex]->getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (*params[stereoLinkIndex]));
        const float spread = 1.0f - link;
        const bool midSide = useMidSideMode.load();
        const float* a = chunk.getReadPointer (juce::jmin (c0, channels - 1));
        // A missing channel is replaced by the last one there is. With a mono buffer b equals a,
        // so mid is the signal and side is 0.
        const float* b = chunk.getReadPointer (juce::jmin (c1, channels - 1));
        float* d0 = detectorBuffer.getWritePointer (0);
        float* d1 = detectorBuffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            const float mid = (b[i] + a[i]) * 0.5f, side = (b[i] - a[i]) * 0.5f;
            // With a = 1 and b = 0, mid is 0.5 and side -0.5. Link 0 gives the channels back as 1
            // and 0, link 50 % gives 0.75 and 0.25, and link 100 % gives 0.5 to both.
            d0[i] = midSide ? mid : mid - spread * side;
            d1[i] = midSide ? side : mid + spread * side;
        }
    }

    if (AudioNode::realValueOf (*params[filterEnabledIndex]) != 0.0f)
    {
        // A view of just n samples, so a last, shorter chunk does not send stale samples through
        // the filter.
        juce::AudioBuffer<float> detector (detectorBuffer.getArrayOfWritePointers(), 2, n);
        juce::MidiBuffer none;
        detectorFilter.processBlock (detector, none);
    }

    {
        // The peak and the envelope decay toward 0 in silence; without this they would pass
        // through denormal numbers, which can be very slow to compute.
        const juce::ScopedNoDenormals noDenormals;
        runDetector (n, c0, c1);
    }

    // The detector has already read the undelayed chunk, so its gains run ahead of the delayed
    // audio by the lookahead and can fall before a peak arrives.
    applyLookahead (chunk, n, channels);
    applyGains (chunk, n, channels);
    // Taken between the gains and the make-up, so it shows the level after the gains alone.
    reducedRms = meanRms01 (chunk, n);
    applyMakeup (chunk, n, channels, c0);
    applyShapers (chunk, n, channels);

    // Replaces the first two channels with the detector signal, after its filter. The output
    // levels are measured after this.
    if (audition.load())
        for (int c = 0; c < juce::jmin (2, channels); ++c)
            chunk.copyFrom (c, 0, detectorBuffer, c, 0, n);

    outputRms[0] = channelRms (chunk, c0, n);
    outputRms[1] = channelRms (chunk, c1, n);

    // A NaN held in the sums, the envelopes or the ring would feed into later chunks, so the state
    // is cleared together with the sound.
    if (std::isnan (outputRms[0].load()))
    {
        chunk.clear();
        clearDetectorState();
    }
}

void CompressorProcessor::runDetector (int n, int, int)
{
    const double sr = preparedRate;
    // The share of the distance to the level that is left after one sample. With 1 ms at 48000 Hz
    // it is e^(-1/48), about 0.979, so after 48 samples about 37 % is left.
    const double attack = std::exp ((double) (1000.0f / attackMs.load()) * (-1.0 / sr));
    double release = std::exp ((double) (1000.0f / releaseMs.load()) * (-1.0 / sr));
    const bool usePeak = AudioNode::realValueOf (*params[usePeakIndex]) != 0.0f;
    const bool autoRelease = AudioNode::realValueOf (*params[autoReleaseIndex]) != 0.0f;
    const bool feedback = feedbackMode.load();
    const GainComputer computeGain = getGainComputer();
    const int mode = computeGain.mode;
    const float window = juce::jlimit (1.0f, (float) maxWindowLength, windowLength.load());
    // The number of samples between two display values: at 48000 Hz from 24 for a rate of 2000 to
    // 480 for a rate of 100.
    const int feedInterval = juce::jmax (1, (int) (sr / juce::jlimit (100.0f, 2000.0f, historyRate.load())));
    const bool playing = sharedData->playHead.getPositionInfo().getIsPlaying();

    averageInputRms = 0.5f * inputRms[0].load() + 0.5f * inputRms[1].load();

    // Both windows are rebuilt together: a sum cleared while its window keeps its squares would
    // stay short of the window's content for good.
    if (rmsWindowLength[0] != (int) window || rmsWindowLength[1] != (int) window)
    {
        rmsWindowLength.fill ((int) window);
        rmsWindowPos.fill (0);
        rmsSums.fill (0.0f);

        for (auto& w : rmsWindows)
            w.fill (0.0f);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& squares = rmsWindows[(size_t) ch];
        const int length = rmsWindowLength[(size_t) ch];
        int pos = rmsWindowPos[(size_t) ch];
        float sum = rmsSums[(size_t) ch], peak = peakLevels[(size_t) ch];
        float env = envelopes[(size_t) ch].load();
        const float* x = detectorBuffer.getReadPointer (ch);
        float* levels = gainBuffers.getWritePointer (ch);   // the envelope, then the gains
        float* rmsOut = rmsLevels.getWritePointer (ch);

        // The ballistics carry state from sample to sample; the gain computer runs over the
        // whole envelope afterwards in a loop of its own, which vectorises.
        for (int i = 0; i < n; ++i)
        {
            const float magnitude = std::abs (x[i]);
            // The peak rises at once and falls by a share of 1 / window per sample: with a window
            // of 256, to about 37 % after 256 samples.
            peak = magnitude > peak ? magnitude : peak * (1.0f - 1.0f / window);

            const float s = feedback ? magnitude * env : magnitude;
            // pos is the oldest entry, so the sum loses the square that leaves the window and
            // gains the new one, at the same cost for any window length.
            sum = sum - squares[(size_t) pos] + s * s;
            squares[(size_t) pos] = s * s;
            if (++pos == length)
                pos = 0;

            // Rounding in the running sum can take it just below 0, and the square root would then
            // be NaN.
            if (sum < 0.0f)
                sum = 0.0f;

            const float rms = std::sqrt (sum / (float) length);

            if (autoRelease && rms > 0.0f)
            {
                // 20 x peak / rms milliseconds, within 0.005 .. 5000.
                const float q = (peak * 10.0f / rms) * 2.0f;
                const float u = q < 0.005f ? 200000.0f : 1000.0f / juce::jmin (q, 5000.0f);
                release = (double) expApprox ((float) ((double) u * (-1.0 / sr)));
            }

            const float level = usePeak ? peak : rms;
            const bool rising = level > env;
            double constant = 0.0;

            // Modes 0 and 3 act above the threshold, so a rising level is their attack. Modes 1
            // and 2 act below it, so for them it is a falling one. In any other mode the constant
            // stays 0 and the envelope equals the level.
            if (mode == 0 || mode == 3)
                constant = rising ? attack : release;
            else if (mode == 1 || mode == 2)
                constant = level < env ? attack : release;

            env = (env - level) * (float) constant + level;
            levels[i] = env;
            rmsOut[i] = rms;
        }

        // Turns the envelope into gains in place. env itself was kept aside, so the next chunk
        // continues from the level, not from a gain.
        computeGain.process (levels, levels, n);

        // The display takes every feedInterval-th sample's values while the transport plays.
        int counter = historyCounters[(size_t) ch] % feedInterval;

        if (playing)
        {
            // The counter carries the distance across chunks: with an interval of 48 and a counter
            // of 40 the first value is taken at i = 7. After 512 samples the counter is 552 % 48 =
            // 24.
            for (int i = feedInterval - 1 - counter; i < n; i += feedInterval)
            {
                const float gain = levels[i], rms = rmsOut[i];
                const float values[] = { toDecibels (juce::jmin (rms, 20.0f)), toDecibels (juce::jmin (gain, 20.0f)),
                                         toDecibels (juce::jmin (rms * gain, 20.0f)) };
                levelQueues[(size_t) ch].write (values, 1);
                gainQueues[(size_t) ch].write (values + 1, 1);
                reducedQueues[(size_t) ch].write (values + 2, 1);
            }
        }

        counter = (counter + n) % feedInterval;

        rmsWindowPos[(size_t) ch] = pos;
        rmsSums[(size_t) ch] = sum;
        peakLevels[(size_t) ch] = peak;
        envelopes[(size_t) ch] = env;
        historyCounters[(size_t) ch] = counter;
    }
}

void CompressorProcessor::applyLookahead (juce::AudioBuffer<float>& chunk, int n, int channels)
{
    const int d = getLookaheadDelay();
    const int N = lookaheadBuffer.getNumSamples();
    const int w = lookaheadWritePos;
    const int delayed = juce::jmin (channels, 2);

    // The ring is always written, so a lookahead switched on later starts from the recent input;
    // with no delay the block is its own output.
    for (int c = 0; c < delayed; ++c)
    {
        for (int done = 0; done < n;)
        {
            // Splits the copy at the ring's end: with 22050 samples, writing 512 from position
            // 22000 takes 50 there and 462 from 0.
            const int pos = (w + done) % N, len = juce::jmin (n - done, N - pos);
            lookaheadBuffer.copyFrom (c, pos, chunk, c, done, len);
            done += len;
        }

        if (d == 0)
            continue;

        // C++ keeps the sign in %, so N is added before the second one: w = 100, d = 480 and N =
        // 24000 give -380, then 23620. The chunk was written first, so a delay shorter than the
        // chunk finds its samples in the ring.
        const int from = ((w - d) % N + N) % N;

        for (int done = 0; done < n;)
        {
            const int pos = (from + done) % N, len = juce::jmin (n - done, N - pos);
            chunk.copyFrom (c, done, lookaheadBuffer, c, pos, len);
            done += len;
        }
    }

    // Moved on once, after both channels, as they share the position.
    lookaheadWritePos = (w + n) % N;
}

void CompressorProcessor::applyGains (juce::AudioBuffer<float>& chunk, int n, int channels)
{
    if (! useMidSideMode.load() || channels < 2)
    {
        // Channels 2 and 3 reuse the gains of 0 and 1.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (chunk.getWritePointer (c), gainBuffers.getReadPointer (c % 2), n);

        return;
    }

    // Mid and side of the delayed main channels, each scaled by the gain it is assigned.
    float* a = chunk.getWritePointer (0);
    float* b = chunk.getWritePointer (1);
    const int midBy = midCompBy.load(), sideBy = sideCompBy.load();
    // An assignment other than 0 or 1 means no gain, and that part passes unscaled.
    const float* midGain = juce::isPositiveAndBelow (midBy, 2) ? gainBuffers.getReadPointer (midBy) : nullptr;
    const float* sideGain = juce::isPositiveAndBelow (sideBy, 2) ? gainBuffers.getReadPointer (sideBy) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        float mid = (b[i] + a[i]) * 0.5f, side = (b[i] - a[i]) * 0.5f;

        if (midGain != nullptr)  mid *= midGain[i];
        if (sideGain != nullptr) side *= sideGain[i];

        // Undoes the split above: with both gains at 1, mid - side is a again and mid + side is b.
        a[i] = mid - side;
        b[i] = mid + side;
    }
}

void CompressorProcessor::applyMakeup (juce::AudioBuffer<float>& chunk, int n, int channels, int c0)
{
    const auto& autoMakeup = *params[autoMakeupIndex];

    for (int k = 0; k < 2; ++k)
    {
        auto& ramp = makeupGains[(size_t) k];

        if (autoMakeup.getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (autoMakeup)) <= 0.0f)
        {
            const auto& post = *params[postGainIndex];
            ramp.setTarget (post.param != nullptr ? juce::jmin (AudioNode::gainFromDecibels (AudioNode::realValueOf (post)), maxLinearGain) : 1.0f);
        }
        else if (const float rk = channelRms (chunk, c0 + k, n); rk != 0.0f)
        {
            // Brings the level back to that of the input: 0.2 going in and 0.1 after the gains
            // asks for a gain of 2.
            ramp.setTarget (juce::jmin (inputRms[(size_t) k].load() / rk, maxLinearGain));
        }

        // Read before advance() moves the ramp; the two values are the ends of this chunk's line,
        // shared by channel k and the one two above it.
        const float from = ramp.getCurrent();
        const float to = ramp.advance (n);

        for (int c = k; c < channels; c += 2)
        {
            if (from == to)
            {
                if (to != 1.0f)
                    chunk.applyGain (c, 0, n, to);
            }
            else
            {
                chunk.applyGainRamp (c, 0, n, from, to);
            }
        }
    }
}

void CompressorProcessor::applyShapers (juce::AudioBuffer<float>& chunk, int n, int channels)
{
    const auto active = [this] (int index)
    {
        // Stays out unless it is enabled and above 0 %; a NaN value fails the comparison too.
        const auto& p = *params[index];
        return p.isEnabled() && AudioNode::realValueOf (p) > 0.0f;
    };

    // Nothing to shape: the activity is 0 without measuring the block twice.
    if (! active (softClipIndex) && ! active (saturationIndex) && ! active (tanhSaturationIndex))
    {
        shaperActivity = 0.0f;
        return;
    }

    const float before = meanRms01 (chunk, n);
    const int copied = juce::jmin (channels, shaperBuffer.getNumChannels());
    const int shapedChannels = juce::jmin (channels, 2);

    for (int index = softClipIndex; index <= tanhSaturationIndex; ++index)
    {
        const auto& p = *params[index];
        const float value = AudioNode::realValueOf (p);

        if (! p.isEnabled() || ! (value > 0.0f))
            continue;

        const float m = p.getNormalisableRange().convertTo0to1 (value);

        // Copied afresh for each shaper, so a later one works on the result of the one before.
        for (int c = 0; c < copied; ++c)
            shaperBuffer.copyFrom (c, 0, chunk, c, 0, n);

        for (int c = 0; c < shapedChannels; ++c)
        {
            float* s = shaperBuffer.getWritePointer (c);

            if (index == softClipIndex)
                SoftClip::process (s, n);
            else if (index == saturationIndex)
                for (int i = 0; i < n; ++i)
                    s[i] = std::tanh (s[i]) * 1.3130352f;
            else
                for (int i = 0; i < n; ++i)
                    s[i] = std::tanh (2.0f * s[i]);
        }

        for (int c = 0; c < channels; ++c)
            chunk.applyGain (c, 0, n, 1.0f - m);

        // For these channels this completes a crossfade: at 25 % they hold 0.75 of the plain
        // signal and 0.25 of the shaped one.
        for (int c = 0; c < shapedChannels; ++c)
            chunk.addFrom (c, 0, shaperBuffer, c, 0, n, m);
    }

    // The level lost to shaping, as a difference of linear RMS values; it is negative when a
    // shaper made the chunk louder.
    shaperActivity = before - meanRms01 (chunk, n);
}
