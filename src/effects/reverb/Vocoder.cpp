#include "effects/reverb/Vocoder.h"

#include "effects/reverb/VocoderUI.h"
#include "core/ScopedFlushToZero.h"
#include "core/AudioNode.h"
#include "core/MySharedData.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr float silentBin = 1.0e-5f;

    double wrappedPhase (double a) noexcept
    {
        return a - twoPi * std::floor (a / twoPi + 0.5);
    }

    template <typename T>
    void zero (std::vector<T>& v) noexcept
    {
        std::fill (v.begin(), v.end(), T {});
    }
} // namespace

Vocoder::Vocoder()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = vocoderType;
    createParameters();
    initParams();
}

Vocoder::~Vocoder()
{
    stopLoadSaveWorker();
}

void Vocoder::createParameters()
{
    addParam (new MidiParam (mixParam));

    auto* pitch = addParam (new MidiParam ("Pitch Shift", { -24.0f, 24.0f }));
    pitch->setRange (-24.0f, 24.0f);
    pitch->setQProps (ParameterValueObject::pitch, { -24.0f, 24.0f }, 0);
    pitch->setDefaultValue (0.0f);
    pitch->setParamValue (0.0f);
    pitch->setUnits ("semis");
}

//==============================================================================
const juce::String Vocoder::getName() const     { return "Vocoder"; }
void Vocoder::releaseResources()                 {}

void Vocoder::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    if (sharedData->deviceSetup.sampleRate.load() > 0.0)
        sendChangeMessage();
}

juce::Component* Vocoder::createNativeUI()
{
    return new VocoderUI (*this);
}

int Vocoder::transformSizeFor (int blockSize) noexcept
{
    return juce::jlimit (minTransformSize, maxTransformSize, juce::nextPowerOfTwo (juce::jmax (1, blockSize)));
}

//==============================================================================
void Vocoder::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

    const int l = transformSizeFor (maxBlockSize);
    transformSize = l;
    hop = l / 4;

    fft.prepare (l);

    const auto sized = [] (auto& v, int size) { v.assign ((size_t) size, {}); };
    sized (analysisFrame, l / 2);
    sized (window, l);
    sized (spectrum, l);

    for (int i = 0; i < l; ++i)
        window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (twoPi * i / l)));

    for (auto* v : { &magnitude, &synthMagnitude })
        sized (*v, l / 2);

    for (auto* v : { &trueFrequency, &lastPhase, &synthFrequency, &phaseAccumulator })
        sized (*v, l / 2);
    sized (synthSpectrum, l / 2);
    sized (outputAccumulator, l);
    sized (outputReady, hop);
    sized (overlapGain, hop);

    // The two windows together: w (2i) w (i) over the frame's L / 2 samples. Frames overlap at
    // every hop, so position i of a hop sums the product at i, i + M, i + 2M, ...
    const auto* w = window.data();

    for (int i = 0; i < hop; ++i)
    {
        double sum = 0.0;

        for (int j = i; j < l / 2; j += hop)
            sum += (double) w[2 * j] * w[j];

        overlapGain[(size_t) i] = sum > 1.0e-6 ? (float) (1.0 / sum) : 0.0f;
    }

    clearState();
    setLatencySamples (l / 2);
}

void Vocoder::reset()
{
    clearState();
}

void Vocoder::clearState() noexcept
{
    for (auto* v : { &analysisFrame, &magnitude, &synthMagnitude, &outputAccumulator, &outputReady })
        zero (*v);

    for (auto* v : { &trueFrequency, &lastPhase, &synthFrequency, &phaseAccumulator })
        zero (*v);

    zero (spectrum);
    zero (synthSpectrum);
    fifoPosition = 0;
}

void Vocoder::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();

    if (n == 0 || buffer.getNumChannels() == 0 || hop == 0)
        return;

    // Each range's input is taken before its output is written over it.
    float* channel0 = buffer.getWritePointer (0);

    for (int done = 0; done < n;)
    {
        const int count = juce::jmin (n - done, hop - fifoPosition);
        std::copy (channel0 + done, channel0 + done + count, analysisFrame.begin() + hop + fifoPosition);
        std::copy (outputReady.begin() + fifoPosition, outputReady.begin() + fifoPosition + count, channel0 + done);
        fifoPosition += count;
        done += count;

        if (fifoPosition == hop)
        {
            runHop();
            fifoPosition = 0;
        }
    }

    for (int c = 1; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, n);
}

void Vocoder::runHop() noexcept
{
    const int l = transformSize, half = l / 2, m = hop;
    const auto* w = window.data();

    // The frame under a Hann window of its own length, zero-padded to L.
    for (int i = 0; i < half; ++i)
        spectrum[(size_t) i] = analysisFrame[(size_t) i] * w[2 * i];

    std::fill (spectrum.begin() + half, spectrum.end(), std::complex<float> {});
    fft.forward (spectrum.data());

    const double q = std::pow (2.0, (double) AudioNode::realValueOf (*params[pitchIndex]) / 12.0);
    const double binAdvance = twoPi * m / l;    // a bin's phase step per hop, per bin

    // Analysis: each bin's true frequency, in bins, from its phase step since the last hop.
    for (int k = 0; k < half; ++k)
    {
        const auto x = spectrum[(size_t) k];
        magnitude[(size_t) k] = std::sqrt (x.real() * x.real() + x.imag() * x.imag());

        if (magnitude[(size_t) k] < silentBin)
        {
            trueFrequency[(size_t) k] = k;
            lastPhase[(size_t) k] = 0.0;
            continue;
        }

        const double phase = std::atan2 ((double) x.imag(), (double) x.real());
        const double delta = wrappedPhase (phase - lastPhase[(size_t) k] - binAdvance * k);
        trueFrequency[(size_t) k] = k + delta / binAdvance;
        lastPhase[(size_t) k] = phase;
    }

    // Shift: bin k lands on k x Q; sources that meet add their magnitudes, the last frequency wins.
    zero (synthMagnitude);
    zero (synthFrequency);

    for (int k = 0; k < half; ++k)
    {
        const auto t = (int) std::floor (k * q + 0.5);

        if (t < 0 || t >= half)
            break;

        synthMagnitude[(size_t) t] += magnitude[(size_t) k];
        synthFrequency[(size_t) t] = trueFrequency[(size_t) k] * q;
    }

    // Synthesis: the phases advance by each bin's frequency. A silent bin restarts at phase 0, as
    // its analysis does, so that at Q = 1 every bin keeps its input phase.
    for (int k = 0; k < half; ++k)
    {
        if (synthMagnitude[(size_t) k] < silentBin)
        {
            phaseAccumulator[(size_t) k] = 0.0;
            synthSpectrum[(size_t) k] = {};
            continue;
        }

        const double phase = wrappedPhase (phaseAccumulator[(size_t) k] + binAdvance * synthFrequency[(size_t) k]);
        phaseAccumulator[(size_t) k] = phase;
        const auto value = std::polar (synthMagnitude[(size_t) k], (float) phase);
        synthSpectrum[(size_t) k] = std::isfinite (value.real()) && std::isfinite (value.imag()) ? value : std::complex<float> {};
    }

    // Back to a real frame: the upper half mirrors the lower one, the Nyquist bin stays 0.
    spectrum[0] = synthSpectrum[0];
    spectrum[(size_t) half] = {};

    for (int k = 1; k < half; ++k)
    {
        spectrum[(size_t) k] = synthSpectrum[(size_t) k];
        spectrum[(size_t) (l - k)] = std::conj (synthSpectrum[(size_t) k]);
    }

    fft.inverse (spectrum.data());

    for (int i = 0; i < l; ++i)
        outputAccumulator[(size_t) i] += spectrum[(size_t) i].real() * w[i];

    // The first hop of the sum is complete: no later frame reaches it.
    for (int i = 0; i < m; ++i)
        outputReady[(size_t) i] = outputAccumulator[(size_t) i] * overlapGain[(size_t) i];

    std::copy (outputAccumulator.begin() + m, outputAccumulator.end(), outputAccumulator.begin());
    std::fill (outputAccumulator.end() - m, outputAccumulator.end(), 0.0f);
    std::copy (analysisFrame.begin() + m, analysisFrame.end(), analysisFrame.begin());
}
