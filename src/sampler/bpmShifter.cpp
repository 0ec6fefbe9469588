#include "bpmShifter.h"

#include "core/MySharedData.h"

#include <cmath>

namespace
{
    constexpr int windowBlocks = 16;
    constexpr double fadeInSeconds = 0.02;
    constexpr float lowestTempo = 0.0125f;
    constexpr float highestTempo = 8.0f;

    std::unique_ptr<MidiParam> makeParam (const juce::String& name, juce::NormalisableRange<float> range, float initial)
    {
        auto p = std::make_unique<MidiParam> (name, range);
        p->param->setStoredValue (initial);
        p->setDefaultValue (initial);
        return p;
    }

    void makePitchParam (MidiParam& p, float limit, bool quantised)
    {
        p.setQProps (ParameterValueObject::pitch, { -limit, limit }, 0);
        p.setUnits ("semis");

        if (quantised)
            p.param->setPitchQuant (MusicalScales::Semitones);
    }

    /** Runs f under the lock: at once when the lock is free or already held by this thread (the
        audio thread's own render), otherwise after waiting for it (other threads only). */
    template <typename Function>
    void underLock (juce::CriticalSection& lock, Function&& f)
    {
        const juce::ScopedTryLock stl (lock);

        if (stl.isLocked())
        {
            f();
            return;
        }

        const juce::ScopedLock sl (lock);
        f();
    }
} // namespace

//==============================================================================
void BPMShifter::GainRamp::restart() noexcept
{
    if (rampLength <= 0)
    {
        current = target = 1.0f;
        samplesLeft = 0;
        step = 0.0f;
        return;
    }

    current = 0.0f;
    target = 1.0f;
    samplesLeft = rampLength;
    step = 1.0f / (float) rampLength;
}

float BPMShifter::GainRamp::advance (int n) noexcept
{
    if (n >= samplesLeft)
    {
        current = target;
        samplesLeft = 0;
    }
    else
    {
        current += (float) n * step;
        samplesLeft -= n;
    }

    return current;
}

//==============================================================================
BPMShifter::BPMShifter()
{
    looping = makeParam ("looping", { 0.0f, 1.0f }, 0.0f);
    freq = makeParam ("Freq", { -64.0f, 64.0f }, 1.0f);
    syncedLengthMeasures = makeParam ("syncedLength_Measures", { 0.125f, 32.0f }, 1.0f);
    tempoParam = makeParam ("Tempo", { 0.125f, 8.0f, 0.0f, 0.4f }, 1.0f);
    pitchSemis = makeParam ("PitchSemis", { -12.0f, 12.0f }, 0.0f);
    pitchSemis->setName ("Pitch");
    makePitchParam (*pitchSemis, 12.0f, true);
    key = makeParam ("Key", { -24.0f, 24.0f }, 0.0f);
    makePitchParam (*key, 24.0f, true);
    speed = makeParam ("Speed", { -24.0f, 24.0f }, 0.0f);
    makePitchParam (*speed, 24.0f, false);
    syncLock = makeParam ("sync lock", { 0.0f, 1.0f }, 0.0f);

    for (auto* p : listenedParams())
        p->param->add_PVO_Listener (this);

    setRate (1.0);
    setPitch (1.0);
    setTempo (1.0);
    setSampleRate (44100);
    setChannels (2);
    setSetting (SETTING_USE_AA_FILTER, 1);
    setSetting (SETTING_SEQUENCE_MS, 2); // a fixed length: the automatic choice is off
}

BPMShifter::~BPMShifter()
{
    for (auto* p : listenedParams())
        p->param->remove_PVO_Listener (this);
}

std::array<MidiParam*, 6> BPMShifter::listenedParams() const
{
    return { freq.get(), syncedLengthMeasures.get(), tempoParam.get(), pitchSemis.get(), key.get(), speed.get() };
}

void BPMShifter::prepare (double sampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (stretcherLock);

    setSampleRate ((uint) sampleRate);
    envelope.setSampleRate ((int) sampleRate);
    resampler.prepareToPlay ((int) sampleRate);
    windowBuffer.setSize (2, windowBlocks * juce::jmax (1, maximumBlockSize), false, true, true);
    jumpFader.prepare (sampleRate);
    jumpGain.rampLength = (int) std::floor (fadeInSeconds * sampleRate);
    jumpGain.restart();
}

//==============================================================================
void BPMShifter::PVO_Changed (ParameterValueObject& changed)
{
    const auto position = sharedData->playHead.getPosition();
    const double hostBpm = position.hasValue() ? position->getBpm().orFallback (120.0) : 120.0;

    if (hostBpm <= 0.0)
        return;

    if (&changed == tempoParam->param.get())
    {
        float t = changed.getValue();

        if (t > highestTempo || t < lowestTempo)
            return;

        if (std::abs (t - 1.0f) < 0.00001f)
            t = 1.0f;

        if ((double) t != tempo)
            setTempo ((double) t);
    }
    else if (&changed == pitchSemis->param.get())
    {
        const double semis = (double) changed.getValue();
        underLock (stretcherLock, [this, semis] { setPitchSemiTones (semis); });
    }
}

void BPMShifter::setInputBuffer (juce::AudioBuffer<float>* buffer)
{
    if (buffer == inputBuffer)
        return;

    underLock (stretcherLock, [this, buffer]
    {
        inputBuffer = buffer;

        const auto reset = [] (MidiParam& p, float value)
        {
            if (p.param->getValue() != value)
                p.updateValue (p.convertTo0to1 (value), true, 0.0);
        };

        reset (*freq, 1.0f);
        reset (*tempoParam, 1.0f);
        reset (*pitchSemis, 0.0f);
        readPosition = -1.0f;
    });

    clear();
}

//==============================================================================
void BPMShifter::getBlock (juce::Array<float>& speeds, juce::AudioBuffer<float>& out, int startSample)
{
    if (inputBuffer == nullptr || inputBuffer->getNumChannels() == 0)
        return;

    const float position = readPosition.load (std::memory_order_relaxed);
    const float frac = std::fmod (position, 1.0f);
    const int n = juce::jmin (speeds.size(), out.getNumSamples() - startSample);

    if (n <= 0)
        return;

    float c = frac, lo = frac, hi = frac;

    for (int k = 0; k < n; ++k)
    {
        c += speeds.getUnchecked (k);
        lo = juce::jmin (lo, c);
        hi = juce::jmax (hi, c);
    }

    if (lo == hi)
        return;

    const int windowLength = (int) std::ceil (hi) - (int) std::floor (lo) + 1;
    const int windowStart = (int) (position - frac) + (int) std::floor (lo);

    if (windowStart < -windowLength)
        return;

    const int sourceLength = inputBuffer->getNumSamples();
    const int destination = juce::jmax (-windowStart, 0);
    const int sourceStart = juce::jmax (windowStart, 0);
    const int count = juce::jmin (windowLength + juce::jmin (windowStart, 0), sourceLength - sourceStart);

    if (count <= 0)
        return;

    windowBuffer.setSize (2, windowLength, true, false, true);

    const float g0 = jumpGain.current;
    const float g1 = jumpGain.advance (count);
    const int lastInputChannel = inputBuffer->getNumChannels() - 1;

    for (int ch = 0; ch < 2; ++ch)
    {
        // What lies outside the clip is silence.
        if (destination > 0)
            windowBuffer.clear (ch, 0, destination);

        if (destination + count < windowLength)
            windowBuffer.clear (ch, destination + count, windowLength - destination - count);

        windowBuffer.copyFromWithRamp (ch, destination, inputBuffer->getReadPointer (juce::jmin (ch, lastInputChannel), sourceStart),
                                       count, g0, g1);
    }

    out.setNotClear();
    juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), juce::jmin (2, out.getNumChannels()), startSample, n);

    resampler.resample_Using_Freq_Array (&windowBuffer, view, speeds, frac - std::floor (lo));
    jumpFader.processFades (view);
    envelope.applyToBlock (view);
}

void BPMShifter::resetToPosition (double newPosition, double blockOffset, float fadeSpeed)
{
    underLock (stretcherLock, [&] { jumpLocked (newPosition, blockOffset, fadeSpeed); });
}

void BPMShifter::jumpLocked (double newPosition, double blockOffset, float fadeSpeed)
{
    if (newPosition != 0.0 && (float) newPosition == readPosition.load())
        return;

    // The fader reads its first sample one step after the position it is given: one step back,
    // and the tail's first sample is exactly the one the old position would have played next, at
    // the jump itself. (A tail begun a sample earlier would write into a span already mixed,
    // where it would come round again half a second later.)
    if (inputBuffer != nullptr)
        jumpFader.addFade ((double) readPosition.load() - (double) fadeSpeed, *inputBuffer, envelope.level.load(), fadeSpeed,
                           (int) blockOffset);

    envelope.phaseStartLevel = envelope.level.load();
    envelope.phase = ADSR_Generator::Attack;
    envelope.noteActive = true;
    envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();

    jumpGain.restart();

    readPosition = (float) newPosition;
    writePosition = (float) newPosition;
}

void BPMShifter::advanceReadPosition (double sumOfSpeeds, bool wrap, int clipLength) noexcept
{
    double p = (double) readPosition.load() + sumOfSpeeds * tempo * rate;

    if (wrap && clipLength > 0)
        p = std::fmod (p + clipLength, (double) clipLength);

    readPosition = (float) p;
}
