#include "effects/reverb/Reverb.h"

#include "effects/reverb/Reverb_Editor.h"
#include "core/AudioNode.h"
#include "core/ScopedFlushToZero.h"
#include "dsp/RingRuns.h"
#include "dsp/filters/SteadyPair.h"

#include <cmath>
#include <limits>

namespace
{
    /** out = out * dry + wet * wetGain over n samples, in lanes that vectorise; gives whether any
        result is a NaN (an infinite one is not), so that no second pass reads the block again. */
    bool mixFindingNaN (float* out, const float* wet, float dry, float wetGain, int n) noexcept
    {
        int lanes[8] = {};
        int i = 0;

        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
            {
                const float v = out[i + j] * dry + wet[i + j] * wetGain;
                out[i + j] = v;
                lanes[j] |= v != v ? 1 : 0;
            }

        for (; i < n; ++i)
        {
            const float v = out[i] * dry + wet[i] * wetGain;
            out[i] = v;
            lanes[0] |= v != v ? 1 : 0;
        }

        return ((lanes[0] | lanes[1]) | (lanes[2] | lanes[3]) | (lanes[4] | lanes[5]) | (lanes[6] | lanes[7])) != 0;
    }

   #if defined (__SSE2__)
    /** Filters each sample of both channels in place just before the reverb takes it: the
        filter's chain through its last output then runs beside the reverb's work instead of
        before it (the reverb gives the same samples however its block is cut). Every instruction
        here is one more for the reverb's loop, so the filtered samples are watched by their
        largest magnitude alone (a NaN, which this may miss, stays in the filter's states). Gives
        that magnitude in both lanes (n >= 1). */
    template <typename Section>
    __m128d filterIntoReverb (Section& section, juce::Reverb& reverb, float* left, float* right, int n) noexcept
    {
        const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff));
        __m128d largest = _mm_setzero_pd();

        const auto reverberate = [&] (int i, __m128d y)
        {
            largest = _mm_max_pd (largest, _mm_and_pd (y, absMask));
            const __m128 narrowed = _mm_cvtpd_ps (y);
            _mm_store_ss (left + i, narrowed);
            _mm_store_ss (right + i, _mm_shuffle_ps (narrowed, narrowed, 1));
            reverb.processStereo (left + i, right + i, 1);
        };

        const auto input = [&] (int i) { return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i))); };

        for (int i = 0; i + 1 < n; ++i)
            reverberate (i, section.process (input (i)));

        reverberate (n - 1, section.processLast (input (n - 1)));
        return largest;
    }
   #endif
} // namespace

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = reverbType;

    if (AudioNode::realValueOf (enabledParam) != 0.0f)
        enabledParam.updateValue (0.0f, true);

    createParameters();
    autoFilter.loadsDefaultPreset = false;
    autoFilter.metersBlocks = false;   // its panel in the editor shows no levels
    chunkMidi.ensureSize (4096);
    initParams();
}

ReverbProcessor::~ReverbProcessor()
{
    stopLoadSaveWorker();
}

void ReverbProcessor::createParameters()
{
    addParam (new MidiParam (mixParam));

    // 15 ms lies mid-way.
    auto* preDelay = addParam (new MidiParam ("PreDelay", { 0.0f, 200.0f }));
    preDelay->setRange (0.0f, 200.0f);
    preDelay->setUnits ("ms");
    const auto skew = (float) (std::log (0.5) / std::log (15.0 / 200.0));
    preDelay->param->unQProps.fullRange.skew = preDelay->param->unQProps.currentRange.skew = skew;
    preDelay->setParamValue (0.0f);
    preDelay->setDefaultValue (preDelay->getNormalisableRange().convertFrom0to1 (0.2f));

    for (const auto* name : { "Size", "Damping", "Width" })
    {
        auto* room = addParam (new MidiParam (name, { 0.0f, 100.0f }));
        room->setRange (0.0f, 100.0f);
        room->setUnits ("%");
        room->updateValue (0.5f, false); // unannounced: only a later change leaves the library's levels
        room->setDefaultValue (50.0f);
    }

    auto* freeze = addParam (new MidiParam ("Freeze", { 0.0f, 1.0f }));
    freeze->setRange (0.0f, 1.0f);
    freeze->setParamValue (0.0f);
    freeze->setDefaultValue (0.0f);
}

//==============================================================================
const juce::String ReverbProcessor::getName() const     { return "Reverb"; }
void ReverbProcessor::releaseResources()                 {}
bool ReverbProcessor::hasEditor() const                  { return true; }

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    autoFilter.setPlayHead (newPlayHead);
}

void ReverbProcessor::reset()
{
    reverb.reset();
    preDelayBuffer.clear();
    wetBuffer.clear();
    autoFilter.reset();
}

void ReverbProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // "Mix" is the base's and the pre-delay is read in every block.
    if (parameterIndex >= sizeIndex && parameterIndex < numParameters)
    {
        everChanged = true;
        roomChanged = true;
    }
}

juce::Reverb::Parameters ReverbProcessor::roomFromParameters (bool changed) const noexcept
{
    juce::Reverb::Parameters room;

    if (! changed)
        return room;

    const auto fraction = [this] (int index) { return juce::jlimit (0.0f, 1.0f, AudioNode::realValueOf (param (index)) / 100.0f); };

    room.roomSize = fraction (sizeIndex);
    room.damping = fraction (dampingIndex);
    room.width = fraction (widthIndex);
    room.freezeMode = juce::jlimit (0.0f, 1.0f, AudioNode::realValueOf (param (freezeIndex)));
    room.wetLevel = 1.0f;
    room.dryLevel = 0.0f;
    return room;
}

juce::Component* ReverbProcessor::createNativeUI()
{
    return new Reverb_Editor (*this);
}

//==============================================================================
void ReverbProcessor::saveScene (juce::ValueTree scene)
{
    auto child = scene.getOrCreateChildWithName ("AutoFilter", nullptr);
    autoFilter.saveToTree (child);
}

void ReverbProcessor::loadScene (juce::ValueTree scene)
{
    if (auto child = scene.getChildWithName ("AutoFilter"); child.isValid())
        autoFilter.loadFromTree (child);

    // The restored values reach the reverb at the next block.
    roomChanged = true;
}

//==============================================================================
void ReverbProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

    // Each chunk's pre-delay is written before it is read: a chunk of at most half the ring never
    // overwrites what the longest pre-delay still has to read.
    const int ringLength = juce::jmax (2, (int) (ringSeconds * sampleRate));
    chunkSize = juce::jlimit (1, ringLength / 2, maxBlockSize);

    if (preDelayBuffer.getNumChannels() != 2 || preDelayBuffer.getNumSamples() != ringLength)
    {
        preDelayBuffer.setSize (2, ringLength);
        preDelayWritePosition = 0;
    }

    preDelayBuffer.clear();
    wetBuffer.setSize (2, chunkSize, false, true, true);
    wetBuffer.clear();

    reverb.setSampleRate (sampleRate);
    reverb.setParameters (roomFromParameters (everChanged.load()));
    roomChanged = false;

    autoFilter.loadsDefaultPreset = false;
    autoFilter.prepareToPlay (sampleRate, chunkSize);
}

void ReverbProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();

    if (n == 0 || buffer.getNumChannels() == 0 || preDelayBuffer.getNumSamples() == 0 || wetBuffer.getNumSamples() < chunkSize)
        return;

    if (roomChanged.exchange (false))
        reverb.setParameters (roomFromParameters (everChanged.load()));

    bool runaway = false;

    for (int start = 0; start < n; start += chunkSize)
        runaway = processChunk (buffer, midi, start, juce::jmin (chunkSize, n - start)) || runaway;

    // A runaway tail (a NaN on the first channel) is dropped, with the block.
    if (runaway)
    {
        reverb.reset();
        preDelayBuffer.clear();
        buffer.clear();
    }
}

bool ReverbProcessor::processChunk (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int start, int n) noexcept
{
    const int length = preDelayBuffer.getNumSamples();
    const int w = preDelayWritePosition;
    const double p = AudioNode::realValueOf (param (preDelayIndex)) * getSampleRate() / 1000.0;
    const int delay = juce::jlimit (0, length - n, (int) std::lround (p));

    // The wet copy is made where the pre-delay keeps it, and filtered and reverberated there,
    // unless the chunk would wrap around the ring; a mono buffer feeds both sides of the reverb.
    const bool inRing = w + n <= length;
    float* wetSides[2];

    for (int c = 0; c < 2; ++c)
        wetSides[c] = inRing ? preDelayBuffer.getWritePointer (c, w) : wetBuffer.getWritePointer (c);

    const int channels = juce::jmin (2, buffer.getNumChannels());

    for (int c = 0; c < 2; ++c)
    {
        if (buffer.hasBeenCleared())
            juce::FloatVectorOperations::clear (wetSides[c], n);
        else
            juce::FloatVectorOperations::copy (wetSides[c], buffer.getReadPointer (juce::jmin (c, channels - 1), start), n);
    }

    chunkMidi.clear();
    chunkMidi.addEvents (midi, start, n, -start);
    juce::AudioBuffer<float> wet (wetSides, 2, n);
    filterAndReverberate (wet, n);

    if (! inRing)
        RingRuns::forEach (w, n, length, [&] (int at, int offset, int count)
        {
            for (int c = 0; c < 2; ++c)
                preDelayBuffer.copyFrom (c, at, wet, c, offset, count);
        });

    preDelayWritePosition = (w + n) % length;

    // The dry share and the wet share in one pass, the wet read back from P samples before the
    // chunk (the chunk itself without a pre-delay): each sample is x * dry + w * wet, rounded as
    // a gain then an add with a gain would round it.
    bool runaway = false;

    RingRuns::forEach ((w + length - delay) % length, n, length, [&] (int at, int offset, int count)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* out = buffer.getWritePointer (c, start + offset);

            if (c < 2)
            {
                const bool nan = mixFindingNaN (out, preDelayBuffer.getReadPointer (c, at), dryShare, wetShare, count);
                runaway = runaway || (c == 0 && nan);
            }
            else
            {
                juce::FloatVectorOperations::multiply (out, dryShare, count);
            }
        }
    });

    return runaway;
}

void ReverbProcessor::filterAndReverberate (juce::AudioBuffer<float>& wet, int n) noexcept
{
   #if defined (__SSE2__)
    // A steady or gliding section handed over runs in the reverb's loop.
    Dsp::SteadySection steady;
    Dsp::GlidingSection glide;
    float* left = wet.getWritePointer (0);
    float* right = wet.getWritePointer (1);

    if (autoFilter.processNestedBlockOrHandOver (wet, chunkMidi, steady, glide))
    {
        // A steady section handed over cannot leave a float's range; a glide's run is watched.
        if (glide.last == nullptr)
        {
            Dsp::SteadyPair pair (steady);
            filterIntoReverb (pair, reverb, left, right, n);
            pair.finish (steady);
            return;
        }

        Dsp::GlidingPair pair (glide.start, glide.stepChange, *glide.left, *glide.right);
        const __m128d largest = filterIntoReverb (pair, reverb, left, right, n);
        pair.store (*glide.left, *glide.right);
        *glide.last = pair.lastSection();

        // A non-finite output stays in the states it feeds back through. What the filter's own
        // check would have silenced has reached the reverb: both start again.
        constexpr double floatRange = std::numeric_limits<float>::max();
        const bool blown = _mm_movemask_pd (_mm_cmpnle_pd (largest, _mm_set1_pd (floatRange))) != 0
                        || ! glide.left->isWithin (std::numeric_limits<double>::max())
                        || ! glide.right->isWithin (std::numeric_limits<double>::max());

        if (blown)
        {
            autoFilter.reset();
            reverb.reset();
            wet.clear();
        }

        return;
    }
   #else
    autoFilter.processNestedBlock (wet, chunkMidi);
   #endif

    reverb.processStereo (wet.getWritePointer (0), wet.getWritePointer (1), n);
}
