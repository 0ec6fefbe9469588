#include "dsp/minBlepGenerator.h"
#include "dsp/WaveGenerator.h"
#include "support/RealtimeGuard.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using Blep = MinBlepGenerator::BlepOffset;

namespace
{
    constexpr int tableSize = 161;

    /** A step from +1 to -1 at fractional time t, band-limited by one queued correction. */
    std::vector<float> correctedStep (double t, float cutoffScale, int length = 256)
    {
        MinBlepGenerator gen;
        gen.cutoffScale = cutoffScale;

        std::vector<float> x ((size_t) length);

        for (int j = 0; j < length; ++j)
            x[(size_t) j] = j < t ? 1.0f : -1.0f;

        gen.addBlep ({ (float) -t, 0.0f, 2.0f, 0.0f });
        gen.processBlock (x.data(), length);
        return x;
    }

    /** Time at which the signal first falls through 0, linearly interpolated. */
    double midpointCrossing (const std::vector<float>& x)
    {
        for (size_t j = 1; j < x.size(); ++j)
            if (x[j - 1] > 0.0f && x[j] <= 0.0f)
                return (double) (j - 1) + x[j - 1] / (x[j - 1] - x[j]);

        return -1.0;
    }

    /** A rising saw at f0 cycles per sample, rendered sample by sample as an oscillator would:
        advance the phase, evaluate, and (when correcting) queue each wrap with its sub-sample
        position, processing in blocks of 512. */
    std::vector<float> renderSaw (double cyclesPerSample, int length, bool correct, float cutoffScale)
    {
        WaveGenerator osc;
        osc.setWaveType (WaveGenerator::sawUp);
        osc.blepGenerator.cutoffScale = cutoffScale;

        const float delta = (float) (juce::MathConstants<double>::twoPi * cyclesPerSample);
        const float pi = juce::MathConstants<float>::pi;
        std::vector<float> out ((size_t) length);
        const int blockSize = 512;
        double phase = 0.3;

        for (int start = 0; start < length; start += blockSize)
        {
            const int n = juce::jmin (blockSize, length - start);

            for (int i = 0; i < n; ++i)
            {
                const double previous = phase;
                phase = std::fmod (phase + delta, juce::MathConstants<double>::twoPi);
                const float a = (float) phase;

                // The jump from +1 to -1 sits at pi, (a - pi) / delta samples before this one.
                if (correct && previous < pi && phase >= pi)
                    osc.blepGenerator.addBlep ({ (a - pi) / delta - (float) i, 0.0f, 2.0f, 0.0f });

                out[(size_t) (start + i)] = osc.getValueAt (a);
            }

            if (correct)
                osc.blepGenerator.processBlock (out.data() + start, n);
        }

        return out;
    }
} // namespace

//==============================================================================
TEST (MinBlepGenerator, TablesHave161EntriesFromNearOneToExactlyZero)
{
    MinBlepGenerator gen;

    ASSERT_EQ (minBlepArray.size(), tableSize);
    ASSERT_EQ (minBlepDerivArray.size(), tableSize);

    EXPECT_GT (minBlepArray.getFirst(), 0.99f);
    EXPECT_LE (minBlepArray.getFirst(), 1.0f);
    EXPECT_EQ (minBlepArray.getLast(), 0.0f);

    // The slope residual starts and ends at 0 and its ramp-free part peaks at 1.
    EXPECT_NEAR (minBlepDerivArray.getFirst(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (minBlepDerivArray.getLast(), 0.0f, 1.0e-6f);

    for (int i = 0; i < tableSize; ++i)
    {
        ASSERT_TRUE (std::isfinite (minBlepArray[i])) << i;
        ASSERT_TRUE (std::isfinite (minBlepDerivArray[i])) << i;
    }
}

TEST (MinBlepGenerator, ASecondBuildLeavesTheTablesUnchanged)
{
    MinBlepGenerator first;
    const juce::Array<float> step (minBlepArray), slope (minBlepDerivArray);
    const auto* storage = minBlepArray.begin();

    MinBlepGenerator second;
    MinBlepGenerator::buildBlep();

    EXPECT_EQ (minBlepArray, step);
    EXPECT_EQ (minBlepDerivArray, slope);
    EXPECT_EQ (minBlepArray.begin(), storage);
}

TEST (MinBlepGenerator, QueuedStepsTakeTheCurrentScaleAndAreHandedOverOnce)
{
    MinBlepGenerator gen;
    gen.cutoffScale = 0.25f;
    gen.addBlep ({ -3.5f, 99.0f, 0.7f, 0.1f });
    gen.addBlepArray (juce::Array<Blep> (Blep { -1.0f, 5.0f, 2.0f, 0.0f }));

    const auto steps = gen.getNextBleps();
    ASSERT_EQ (steps.size(), 2);
    EXPECT_EQ (steps[0].offset, -3.5f);
    EXPECT_EQ (steps[0].freqMultiple, 8.0f * 0.25f);
    EXPECT_EQ (steps[0].magnitude, 0.7f);
    EXPECT_EQ (steps[0].derivMagnitude, 0.1f);
    EXPECT_EQ (steps[1].freqMultiple, 5.0f); // an array is queued unchanged
    EXPECT_EQ (gen.getNumPendingBleps(), 0);

    juce::Array<Blep> into;
    into.ensureStorageAllocated (8);
    gen.addBlep ({});
    gen.getNextBleps (into);
    EXPECT_EQ (into.size(), 1);
    EXPECT_EQ (gen.getNumPendingBleps(), 0);
}

TEST (MinBlepGenerator, StepStartsAtItsFractionalPositionAndRetiresAfterTheTable)
{
    MinBlepGenerator gen;
    gen.addBlepArray (juce::Array<Blep> (Blep { -10.5f, 4.0f, 1.0f, 0.0f }));

    std::vector<float> x (64, 0.0f);
    gen.processBlock (x.data(), 64);

    for (int j = 0; j <= 10; ++j)
        EXPECT_EQ (x[(size_t) j], 0.0f) << j;

    // Sample 11 lies half a sample after the step: table position 4 x 0.5 = 2.
    EXPECT_FLOAT_EQ (x[11], minBlepArray[2]);
    EXPECT_FLOAT_EQ (x[12], minBlepArray[6]);
    EXPECT_FLOAT_EQ (x[50], minBlepArray[158]);
    EXPECT_EQ (x[52], 0.0f); // past the end of the table

    EXPECT_EQ (gen.getNumPendingBleps(), 0); // 4 x 53.5 > 161
}

TEST (MinBlepGenerator, EmptyStepAddsNothingAndRetiresAfterItsDuration)
{
    MinBlepGenerator gen;
    gen.addBlepArray (juce::Array<Blep> (Blep { 0.0f, 4.0f, 0.0f, 0.0f }));

    std::vector<float> x (32, 0.25f);
    gen.processBlock (x.data(), 32);
    EXPECT_EQ (gen.getNumPendingBleps(), 1); // 4 x 32 = 128 is still inside the table

    gen.processBlock (x.data(), 32);
    EXPECT_EQ (gen.getNumPendingBleps(), 0);

    for (auto v : x)
        EXPECT_EQ (v, 0.25f);
}

TEST (MinBlepGenerator, KeepsTheEndOfEachBlockForTheNext)
{
    MinBlepGenerator gen;
    float x[] = { 0.0f, 1.0f, 3.0f, 6.0f };
    gen.processBlock (x, 4);
    EXPECT_EQ (gen.getLastSample(), 6.0f);
    EXPECT_EQ (gen.getLastSlope(), 3.0f);

    // A step on the last sample: the end slope is taken one interval earlier.
    gen.addBlepArray (juce::Array<Blep> (Blep { -3.2f, 8.0f, 0.0f, 0.0f }));
    float y[] = { 0.0f, 1.0f, 3.0f, 6.0f };
    gen.processBlock (y, 4);
    EXPECT_EQ (gen.getLastSlope(), 2.0f);

    // One-sample blocks continue from the previous block.
    float z[] = { 8.0f };
    gen.clear();
    gen.processBlock (y, 4);
    gen.processBlock (z, 1);
    EXPECT_EQ (gen.getLastSample(), 8.0f);
    EXPECT_EQ (gen.getLastSlope(), 2.0f);
}

TEST (MinBlepGenerator, ClearEmptiesTheQueueAndTheEndValues)
{
    MinBlepGenerator gen;
    gen.addBlep ({ -1.0f, 0.0f, 1.0f, 0.0f });
    float x[] = { 1.0f, 2.0f, 4.0f };
    gen.processBlock (x, 3);

    gen.clear();
    EXPECT_EQ (gen.getNumPendingBleps(), 0);
    EXPECT_EQ (gen.getLastSample(), 0.0f);
    EXPECT_EQ (gen.getLastSlope(), 0.0f);
}

TEST (MinBlepGenerator, RequestedClearIsTakenByTheNextAudioSideCall)
{
    MinBlepGenerator gen;
    gen.addBlep ({ -1.0f, 0.0f, 1.0f, 0.0f });
    float x[] = { 1.0f, 2.0f, 4.0f };
    gen.processBlock (x, 3);

    gen.requestClear();
    EXPECT_EQ (gen.getNumPendingBleps(), 1) << "nothing happens off the audio side";
    EXPECT_EQ (gen.getLastSample(), 4.0f);

    // The clear comes before the steps this call queues: those belong to the new wave.
    const Blep fresh { -1.0f, 4.0f, 1.0f, 0.0f };
    float y[] = { 0.0f, 0.0f, 0.0f, 0.0f };
    gen.processBlock (y, 4, &fresh, 1);
    EXPECT_EQ (gen.getNumPendingBleps(), 1);
    EXPECT_EQ (y[0], 0.0f) << "the old step added nothing";
    EXPECT_NE (y[1], 0.0f) << "the new one did";

    // Taken once: later calls keep what they queue.
    gen.addBlep ({ -2.0f, 0.0f, 1.0f, 0.0f });
    EXPECT_EQ (gen.getNumPendingBleps(), 2);

    // A clear of its own also drops a request still waiting.
    gen.requestClear();
    gen.clear();
    gen.addBlep ({ -2.0f, 0.0f, 1.0f, 0.0f });
    EXPECT_EQ (gen.getNumPendingBleps(), 1);
}

TEST (MinBlepGenerator, AudioSideNeitherAllocatesNorWaitsWhileAnotherThreadClears)
{
    // Two threads (also a ThreadSanitizer case): a wave type change clears the queue while the
    // owner's audio thread queues, measures, processes and hands over steps. The queue fills and
    // empties many times, which must never resize its storage.
    MinBlepGenerator gen;
    gen.cutoffScale = 0.05f; // long steps: many stay queued at once
    std::atomic<bool> stop { false };

    std::thread interface ([&]
    {
        for (int i = 0; i < 500 && ! stop; ++i)
        {
            gen.clear();
            std::this_thread::yield();
        }
    });

    juce::Array<Blep> handedOver;
    handedOver.ensureStorageAllocated (MinBlepGenerator::maxPendingSteps);
    std::vector<float> x (64, 0.0f);
    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread audio;

        for (int block = 0; block < 2000; ++block)
        {
            for (int k = 0; k < 1 + block % 9; ++k)
                gen.addBlep ({ -(float) (k * 7 % 64) - 0.5f, 0.0f, 1.0f, k % 2 == 0 ? 0.0f : 0.1f });

            gen.rescale_bleps_to_buffer (x.data(), 64);
            gen.processBlock (x.data(), 64);

            if (block % 50 == 49)
                gen.getNextBleps (handedOver);
        }
    }

    stop = true;
    interface.join();

    for (auto v : x)
        ASSERT_TRUE (std::isfinite (v));

    EXPECT_LE (gen.getNumPendingBleps(), MinBlepGenerator::maxPendingSteps);

    if (gktest::RealtimeGuard::isActive())
    {
        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    }
}

//==============================================================================
TEST (MinBlepGenerator, RescaleMeasuresTheJumpAtTheStep)
{
    // A ramp of slope 0.01 that drops by 1 at t = 5.25: each side extrapolated to the step
    // gives exactly the drop.
    std::vector<float> x (16);

    for (int j = 0; j < 16; ++j)
        x[(size_t) j] = 0.01f * (float) j - (j > 5.25 ? 1.0f : 0.0f);

    MinBlepGenerator gen;
    gen.cutoffScale = 0.5f;
    gen.addBlepArray (juce::Array<Blep> (Blep { -5.25f, 1.0f, 7.0f, 3.0f }));
    gen.rescale_bleps_to_buffer (x.data(), 16);

    const auto steps = gen.getNextBleps();
    ASSERT_EQ (steps.size(), 1);
    EXPECT_NEAR (steps[0].magnitude, 1.0f, 1.0e-5f);
    EXPECT_EQ (steps[0].derivMagnitude, 0.0f);
    EXPECT_EQ (steps[0].freqMultiple, 4.0f);
    EXPECT_EQ (steps[0].offset, -6.25f);
}

TEST (MinBlepGenerator, RescaleDropsStepsTheAudioDoesNotShow)
{
    std::vector<float> flat (16, 0.5f);
    MinBlepGenerator gen;
    gen.addBlepArray (juce::Array<Blep> (Blep { -4.5f, 4.0f, 2.0f, 0.0f }));
    gen.rescale_bleps_to_buffer (flat.data(), 16);
    EXPECT_EQ (gen.getNumPendingBleps(), 0);
}

TEST (MinBlepGenerator, RescaleKeepsTheHeightsOfAStepBeyondTheBlock)
{
    std::vector<float> flat (16, 0.5f);
    MinBlepGenerator gen;
    gen.addBlepArray (juce::Array<Blep> (Blep { -15.5f, 4.0f, 2.0f, 0.3f }));
    gen.rescale_bleps_to_buffer (flat.data(), 16);

    auto steps = gen.getNextBleps();
    ASSERT_EQ (steps.size(), 1);
    EXPECT_EQ (steps[0].magnitude, 2.0f);
    EXPECT_EQ (steps[0].derivMagnitude, 0.3f);

    // It stays queued after its block: nothing is added to these samples.
    gen.addBlepArray (steps);
    gen.processBlock (flat.data(), 16);
    for (auto v : flat)
        EXPECT_EQ (v, 0.5f);
    EXPECT_EQ (gen.getNumPendingBleps(), 1);
}

//==============================================================================
TEST (MinBlepGenerator, CorrectedStepIsUntouchedBeforeAndSettlesAfter)
{
    struct Case
    {
        float cutoffScale;
        int minTransition; // samples strictly between the levels; the edge widens as the band narrows
    };

    const double t = 100.3;

    for (const auto c : { Case { 1.0f, 3 }, Case { 0.5f, 6 }, Case { 0.25f, 12 } })
    {
        SCOPED_TRACE (c.cutoffScale);
        const auto x = correctedStep (t, c.cutoffScale);

        // The table spans 161 / (8 x band) samples after the step.
        const int settled = 101 + (int) std::ceil (161.0f / (8.0f * c.cutoffScale));

        for (int j = 0; j <= 100; ++j)
            ASSERT_EQ (x[(size_t) j], 1.0f) << j;

        for (int j = settled; j < 256; ++j)
            ASSERT_EQ (x[(size_t) j], -1.0f) << j;

        // From the step on, the edge moves through the levels instead of jumping (an uncorrected
        // step is at -1 on sample 101 already)...
        int j = 101;

        for (; j < settled && x[(size_t) j] > -1.0f; ++j)
            EXPECT_LT (x[(size_t) j], 1.0f) << j;

        EXPECT_GE (j - 101, c.minTransition);

        // ...and rings only a little around the lower level until the table ends.
        for (; j < settled; ++j)
            EXPECT_LT (std::abs (x[(size_t) j]), 1.1f) << j;
    }
}

TEST (MinBlepGenerator, CorrectedStepFollowsItsSubSamplePosition)
{
    // The midpoint of the smoothed step sits a fixed delay after the ideal step, whatever the
    // fractional position: moving the step by a quarter sample moves the midpoint by as much.
    for (float scale : { 1.0f, 0.5f })
    {
        const double reference = midpointCrossing (correctedStep (100.0, scale)) - 100.0;

        for (double frac : { 0.125, 0.25, 0.5, 0.75, 0.9 })
        {
            const double delay = midpointCrossing (correctedStep (100.0 + frac, scale)) - (100.0 + frac);
            EXPECT_NEAR (delay, reference, 0.05) << "scale " << scale << " fraction " << frac;
        }
    }
}

TEST (MinBlepGenerator, CorrectedSawHasFarLessAliasing)
{
    // A saw whose period is not a whole number of samples: aliases of its upper harmonics fold
    // back between the harmonics. The 161-entry tables hold the aliases of the corrected saw
    // about 40 dB below its harmonics (naive: about 15 dB); narrower bands trade some of that
    // for a smoother step.
    const double f0 = 1.0 / 37.3;
    const int order = 15;
    const int length = 1 << order;
    const double f0Bins = f0 * length;

    auto aliasingDb = [&] (bool correct, float cutoffScale)
    {
        const auto saw = renderSaw (f0, length, correct, cutoffScale);
        const auto power = gktest::powerSpectrum (saw.data(), order);
        return gktest::unwantedToWantedDb (power, [&] (int k) { return gktest::nearHarmonic (k, f0Bins, 6.0); });
    };

    const double naive = aliasingDb (false, 1.0f);
    EXPECT_GT (naive, -20.0);

    struct Bound { float cutoffScale; double maxDb; };

    for (auto b : { Bound { 1.0f, -40.0 }, Bound { 0.5f, -35.0 }, Bound { 0.25f, -30.0 } })
        EXPECT_LT (aliasingDb (true, b.cutoffScale), b.maxDb) << "band " << b.cutoffScale << ", naive " << naive << " dB";
}
