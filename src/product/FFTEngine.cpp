/*
 * Wraps JUCE's real-only FFT for whole frames, plain buffers and the inverse, and feeds incoming
 * audio to a queue for display. setResolution fixes the size N and resizes the transform, work
 * buffer, queues and window with it; the constructor calls it, so an engine starts out usable. The
 * transforms all work in the one fftData buffer, so two of them must not run at the same time on
 * one engine.
 */
#include "FFTEngine.h"

#include "FFT_Frame.h"
#include "core/ScopedFlushToZero.h"
#include "core/VectorOps.h"
#include "dsp/SumOfSquares.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr int maxFFTSize = 1 << 30;

    /** Copies count complex values into an array without growing it. */
    void copyComplex (juce::Array<std::complex<float>>& destination, const float* interleaved, int count) noexcept
    {
        // The smaller size wins: a short destination gets only the first bins, a long one keeps
        // its old tail.
        const int n = juce::jmin (count, destination.size());

        if (n > 0)
            std::memcpy (reinterpret_cast<float*> (destination.getRawDataPointer()), interleaved, sizeof (std::complex<float>) * (size_t) n);
    }

    /** The RMS of n samples for the signal-present test. The squares are summed in eight float
        lanes (which the compiler packs into vector registers, free of the one long chain of a
        serial sum), and the lanes in double: within a few float roundings of the serial sum,
        plenty for a threshold. */
    float rmsOf (const float* d, int n) noexcept
    {
        return n > 0 ? (float) std::sqrt (sumOfSquares (d, n) / n) : 0.0f;
    }
} // namespace

FFTEngine::FFTEngine (int initialSize, const juce::CriticalSection* sizeLock)
    : externalSizeLock (sizeLock)
{
    setResolution (initialSize, true);
}

FFTEngine::~FFTEngine() = default;

const juce::CriticalSection& FFTEngine::getSizeLock() const noexcept
{
    return externalSizeLock != nullptr ? *externalSizeLock : ownSizeLock;
}

//==============================================================================
void FFTEngine::setResolution (int n, bool)
{
    if (n < 1 || n > maxFFTSize)
        return;

    // Rounds up, so the size can exceed the request: 4800 becomes 8192.
    const int newSize = juce::nextPowerOfTwo (n);

    const juce::ScopedLock sl (getSizeLock());

    // An unchanged size leaves queues, window and display values untouched, which makes repeated
    // calls cheap. A new windowType therefore needs rebuildWindow.
    if (newSize == fftSize.load())
        return;

    fftSize = newSize;
    // JUCE takes the order, not the size: 1024 gives 10.
    fft = std::make_unique<juce::dsp::FFT> (juce::findHighestSetBit ((juce::uint32) newSize));

    // The real-only transform works in place on 2N floats: N samples go in, N complex bins come
    // out.
    fftData.resize (2 * newSize);
    spectrum.resize (newSize);
    inputQueue.setTotalSize (2 * newSize);
    outputQueue.setTotalSize (2 * newSize);

    // Resized first, because fillWindow takes its length from the array.
    window.resize (newSize);
    fillWindow();

    displayMagnitudes.resize (newSize);
    VectorOps::clear (displayMagnitudes.getRawDataPointer(), newSize);

    // Half a frame by default, 512 for 1024. A hop already set survives later size changes.
    if (hop.load() == 0.0f)
        hop = (float) newSize * 0.5f;
}

void FFTEngine::prepare (double sampleRate)
{
    // Two seconds of stereo, 96000 samples per channel at 48 kHz; the buffer is left alone when it
    // already has that shape.
    const int length = (int) (2.0 * sampleRate);

    if (length > 0 && (recordBuffer.getNumChannels() != 2 || recordBuffer.getNumSamples() != length))
        recordBuffer.setSize (2, length);

    setResolution ((int) (sampleRate / 10.0), true);
}

void FFTEngine::rebuildWindow()
{
    const juce::ScopedLock sl (getSizeLock());
    fillWindow();
}

void FFTEngine::fillWindow()
{
    const int n = window.size();
    auto* w = window.getRawDataPointer();

    // The raised cosine divides by n and not n - 1, so it is periodic: four points give 0, 0.5, 1,
    // 0.5.
    for (int i = 0; i < n; ++i)
        w[i] = windowType == 1 ? (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / n)) * 0.5)
                               : 1.0f;
}

//==============================================================================
void FFTEngine::calculateFFT (const float* source, juce::Array<std::complex<float>>& destination, bool applyWindow)
{
    const int n = fftSize.load();

    if (source == nullptr || fft == nullptr)
        return;

    if (fftData.size() != 2 * n)
    {
        fftData.resize (2 * n);
        VectorOps::clear (fftData.getRawDataPointer(), 2 * n);
    }

    auto* data = fftData.getRawDataPointer();
    // Reads 2N floats, so source must hold twice the transform size even though only the first N
    // are samples.
    VectorOps::copy (data, source, 2 * n);

    if (applyWindow)
        VectorOps::multiply (data, window.getRawDataPointer(), n);

    // With true the negative frequencies are left out, so only bins 0..N/2 of the destination are
    // meaningful.
    fft->performRealOnlyForwardTransform (data, true);
    copyComplex (destination, data, n);
}

void FFTEngine::calculateFrameSpectrum (FFT_Frame* frame)
{
    const int n = fftSize.load();

    if (frame == nullptr || fft == nullptr)
        return;

    if (fftData.size() != 2 * n)
        fftData.resize (2 * n);

    // Read the samples before any re-size below clears them; a shorter frame reads as zeros.
    auto* data = fftData.getRawDataPointer();
    const int available = juce::jlimit (0, n, frame->samples.size());
    VectorOps::copy (data, frame->samples.getRawDataPointer(), available);
    // The rest of the work buffer has to be zeroed, as it still holds the previous transform. With
    // N = 1024 and 600 samples, 1448 zeros follow.
    VectorOps::clear (data + available, 2 * n - available);

    if (windowType != 0)
        VectorOps::multiply (data, window.getRawDataPointer(), n);

    fft->performRealOnlyForwardTransform (data, false);
    copyComplex (spectrum, data, n);

    // The frame must hold exactly N bins before the spectrum goes in: a larger one would keep a
    // stale upper part, a smaller one would be overrun.
    if (frame->magnitudePhase.size() != n)
        frame->set_FFT_Res (n, FFT_Frame::numMelBands);

    frame->isEmpty = false;
    copyComplex (frame->bins, data, n);

    // Taken after the possible re-size, which may move the arrays.
    const auto* bins = frame->bins.getRawDataPointer();
    auto* mp = frame->magnitudePhase.getRawDataPointer();

    // The upper half of a real signal's spectrum mirrors the lower, so only N/2 entries are
    // filled.
    for (int i = 0; i < n / 2; ++i)
    {
        mp[i].magnitude = FFT_Frame::magnitudeOf (bins[i]);
        mp[i].phase = FFT_Frame::phaseOf (bins[i].imag(), bins[i].real());
    }

    // paddedSpectrum is taken as the frame holds it. BeatCorrelator::findLag multiplies this
    // conjugate with an onset's spectrum.
    const int numPadded = juce::jmin (frame->paddedSpectrum.size(), frame->paddedSpectrumConj.size());
    const auto* padded = frame->paddedSpectrum.getRawDataPointer();
    auto* conj = frame->paddedSpectrumConj.getRawDataPointer();

    for (int i = 0; i < numPadded; ++i)
        conj[i] = std::conj (padded[i]);
}

void FFTEngine::inverseFFT (float* destination, const juce::Array<std::complex<float>>& X)
{
    inverseFFT (destination, X.getRawDataPointer(), X.size());
}

void FFTEngine::inverseFFT (float* destination, const std::complex<float>* X, int M)
{
    if (destination == nullptr || M <= 0)
        return;

    // Only a spectrum of exactly the engine's size can be transformed; otherwise the caller gets M
    // zeros rather than stale values.
    if (fft == nullptr || X == nullptr || M != fftSize.load())
    {
        VectorOps::clear (destination, M);
        return;
    }

    if (fftData.size() != 2 * M)
    {
        fftData.resize (2 * M);
        VectorOps::clear (fftData.getRawDataPointer(), 2 * M);
    }

    auto* data = fftData.getRawDataPointer();
    std::memcpy (data, reinterpret_cast<const float*> (X), sizeof (std::complex<float>) * (size_t) M);
    fft->performRealOnlyInverseTransform (data);
    // The inverse leaves M real samples at the front of the 2M floats, and destination must have
    // room for them.
    VectorOps::copy (destination, data, M);
}

//==============================================================================
void FFTEngine::pushInputBlock (const juce::AudioBuffer<float>& audio) noexcept
{
    const ScopedFlushToZero noDenormals;

    const int numSamples = audio.getNumSamples();
    const int numChannels = audio.getNumChannels();
    float level = 0.0f;

    // A buffer flagged as cleared is known to be silent, so the level stays 0 without reading it.
    if (numSamples > 0 && numChannels > 0 && ! audio.hasBeenCleared())
    {
        level = rmsOf (audio.getReadPointer (0), numSamples);

        // Averages the two channels' levels: 3e-5 on the left alone gives 1.5e-5, which still
        // counts as a signal. Further channels are ignored.
        if (numChannels >= 2)
            level = 0.5f * level + 0.5f * rmsOf (audio.getReadPointer (1), numSamples);
    }

    // Set before the return for empty blocks, so an empty block also counts as silence and renews
    // the time.
    signalPresent = level >= 1.0e-5f;
    lastBlockTime = juce::Time::getMillisecondCounter();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    // The newest samples matter to the view: when the queue is short of room, the oldest are left out.
    const int count = juce::jmin (numSamples, fftSize.load() - 1, inputQueue.getFreeSpace());

    // Starts count samples before the end: from a block of 512 with room for 200, samples 312 to
    // 511 are queued. Only the first channel is.
    if (count > 0)
        inputQueue.write (audio.getReadPointer (0) + numSamples - count, count);
}
