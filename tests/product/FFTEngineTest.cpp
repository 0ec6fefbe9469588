/*
 * Pins down the transform engine with signals whose results can be worked out by hand. A change of
 * size carries the buffers, window, queues and display with it, so the first tests check those
 * together, and check that asking for the same size again disturbs none of them. The later ones
 * send samples through the plain transform or through a frame, where calculateFrameSpectrum fills
 * the bins that inverseFFT turns back into samples. The last two push audio blocks and look at the
 * queue and the signal flag. Engines are built afresh inside the tests, so no state passes from
 * one test to another.
 */
#include "product/FFTEngine.h"
#include "product/FFT_Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** 2N floats: a sine of the given cycles per N samples in the first N, zeros after. */
    std::vector<float> sineInput (int n, double cyclesPerFrame, float amplitude)
    {
        std::vector<float> v ((size_t) (2 * n), 0.0f);

        for (int i = 0; i < n; ++i)
            v[(size_t) i] = amplitude * (float) std::sin (twoPi * cyclesPerFrame * i / n);

        return v;
    }

    float magnitude (std::complex<float> c) { return std::abs (c); }
} // namespace

//==============================================================================
TEST (FFTEngine, RoundsSizesUpToPowersOfTwo)
{
    struct Case { int requested, expected; };

    // Sizes of 0 and below are no valid request and leave the engine at the 2048 it was built
    // with.
    for (auto c : { Case { 1000, 1024 }, Case { 1024, 1024 }, Case { 1025, 2048 }, Case { 3, 4 },
                    Case { 1, 1 }, Case { 0, 2048 }, Case { -5, 2048 } })
    {
        // A new engine for each case: with a shared one, the 0 and -5 cases would find the size 1
        // left by the case before them.
        FFTEngine engine (2048);
        engine.setResolution (c.requested, true);

        EXPECT_EQ (engine.getFFTSize(), c.expected) << c.requested;
        // Two floats for each sample, since the real transform works in place and leaves complex
        // values where the samples were.
        EXPECT_EQ (engine.fftData.size(), 2 * c.expected) << c.requested;
        EXPECT_EQ (engine.spectrum.size(), c.expected) << c.requested;
        EXPECT_EQ (engine.window.size(), c.expected) << c.requested;
        EXPECT_EQ (engine.inputQueue.getTotalSize(), 2 * c.expected) << c.requested;
        EXPECT_EQ (engine.outputQueue.getTotalSize(), 2 * c.expected) << c.requested;
    }
}

TEST (FFTEngine, BuildsThePeriodicHannWindow)
{
    FFTEngine engine (1024);

    // Periodic means divided by N, not N - 1. Index 1023 tells the two apart: here it is about
    // 9.4e-6, where a symmetric window would give 0, and the tolerance is 1e-6.
    for (int i : { 0, 1, 100, 256, 512, 700, 1023 })
        EXPECT_NEAR (engine.window[i], (1.0 - std::cos (twoPi * i / 1024.0)) / 2.0, 1.0e-6) << i;

    EXPECT_FLOAT_EQ (engine.window[512], 1.0f);
    EXPECT_FLOAT_EQ (engine.window[256], 0.5f);
}

TEST (FFTEngine, RebuildsTheWindowOnlyOnASizeChange)
{
    FFTEngine engine (1024);
    // Setting the type does not touch the window already built; the Hann values stay until a size
    // change or rebuildWindow.
    engine.windowType = 0;

    // 1000 rounds up to 1024, the present size, so the first value is still the Hann 0 and not the
    // flat window's 1.
    engine.setResolution (1000, true); // still 1024: nothing happens
    EXPECT_FLOAT_EQ (engine.window[0], 0.0f);

    engine.setResolution (512, true);
    for (int i : { 0, 100, 511 })
        EXPECT_FLOAT_EQ (engine.window[i], 1.0f);

    engine.windowType = 1;
    // Rebuilds at the present size of 512, which is why the peak is now at index 256.
    engine.rebuildWindow();
    EXPECT_FLOAT_EQ (engine.window[0], 0.0f);
    EXPECT_FLOAT_EQ (engine.window[256], 1.0f);
}

TEST (FFTEngine, SetsTheHopOnTheFirstSizeChangeOnly)
{
    FFTEngine engine (2048);
    EXPECT_FLOAT_EQ (engine.hop.load(), 1024.0f);

    // Half of the new size would be 2048; the hop keeps the 1024 it got from the first size, so
    // later resizes do not overwrite it.
    engine.setResolution (4096, true);
    EXPECT_FLOAT_EQ (engine.hop.load(), 1024.0f);
}

TEST (FFTEngine, EmptiesTheQueuesAndDisplayOnASizeChange)
{
    FFTEngine engine (256);
    const std::vector<float> block (100, 0.5f);
    engine.inputQueue.write (block.data(), 100);
    engine.displayMagnitudes.set (3, 9.0f);

    // The same size again must not drop audio that is waiting in the queue.
    engine.setResolution (256, true);
    EXPECT_EQ (engine.inputQueue.getNumReady(), 100);

    engine.setResolution (512, true);
    EXPECT_EQ (engine.inputQueue.getNumReady(), 0);
    EXPECT_EQ (engine.displayMagnitudes.size(), 512);
    EXPECT_FLOAT_EQ (engine.displayMagnitudes[3], 0.0f);
}

TEST (FFTEngine, PreparesOneTenthOfASecondAndTwoSecondsOfRecording)
{
    struct Case { double rate; int size; };

    // A tenth of a second is rounded up to a power of two: 4410 and 4800 samples both pass 4096
    // and give 8192, while 8820 and 9600 pass 8192 and give 16384.
    for (auto c : { Case { 44100.0, 8192 }, Case { 48000.0, 8192 }, Case { 88200.0, 16384 }, Case { 96000.0, 16384 } })
    {
        FFTEngine engine;
        engine.prepare (c.rate);

        EXPECT_EQ (engine.getFFTSize(), c.size) << c.rate;
        EXPECT_EQ (engine.recordBuffer.getNumChannels(), 2);
        EXPECT_EQ (engine.recordBuffer.getNumSamples(), (int) (2.0 * c.rate));
    }

    FFTEngine slow (1024);
    slow.prepare (5.0); // a tenth of a second is no sample: the size stays
    EXPECT_EQ (slow.getFFTSize(), 1024);
}

//==============================================================================
TEST (FFTEngine, PutsASineIntoItsBin)
{
    const int n = 1024;
    FFTEngine engine (n);
    juce::Array<std::complex<float>> out;
    out.resize (n);

    const auto input = sineInput (n, 37.0, 0.5f);

    // Without the window all energy lands in bin 37 with |X| = A N / 2.
    engine.calculateFFT (input.data(), out, false);
    // 0.5 * 1024 / 2 = 256, give or take 10.24.
    EXPECT_NEAR (magnitude (out[37]), 0.5f * n / 2, 0.01f * n);
    EXPECT_LT (magnitude (out[36]), 1.0e-2f);
    EXPECT_LT (magnitude (out[38]), 1.0e-2f);

    // The Hann window halves the peak and puts a quarter of the amplitude into each neighbour.
    engine.calculateFFT (input.data(), out, true);
    EXPECT_NEAR (magnitude (out[37]), 0.5f * n / 4, 0.01f * n);
    EXPECT_NEAR (magnitude (out[36]), 0.5f * n / 8, 0.01f * n);
    EXPECT_NEAR (magnitude (out[38]), 0.5f * n / 8, 0.01f * n);
    // With a whole number of cycles the periodic Hann window reaches one bin to each side and no
    // further, so three bins away only rounding error is left.
    EXPECT_LT (magnitude (out[40]), 1.0e-2f);
}

TEST (FFTEngine, InverseUndoesTheFullForwardTransform)
{
    const int n = 512;
    FFTEngine engine (n);
    // The Hann window would scale the samples before the transform, and the inverse would then
    // return the windowed samples, not the ones put in. The type is read when the spectrum is
    // calculated, so no rebuild is needed.
    engine.windowType = 0;
    FFT_Frame frame (n);

    // A fixed seed gives the same noise on every run.
    juce::Random random (3);
    for (int i = 0; i < n; ++i)
        frame.samples.set (i, random.nextFloat() * 2.0f - 1.0f);

    engine.calculateFrameSpectrum (&frame);

    std::vector<float> back ((size_t) n, 0.0f);
    // The inverse does its own scaling by 1 / N, as the comparison below applies none.
    engine.inverseFFT (back.data(), frame.bins);

    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (back[(size_t) i], frame.samples[i], 1.0e-4f) << i;
}

TEST (FFTEngine, InverseOfAnotherSizeGivesZeros)
{
    FFTEngine engine (256);
    juce::Array<std::complex<float>> spectrum;
    spectrum.insertMultiple (0, { 1.0f, 1.0f }, 128);

    // Filled with 7 to show that the zeros are really written. There is room for the 128 values of
    // the spectrum, not for the engine's 256, so the spectrum's length must set how much is
    // cleared.
    std::vector<float> out (128, 7.0f);
    engine.inverseFFT (out.data(), spectrum);

    for (float v : out)
        EXPECT_EQ (v, 0.0f);
}

//==============================================================================
TEST (FFTEngine, FrameSpectrumFillsBinsMagnitudesPhasesAndConjugates)
{
    const int n = 256;
    FFTEngine engine (n);
    FFT_Frame frame (n);

    const auto input = sineInput (n, 10.25, 0.8f);
    for (int i = 0; i < 2 * n; ++i)
        frame.samples.set (i, input[(size_t) i]);

    // Put in by hand, as the conjugates are taken from what the padded spectrum already holds. It
    // has 2N entries, so 511 checks the last one.
    frame.paddedSpectrum.set (5, { 1.0f, 2.0f });
    frame.paddedSpectrum.set (2 * n - 1, { -3.0f, 0.5f });

    engine.calculateFrameSpectrum (&frame);

    juce::Array<std::complex<float>> reference;
    reference.resize (n);
    engine.calculateFFT (input.data(), reference, true);

    EXPECT_FALSE (frame.isEmpty);

    for (int i = 0; i <= n / 2; ++i)
    {
        EXPECT_NEAR (frame.bins[i].real(), reference[i].real(), 1.0e-3f) << i;
        EXPECT_NEAR (frame.bins[i].imag(), reference[i].imag(), 1.0e-3f) << i;
    }

    // The upper half mirrors the lower half.
    EXPECT_NEAR (frame.bins[n - 10].real(), frame.bins[10].real(), 1.0e-3f);
    EXPECT_NEAR (frame.bins[n - 10].imag(), -frame.bins[10].imag(), 1.0e-3f);

    // Every written bin: the phase is a polynomial atan2, within 3e-7 rad and 4 float steps of
    // the library's, in every quadrant and on the axes (bin 0 is real).
    for (int i = 0; i < n / 2; ++i)
    {
        EXPECT_FLOAT_EQ (frame.magnitudePhase[i].magnitude, std::abs (frame.bins[i])) << i;
        EXPECT_FLOAT_EQ (frame.magnitudePhase[i].phase, std::arg (frame.bins[i])) << i;
        EXPECT_NEAR (frame.magnitudePhase[i].phase, std::arg (std::complex<double> (frame.bins[i])), 3.0e-7) << i;
    }

    EXPECT_EQ (frame.paddedSpectrumConj[5], std::complex<float> (1.0f, -2.0f));
    EXPECT_EQ (frame.paddedSpectrumConj[2 * n - 1], std::complex<float> (-3.0f, -0.5f));
}

TEST (FFTEngine, FrameSpectrumWithoutWindowWhenWindowTypeIsZero)
{
    const int n = 256;
    FFTEngine engine (n);
    engine.windowType = 0;
    FFT_Frame frame (n);

    const auto input = sineInput (n, 12.0, 1.0f);
    for (int i = 0; i < n; ++i)
        frame.samples.set (i, input[(size_t) i]);

    engine.calculateFrameSpectrum (&frame);
    // 256 / 2 = 128. Had the Hann window been applied, this bin would hold 64 and its neighbour
    // 32.
    EXPECT_NEAR (std::abs (frame.bins[12]), n / 2.0f, 1.0e-2f);
    EXPECT_LT (std::abs (frame.bins[11]), 1.0e-2f);
}

TEST (FFTEngine, FrameOfAnotherSizeIsResizedBeforeItsSpectrumGoesIn)
{
    const int n = 256;

    // One frame larger and one smaller than the engine, so the resize has to work both ways.
    for (int frameSize : { 512, 128 })
    {
        FFTEngine engine (n);
        FFT_Frame frame (frameSize);

        const auto input = sineInput (n, 8.0, 1.0f);
        for (int i = 0; i < juce::jmin (n, frameSize); ++i)
            frame.samples.set (i, input[(size_t) i]);

        // A marker that shows whether the resize cleared the frame's other data; the samples have
        // to survive it.
        frame.mfccOutliers[0].add (true);
        engine.calculateFrameSpectrum (&frame);

        EXPECT_EQ (frame.bins.size(), n) << frameSize;
        EXPECT_EQ (frame.magnitudePhase.size(), n) << frameSize;
        EXPECT_EQ (frame.samples.size(), 2 * n) << frameSize;
        EXPECT_TRUE (frame.mfccOutliers[0].isEmpty()) << frameSize; // it was cleared
        EXPECT_FALSE (frame.isEmpty) << frameSize;
        // The full sine gives about 256 / 4 = 64. The frame of 128 holds only its first half,
        // which gives about 32, so both stay well above 10.
        EXPECT_GT (frame.magnitudePhase[8].magnitude, 10.0f) << frameSize; // from the samples it had
    }
}

//==============================================================================
TEST (FFTEngine, BlockPushesItsNewestSamplesBelowTheSize)
{
    FFTEngine engine (4096);
    juce::AudioBuffer<float> block (2, 16384);

    for (int i = 0; i < 16384; ++i)
    {
        // A ramp on the left and silence on the right: each queued value names the index it came
        // from, and shows that mixing the channels does not halve it.
        block.setSample (0, i, (float) i);
        block.setSample (1, i, 0.0f);
    }

    engine.pushInputBlock (block);
    // One less than the transform size, although the queue's total size is 8192. Of a longer block
    // the oldest samples are dropped, so the first one kept is 16384 - 4095 = 12289.
    ASSERT_EQ (engine.inputQueue.getNumReady(), 4095);

    std::vector<float> out (4095);
    engine.inputQueue.readFrom (out.data(), 4095);
    EXPECT_EQ (out.front(), 16384.0f - 4095.0f);
    EXPECT_EQ (out.back(), 16383.0f);
}

TEST (FFTEngine, BlockLevelDecidesWhetherSignalIsPresent)
{
    struct Case { float left, right; int channels; bool present; };

    // The last two cases differ only in the right channel: 1.5e-5 on one of two channels is too
    // quiet, on both it counts as signal.
    for (auto c : { Case { 2.0e-5f, 0.0f, 1, true }, Case { 0.5e-5f, 0.0f, 1, false },
                    Case { 1.5e-5f, 0.0f, 2, false }, Case { 1.5e-5f, 1.5e-5f, 2, true } })
    {
        FFTEngine engine (256);
        juce::AudioBuffer<float> block (c.channels, 64);
        block.clear();
        juce::FloatVectorOperations::fill (block.getWritePointer (0), c.left, 64);

        if (c.channels > 1)
            juce::FloatVectorOperations::fill (block.getWritePointer (1), c.right, 64);

        // Starts from the opposite answer, so a push that left the flag alone would fail.
        engine.signalPresent = ! c.present;
        engine.pushInputBlock (block);
        EXPECT_EQ (engine.signalPresent.load(), c.present) << c.left << " " << c.right;
        // The time is stamped for quiet blocks too, not just for those with signal.
        EXPECT_NE (engine.lastBlockTime.load(), 0u);
    }

    FFTEngine engine (256);
    juce::AudioBuffer<float> cleared (2, 64);
    // Nothing writes to this buffer after clear(), so JUCE still marks it as cleared, unlike the
    // blocks above; the flag has to fall for such a block as well.
    cleared.clear();
    engine.signalPresent = true;
    engine.pushInputBlock (cleared);
    EXPECT_FALSE (engine.signalPresent.load());
}
