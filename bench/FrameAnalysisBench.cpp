// The analysis cost of one frame as the analysis worker runs it: spectrum, spectrum statistics,
// mel bands, both cepstral rows and the change statistics, at the window sizes the product uses.

#include "product/BeatCorrelator.h"
#include "product/FFTEngine.h"
#include "product/FFT_Frame.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

//==============================================================================
// Every heap allocation of the process is counted, so that each benchmark can report how many
// its loop made (the analysis should make none once its frames are sized).
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
    std::atomic<long> heapAllocations { 0 };
}

extern "C" void* malloc (size_t size) noexcept
{
    heapAllocations.fetch_add (1, std::memory_order_relaxed);
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    heapAllocations.fetch_add (1, std::memory_order_relaxed);
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, size_t size) noexcept
{
    heapAllocations.fetch_add (1, std::memory_order_relaxed);
    return __libc_realloc (block, size);
}

namespace
{
    /** Reports the allocations made while it lives, per iteration of the benchmark. */
    struct AllocationReport
    {
        explicit AllocationReport (benchmark::State& s) : state (s), start (heapAllocations.load()) {}

        ~AllocationReport()
        {
            state.counters["allocs/iteration"] = benchmark::Counter ((double) (heapAllocations.load() - start),
                                                                     benchmark::Counter::kAvgIterations);
        }

        benchmark::State& state;
        const long start;
    };

    /** A frame of n samples of noise with its spectrum analysed once. */
    struct NoiseFrame
    {
        explicit NoiseFrame (int n, int seed = 1) : spectrumFFT (n), frame (n)
        {
            juce::Random random (seed);

            for (int i = 0; i < n; ++i)
                frame.samples.set (i, random.nextFloat() * 2.0f - 1.0f);

            spectrumFFT.calculateFrameSpectrum (&frame);
        }

        FFTEngine spectrumFFT, mfccFFT { 256 };
        FFT_Frame frame;
    };

    //==============================================================================
    /** One frame's analysis as the analysis worker runs it, f following g. */
    void analyseFrame (FFTEngine& spectrumFFT, FFTEngine& mfccFFT, FFT_Frame& f, const FFT_Frame& g, float sampleRate)
    {
        spectrumFFT.calculateFrameSpectrum (&f);
        f.refreshFlux (g);
        f.calculateMelSpectrum (FFT_Frame::numMelBands, sampleRate);
        f.calculateMFCC (&mfccFFT, f.mel, false);

        for (int b = 0; b < FFT_Frame::numMelBands; ++b)
            f.melChange.setUnchecked (b, f.mel.getUnchecked (b) - g.mel.getUnchecked (b));

        FFT_Frame::refreshStats (f.melChange, f.melChangeStats, false);
        f.calculateMFCC (&mfccFFT, f.melChange, true);
    }

    /** A burst of a sine at hz over a quiet noise floor, or the floor alone for hz 0. */
    void fillBurst (FFT_Frame& frame, int n, double hz, double sampleRate, int seed)
    {
        juce::Random random (seed);

        for (int i = 0; i < 2 * n; ++i)
        {
            const double t = i / sampleRate;
            const double burst = hz > 0.0 ? 0.8 * std::sin (juce::MathConstants<double>::twoPi * hz * t) * std::exp (-t / 0.05) : 0.0;
            frame.samples.set (i, i < n ? (float) burst + 0.03f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
        }
    }

    //==============================================================================
    void analyseOneFrame (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const auto sampleRate = (float) state.range (1);

        FFTEngine spectrumFFT (n), mfccFFT (256);
        FFT_Frame previous (n), frame (n);
        fillBurst (frame, n, 0.0, sampleRate, 1);

        // Sized at construction: even the first analysis allocates nothing.
        const AllocationReport allocations (state);

        for (auto _ : state)
        {
            analyseFrame (spectrumFFT, mfccFFT, frame, previous, sampleRate);
            benchmark::DoNotOptimize (frame.melChangeStats.powerCentroid);
        }
    }

    /** One onset compared with the learned fingerprints. At 1024 points the lowest mel band is
        always empty, so the mel flatness is -100 dB and no onset passes the default thresholds. */
    void matchOnsetFrame (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const auto sampleRate = (float) state.range (1);

        FFTEngine spectrumFFT (n), mfccFFT (256);
        FFT_Frame background (n), onset (n);
        BeatCorrelator correlator;

        fillBurst (background, n, 0.0, sampleRate, 2);
        analyseFrame (spectrumFFT, mfccFFT, background, background, sampleRate);

        int seed = 3;
        for (double hz : { 60.0, 400.0, 1100.0, 2600.0, 5500.0, 11000.0 })
        {
            fillBurst (onset, n, hz, sampleRate, seed++);
            analyseFrame (spectrumFFT, mfccFFT, onset, background, sampleRate);
            correlator.processOnsetFrame (onset);
        }

        // Something no fingerprint holds: white noise.
        juce::Random random (99);
        for (int i = 0; i < n; ++i)
            onset.samples.set (i, random.nextFloat() - 0.5f);

        analyseFrame (spectrumFFT, mfccFFT, onset, background, sampleRate);
        correlator.processOnsetFrame (onset);

        int learned = 0;
        for (auto* print : correlator.prints)
            learned += print->learned.load() ? 1 : 0;

        correlator.processOnsetFrame (onset);
        int matched = 0;
        for (auto* print : correlator.prints)
            matched += print->sounding.exchange (false) ? 1 : 0;

        state.counters["learned"] = learned;
        state.counters["matched"] = matched;
        const AllocationReport allocations (state);

        for (auto _ : state)
        {
            correlator.processOnsetFrame (onset);

            for (auto* print : correlator.prints)
                print->sounding = false;
        }
    }

    //==============================================================================
    // The stages on their own, to see where the time goes.
    void spectrumOnly (benchmark::State& state)
    {
        NoiseFrame f ((int) state.range (0));

        for (auto _ : state)
        {
            f.spectrumFFT.calculateFrameSpectrum (&f.frame);
            benchmark::DoNotOptimize (f.frame.bins.getReference (1));
        }
    }

    void melOnly (benchmark::State& state)
    {
        NoiseFrame f ((int) state.range (0));

        for (auto _ : state)
        {
            f.frame.calculateMelSpectrum (FFT_Frame::numMelBands, (float) state.range (1));
            benchmark::DoNotOptimize (f.frame.melStats.flatnessDb);
        }
    }

    void cepstrumOnly (benchmark::State& state)
    {
        NoiseFrame f ((int) state.range (0));
        f.frame.calculateMelSpectrum (FFT_Frame::numMelBands, (float) state.range (1));

        for (auto _ : state)
        {
            f.frame.calculateMFCC (&f.mfccFFT, f.frame.mel, false);
            benchmark::DoNotOptimize (f.frame.mfccStats[0].sum);
        }
    }

    void statisticsOnly (benchmark::State& state)
    {
        NoiseFrame f ((int) state.range (0)), previous ((int) state.range (0), 2);

        for (auto _ : state)
        {
            f.frame.refreshFlux (previous.frame);
            FFT_Frame::refreshStats (f.frame.mel, f.frame.melChangeStats);
            benchmark::DoNotOptimize (f.frame.binFlux.getReference (1));
            benchmark::DoNotOptimize (f.frame.melChangeStats.powerCentroid);
        }
    }

    void productSizes (benchmark::internal::Benchmark* b)
    {
        b->ArgNames ({ "window", "rate" });

        for (int window : { 1024, 2048 })
            for (int rate : { 44100, 48000 })
                b->Args ({ window, rate });

        b->Unit (benchmark::kMicrosecond);
    }
} // namespace

BENCHMARK (analyseOneFrame)->Apply (productSizes);
BENCHMARK (matchOnsetFrame)->Apply (productSizes);
BENCHMARK (spectrumOnly)->Apply (productSizes);
BENCHMARK (melOnly)->Apply (productSizes);
BENCHMARK (cepstrumOnly)->Apply (productSizes);
BENCHMARK (statisticsOnly)->Apply (productSizes);

BENCHMARK_MAIN();
