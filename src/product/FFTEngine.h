#pragma once

#include "core/LockFreeQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <memory>

class FFT_Frame;

//==============================================================================
/**
    The system's FFT engine: a windowed real-input FFT of a power-of-two size N that can change at
    run time, with the work buffers, the display queues and the analysis recording that go with it.

    It holds no processor state of its own, so it is used directly wherever only the transform is
    needed (the matcher's transforms, the MFCC transform) and it is the engine inside the built-in
    "FFT Processor", which passes its lock in so that a size change waits for the audio block.

    Threads: setResolution() and prepare() take the size lock and may allocate; the transforms
    (calculateFFT, calculateFrameSpectrum, inverseFFT) take no lock and share fftData, so each
    engine is used for transforms by one thread at a time. pushInputBlock() is the audio thread's
    only entry and never allocates.
*/
class FFTEngine
{
public:
    /** Builds an engine of size nextPowerOfTwo (initialSize) with a Hann window.

        sizeLock, when given, is the lock that setResolution() holds while it swaps the buffers
        (the owning processor's callback lock); it must outlive the engine. Without one the engine
        uses a lock of its own. */
    explicit FFTEngine (int initialSize = 2048, const juce::CriticalSection* sizeLock = nullptr);
    virtual ~FFTEngine();

    //==============================================================================
    /** Sets N to n rounded up to a power of two. An unchanged N does nothing (the window is not
        rebuilt either); otherwise the transform, fftData, spectrum, window and displayMagnitudes
        are rebuilt, both queues re-sized to 2N and emptied, and hop set to N/2 while it is still 0.
        n outside 1..2^30 is ignored. The bool is accepted for callers' sake and has no effect.
        Holds the size lock; allocates. Not on the audio thread. */
    void setResolution (int n, bool = true);

    /** The current N (a power of two). Any thread. */
    int getFFTSize() const noexcept                     { return fftSize.load(); }

    /** Sizes recordBuffer to 2 channels x (int) (2 x sampleRate) samples when it differs (its content
        is not kept) and sets the resolution to (int) (sampleRate / 10). Message thread or under the
        owner's callback lock. */
    void prepare (double sampleRate);

    /** Fills window for the current size from windowType: the periodic Hann window
        (1 - cos (2 pi i / N)) / 2 when windowType is 1, ones otherwise. Changing windowType alone
        leaves the window as it was until this or the next size change. Same threads as setResolution. */
    void rebuildWindow();

    //==============================================================================
    /** Forward transform of the non-negative frequencies: copies 2N floats from source (the first N
        are the input), multiplies them by the window when applyWindow is set, transforms and
        copies the N complex results into destination (at most as many as it holds). */
    void calculateFFT (const float* source, juce::Array<std::complex<float>>& destination, bool applyWindow);

    /** Spectrum of a frame: its first N samples, windowed unless windowType is 0, fully transformed
        into spectrum and the frame's bins, with the magnitude and phase of bins 0..N/2-1 and the
        frame's paddedSpectrumConj refreshed from its paddedSpectrum. A frame of another size is first
        re-sized to N (which clears it; its samples are read before that). Clears the frame's isEmpty. */
    void calculateFrameSpectrum (FFT_Frame* frame);

    /** Inverse real transform of the M complex values of X into M real values at destination (scaled
        by 1/M). M must equal N: otherwise destination gets M zeros. */
    void inverseFFT (float* destination, const juce::Array<std::complex<float>>& X);

    /** The same for a raw array of M complex values. */
    void inverseFFT (float* destination, const std::complex<float>* X, int M);

    //==============================================================================
    /** The display side of a processed block: the level (RMS of channel 0, or the mean of the RMS of
        channels 0 and 1) decides signalPresent (level >= 1e-5), lastBlockTime is stamped, and the
        newest min (numSamples, N - 1) samples of channel 0 that fit go into inputQueue.
        Audio thread only; no allocation, no lock. */
    void pushInputBlock (const juce::AudioBuffer<float>& audio) noexcept;

    //==============================================================================
    /** Work buffer of 2N floats: input in the first N, transform output in place. Used by the thread
        that runs the transforms. */
    juce::Array<float> fftData;

    /** N complex values: the destination the spectrum view passes to calculateFFT. Message thread. */
    juce::Array<std::complex<float>> spectrum;

    /** N smoothed magnitudes kept by the spectrum view, zeroed on every size change. Message thread. */
    juce::Array<float> displayMagnitudes;

    /** N window coefficients (see rebuildWindow). */
    juce::Array<float> window;

    /** Frame spacing of the product's analysis, in samples; set to N/2 by the first size change
        while it is 0. Written under the owner's callback lock, read by the analysis worker. */
    std::atomic<float> hop { 0.0f };

    /** 1 = Hann; any other value gives a window of ones; 0 also skips the window in
        calculateFrameSpectrum. Set by the owner before it sizes or rebuilds the window. */
    int windowType = 1;

    /** Stereo analysis recording of the product (two seconds after prepare). Written by the audio
        thread, read by the analysis worker at positions the audio thread has passed. */
    juce::AudioBuffer<float> recordBuffer;

    /** Next write position in recordBuffer, in samples. Audio thread writes, worker reads. */
    std::atomic<int> recordPos { 0 };

    /** Samples the spectrum view reads the input queue into. Message thread. */
    juce::AudioBuffer<float> viewBuffer;

    /** Display queues, both of capacity 2N: the audio thread feeds inputQueue, the spectrum view
        drains it; nothing here writes outputQueue. */
    LockFreeQueue inputQueue, outputQueue;

    /** The last block pushed had a level of at least 1e-5. Audio thread writes, view reads. */
    std::atomic<bool> signalPresent { false };

    /** juce::Time::getMillisecondCounter() at the last block pushed. Audio thread writes, view reads. */
    std::atomic<juce::uint32> lastBlockTime { 0 };

private:
    //==============================================================================
    void fillWindow();

    const juce::CriticalSection& getSizeLock() const noexcept;

    std::unique_ptr<juce::dsp::FFT> fft;
    std::atomic<int> fftSize { 0 };

    const juce::CriticalSection* externalSizeLock = nullptr;
    juce::CriticalSection ownSizeLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTEngine)
};
