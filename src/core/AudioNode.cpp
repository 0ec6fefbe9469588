/*
 * Gives an audio node its working buffer, its smoothed volume, pan and mute gains, and its level
 * meters. For each block, calculateCurrentVolume turns the parameters into targets for a left and
 * a right ramp, and the applyCurrentVolume methods then multiply the audio by those ramps, so
 * targets must be set first. addAudioTo mixes the result into another buffer, and the level
 * methods feed decaying meters whose first two channels are published through atomics for the
 * displays. Solo is set up and loaded here but plays no part in the gain.
 */
#include "AudioNode.h"

#include "FloatCompare.h"
#include "MySharedData.h"
#include "VectorOps.h"
#include "ui/Style.h"

#include <atomic>
#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    std::atomic<int> nodeCounter { 0 };

    void makeToggle (MidiParam& p, juce::Colour colour)
    {
        p.setTriggerMode (1);
        p.param->colour = colour;
    }
} // namespace

//==============================================================================
StyleSheet& AudioNode::ensureStyleSheet()
{
    // The shared object installs one at start-up; this covers a default replaced since.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return *sheet;

    // The default must be a StyleSheet because the constructor takes its colours and the mute icon
    // from it.
    auto* sheet = new StyleSheet(); // a DeletedAtShutdown: JUCE deletes it, nobody else
    juce::LookAndFeel::setDefaultLookAndFeel (sheet);
    return *sheet;
}

//==============================================================================
void AudioNode::GainRamp::setTarget (float newTarget) noexcept
{
    // Callers set the target at every block, so an unchanged one must return here; otherwise
    // stepsLeft would be refilled each time and the ramp would keep restarting from where it is.
    if (approximatelyEqualRelative (newTarget, target))
        return;

    target = newTarget;

    // Without a usable sample rate the ramp length is 0: the gain jumps, which also avoids the
    // division by zero below.
    if (rampLength <= 0)
    {
        current = target;
        stepsLeft = 0;
        step = 0.0f;
        return;
    }

    stepsLeft = rampLength;
    // The ramp starts from the current gain, not from the old target, so a change in mid-ramp
    // makes no jump.
    step = (target - current) / (float) rampLength;
}

void AudioNode::GainRamp::skip (int n) noexcept
{
    if (n <= 0)
        return;

    // Landing on the target exactly drops the rounding error of the added steps. With 480 steps
    // from 0 to 1, a block of 128 moves the gain by about 0.267 and the fourth such block,
    // reaching past step 480, sets it to 1.
    if (n >= stepsLeft)
    {
        current = target;
        stepsLeft = 0;
        return;
    }

    current += step * (float) n;
    stepsLeft -= n;
}

//==============================================================================
AudioNode::AudioNode()
    : audioBuffer (2, 512),
      volume ("Volume", juce::NormalisableRange<float> (0.0f, 1.0f)),
      pan ("Pan", juce::NormalisableRange<float> (0.0f, 1.0f)),
      mute ("Mute", juce::NormalisableRange<float> (0.0f, 1.0f)),
      solo ("Solo", juce::NormalisableRange<float> (0.0f, 1.0f)),
      nodeNumber (nodeCounter.fetch_add (1))
{
    // A new juce::AudioBuffer holds uninitialised samples.
    audioBuffer.clear();

    // Two entries per meter from the start, so metering a mono or stereo buffer never has to
    // allocate.
    for (auto* levels : { &inputRMS, &inputPeak, &outputRMS, &outputPeak })
        levels->insertMultiple (0, 0.0f, 2);

    auto& style = ensureStyleSheet();

    // The bottom of the range is not silence: gainFromDecibels turns -80 dB into 0.0001. Muting is
    // what sets the targets to exactly 0.
    volume.setRange (-80.0f, 6.0f);
    volume.param->unQProps.fullRange.skew = 4.0f;
    volume.param->unQProps.currentRange.skew = 4.0f;
    volume.setUnits ("dB");
    volume.setDefaultValue (0.0f);
    volume.param->setStoredValue (0.0f);

    pan.setRange (-100.0f, 100.0f);
    pan.setUnits ("%");
    pan.setDefaultValue (0.0f);
    pan.param->setStoredValue (0.0f);

    solo.setName ("S");
    makeToggle (solo, style.findColour (lightBlueColourId));

    makeToggle (mute, style.findColour (yellowColourId));
    mute.param->icon = style.muteRedIcon.getPath();
}

AudioNode::~AudioNode() = default;

void AudioNode::valueChanged (juce::Value&) {}

//==============================================================================
void AudioNode::prepare (int maxBlockSize, int numChannels)
{
    // The buffer only grows and never has fewer than two channels, which applyCurrentVolume and
    // addAudioTo rely on when they use channels 0 and 1. Preparing for 256 samples after 512
    // leaves 512, and that is the length prepareForCall then reports.
    const int channels = juce::jmax (2, numChannels, audioBuffer.getNumChannels());
    const int samples = juce::jmax (maxBlockSize, audioBuffer.getNumSamples());

    if (channels != audioBuffer.getNumChannels() || samples != audioBuffer.getNumSamples())
        audioBuffer.setSize (channels, samples, true, true, true);

    for (auto* levels : { &inputRMS, &inputPeak, &outputRMS, &outputPeak })
        growLevels (*levels, channels);
}

void AudioNode::growLevels (juce::Array<float>& levels, int numChannels)
{
    // Only a block with more channels than were prepared for grows the arrays here.
    if (levels.size() < numChannels)
        levels.insertMultiple (-1, 0.0f, numChannels - levels.size());
}

void AudioNode::prepareForCall()
{
    // The working buffer keeps the size its owner's prepare gave it: a block never resizes it, as
    // the owner may hold a view of it (and another processor's prepare says nothing about this one).
    numSamples = audioBuffer.getNumSamples();
    updateRampLengths();
}

void AudioNode::updateRampLengths()
{
    // Read again at each call, so a new device rate takes effect without another prepare. The
    // length is 10 ms in whole samples: 480 at 48000 Hz, 220 at 22050 Hz. A ramp already running
    // keeps its old step until its target changes.
    const double rate = std::trunc (sharedData->deviceSetup.sampleRate.load());
    const int length = (int) std::floor (rate * 0.01);

    leftGain.rampLength = length;
    rightGain.rampLength = length;
}

//==============================================================================
float AudioNode::gainFromDecibels (float dB) noexcept
{
    // Anything at or below -100 dB becomes a true zero, and so does NaN, as the comparison is then
    // false.
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

float AudioNode::getLeftPanGain (float p) noexcept
{
    // The limits keep the divisor away from zero. The centre, 0.5, gives 3 - 6 = -3 dB on both
    // sides; 0.01 leaves the left almost at unity (-0.03 dB); 0.99 gives -297 dB, which
    // gainFromDecibels makes 0. The right side mirrors this.
    p = juce::jlimit (0.01f, 0.99f, p);
    return gainFromDecibels (3.0f - 3.0f / (1.0f - p));
}

float AudioNode::getRightPanGain (float p) noexcept
{
    p = juce::jlimit (0.01f, 0.99f, p);
    return gainFromDecibels (3.0f - 3.0f / p);
}

void AudioNode::calculateCurrentVolume()
{
    // Must come before the targets are set, since setTarget divides by the ramp length refreshed
    // here.
    prepareForCall();

    if (realValueOf (mute) != 0.0f) // NaN counts as on
    {
        // Muting moves the targets, so the sound fades over the ramp instead of being cut.
        leftGain.setTarget (0.0f);
        rightGain.setTarget (0.0f);
        return;
    }

    const float p = pan.param != nullptr ? pan.getNormalisableRange().convertTo0to1 (pan.param->getValue()) : 0.5f;
    const float v = (volume.param != nullptr ? gainFromDecibels (volume.param->getValue()) : 1.0f) // no holder: unity
                        * getGainMultiplier();

    // With the pan centred, the volume at -6 dB and a multiplier of 1, each side gets about 0.708
    // * 0.501 = 0.355.
    leftGain.setTarget (getLeftPanGain (p) * v);
    rightGain.setTarget (getRightPanGain (p) * v);
}

void AudioNode::applyRamp (GainRamp& ramp, juce::AudioBuffer<float>& buffer, int channel, int n)
{
    const float start = ramp.current;
    // The ramp advances even when the buffer lacks the channel, so left and right stay in step on
    // a mono buffer. The gain is drawn as one straight line over the whole block: a 480-step ramp
    // in a block of 512 is stretched to 512 samples.
    ramp.skip (n);

    if (channel < buffer.getNumChannels())
        buffer.applyGainRamp (channel, 0, n, start, ramp.current);
}

void AudioNode::applyCurrentVolume()
{
    prepareForCall();

    if (sharedData->deviceSetup.sampleRate <= 0.0)
        return;

    applyRamp (leftGain, audioBuffer, 0, numSamples);
    applyRamp (rightGain, audioBuffer, 1, numSamples);
}

void AudioNode::applyCurrentVolumeTo (juce::AudioBuffer<float>& buffer)
{
    prepareForCall();

    if (sharedData->deviceSetup.sampleRate <= 0.0)
        return;

    jassert (buffer.getNumChannels() <= 2);
    const int n = buffer.getNumSamples();

    applyRamp (leftGain, buffer, 0, n);
    applyRamp (rightGain, buffer, 1, n);
}

void AudioNode::addAudioTo (juce::AudioBuffer<float>& target)
{
    // A target longer than the prepared buffer takes what the buffer holds.
    const int n = juce::jmin (target.getNumSamples(), audioBuffer.getNumSamples());
    // Left for later readers of numSamples; the next prepareForCall sets it back to the full
    // buffer length.
    numSamples = n;

    const int targetChannels = target.getNumChannels();

    if (targetChannels == 0 || n == 0)
        return;

    for (int i = 0; i < 2; ++i)
    {
        // A mono target receives both channels in its channel 0. If it was flagged clear, the
        // first pass copies and resets the flag, so the second pass adds rather than overwriting
        // the left channel.
        const int dest = i % targetChannels;

        // A buffer flagged clear holds zeros; writing through getWritePointer resets the flag.
        if (target.hasBeenCleared())
            VectorOps::copy (target.getWritePointer (dest), audioBuffer.getReadPointer (i), n);
        else
            VectorOps::add (target.getWritePointer (dest), audioBuffer.getReadPointer (i), n);
    }
}

//==============================================================================
namespace
{
    /** The RMS and the peak of n samples of one channel, in one pass. The squares are summed over
        interleaved float lanes (four vectors of four on SSE), the lanes taken into double precision
        every 64 samples: a meter's reading, close to a serial double sum but not bit for bit. */
    struct ChannelLevel
    {
        double rms = 0.0;
        float peak = 0.0f;
    };

    ChannelLevel levelOf (const juce::AudioBuffer<float>& buffer, int channel, int n)
    {
        if (n <= 0 || buffer.hasBeenCleared())
            return {};

        constexpr int lanes = 16, chunk = 64;
        const float* d = buffer.getReadPointer (channel);
        double sum = 0.0;
        float peak = 0.0f;
        int i = 0;

       #if defined (__SSE2__)
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 peaks = _mm_setzero_ps();

        while (i + lanes <= n)
        {
            __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
            // Ends the inner loop after 64 samples or at the last whole group of 16. For n = 100
            // the passes end at 64 and 96, and the scalar loop below takes the last 4.
            const int end = i + juce::jmin (chunk, (n - i) / lanes * lanes);

            for (; i < end; i += lanes)
            {
                const auto x0 = _mm_loadu_ps (d + i), x1 = _mm_loadu_ps (d + i + 4);
                const auto x2 = _mm_loadu_ps (d + i + 8), x3 = _mm_loadu_ps (d + i + 12);
                s0 = _mm_add_ps (s0, _mm_mul_ps (x0, x0));
                s1 = _mm_add_ps (s1, _mm_mul_ps (x1, x1));
                s2 = _mm_add_ps (s2, _mm_mul_ps (x2, x2));
                s3 = _mm_add_ps (s3, _mm_mul_ps (x3, x3));
                peaks = _mm_max_ps (peaks, _mm_max_ps (_mm_max_ps (_mm_and_ps (x0, absMask), _mm_and_ps (x1, absMask)),
                                                       _mm_max_ps (_mm_and_ps (x2, absMask), _mm_and_ps (x3, absMask))));
            }

            alignas (16) float parts[4];
            _mm_store_ps (parts, _mm_add_ps (_mm_add_ps (s0, s1), _mm_add_ps (s2, s3)));
            sum += (double) parts[0] + (double) parts[1] + (double) parts[2] + (double) parts[3];
        }

        alignas (16) float peakParts[4];
        _mm_store_ps (peakParts, peaks);
        peak = juce::jmax (juce::jmax (peakParts[0], peakParts[1]), juce::jmax (peakParts[2], peakParts[3]));
       #endif

        // Finishes the remainder, or handles every sample when SSE2 is not available.
        for (; i < n; ++i)
        {
            sum += (double) d[i] * (double) d[i];
            peak = juce::jmax (peak, std::abs (d[i]));
        }

        return { std::sqrt (sum / n), peak };
    }

    /** Jumps up to a new maximum at once, then decays geometrically; snaps to 0 at the floor. */
    void followLevel (float& stored, double value, double keep, double floor, bool floorIncluded)
    {
        if (value > stored)
            stored = (float) value;

        // After a jump this yields the value itself; otherwise it moves toward it. With keep at
        // 0.8, a stored 0.5 and silence give 0.4. The decay counts calls, not time, so shorter
        // blocks make the meter fall faster.
        const double next = keep * stored + (1.0 - keep) * value;
        const double magnitude = std::abs (next);
        stored = (floorIncluded ? magnitude <= floor : magnitude < floor) ? 0.0f : (float) next;
    }
} // namespace

void AudioNode::meterInto (juce::Array<float>& rms, juce::Array<float>& peak, const juce::AudioBuffer<float>& buffer,
                           int n, MeterLaw rmsLaw, MeterLaw peakLaw, bool silent)
{
    const int channels = buffer.getNumChannels();
    growLevels (rms, channels);
    growLevels (peak, channels);

    for (int c = 0; c < channels; ++c)
    {
        // Silence still runs through followLevel, so the meters fall gradually; the buffer then
        // only supplies the channel count.
        const auto level = silent ? ChannelLevel {} : levelOf (buffer, c, n);
        const double r = juce::jmin (1.0, level.rms);
        const double q = juce::jlimit (0.0, 1.0, (double) level.peak);

        followLevel (rms.getReference (c), r, rmsLaw.keep, rmsLaw.floor, rmsLaw.floorIncluded);
        followLevel (peak.getReference (c), q, peakLaw.keep, peakLaw.floor, peakLaw.floorIncluded);
    }
}

void AudioNode::calculateOutputLevels()
{
    prepareForCall();
    calculateOutputLevels (numSamples);
}

void AudioNode::calculateOutputLevels (int n)
{
    calculateOutputLevels (audioBuffer, n);
}

void AudioNode::calculateOutputLevels (const juce::AudioBuffer<float>& buffer, int n)
{
    meterInto (outputRMS, outputPeak, buffer, juce::jmin (n, buffer.getNumSamples()),
               { 0.96, 1.0e-8, true }, { 0.8, 1.0e-5, false });
    publishLevels (outputRMS, shownLevels[1]);
}

void AudioNode::calculateOutputLevelsFrom (juce::AudioBuffer<float>* buffer)
{
    // Without a buffer the meters hold their last reading rather than decaying.
    if (buffer == nullptr)
        return;

    meterInto (outputRMS, outputPeak, *buffer, buffer->getNumSamples(), { 0.95, 1.0e-5, false }, { 0.95, 1.0e-5, false });
    publishLevels (outputRMS, shownLevels[1]);
}

void AudioNode::calculateOutputLevelsOfSilence (const juce::AudioBuffer<float>& buffer)
{
    meterInto (outputRMS, outputPeak, buffer, buffer.getNumSamples(), { 0.95, 1.0e-5, false }, { 0.95, 1.0e-5, false }, true);
    publishLevels (outputRMS, shownLevels[1]);
}

void AudioNode::calculateInputLevelsFrom (const juce::AudioBuffer<float>& buffer)
{
    meterInto (inputRMS, inputPeak, buffer, buffer.getNumSamples(), { 0.95, 1.0e-5, false }, { 0.95, 1.0e-5, false });
    publishLevels (inputRMS, shownLevels[0]);
}

void AudioNode::publishLevels (const juce::Array<float>& rms, std::atomic<float> (&shown)[2]) noexcept
{
    // The arrays may grow on the audio thread, so displays never read them: they read these.
    if (rms.isEmpty())
        return;

    // Each value stands alone and guards no other data, so relaxed order is enough; a display may
    // pair a left and a right from different blocks. A mono reading is shown on both sides.
    shown[0].store (rms[0], std::memory_order_relaxed);
    shown[1].store (rms.size() > 1 ? rms[1] : rms[0], std::memory_order_relaxed);
}

//==============================================================================
void AudioNode::loadScene (juce::ValueTree scene)
{
    volume.loadScene (scene);
    pan.loadScene (scene);
    mute.loadScene (scene);
    solo.loadScene (scene);
}
