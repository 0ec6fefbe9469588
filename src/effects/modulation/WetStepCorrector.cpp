/*
 * Moves an LFO's queued steps into a stereo wet signal as band-limited corrections, sharing one
 * step list between two per-channel correctors.
 */
#include "effects/modulation/WetStepCorrector.h"

#include <cmath>

WetStepCorrector::WetStepCorrector()
{
    steps.ensureStorageAllocated (MinBlepGenerator::maxPendingSteps);
}

void WetStepCorrector::process (WaveGenProcessor& lfo, juce::AudioBuffer<float>& wet, int n, double widthFactor,
                                double sampleRate) noexcept
{
    if (n <= 0 || ! (sampleRate > 0.0) || wet.getNumChannels() < 2)
        return;

    const auto& generator = lfo.waveGen;
    const double f = (double) generator.currentAngleDelta * generator.sampleRate / juce::MathConstants<double>::twoPi;
    // An LFO at 2 Hz with factor 1 at 48 kHz gives 0.00008, which is raised to 0.001.
    const auto width = (float) juce::jlimit (0.001, 1.0, widthFactor * (2.0 * f / sampleRate));

    lfo.waveGen.blepGenerator.getNextBleps (steps);

    // Moves each step to a whole sample: -3.4 becomes -4, and so does -3.
    for (auto& step : steps)
        step.offset = -std::floor (1.0f - step.offset);

    for (int c = 0; c < 2; ++c)
    {
        correctors[c].cutoffScale = width;
        correctors[c].addBleps (steps.getRawDataPointer(), steps.size());
        // Scaling reads the uncorrected jumps, so it must precede processBlock.
        correctors[c].rescale_bleps_to_buffer (wet.getReadPointer (c), n);
        correctors[c].processBlock (wet.getWritePointer (c), n);
    }
}

void WetStepCorrector::requestClear() noexcept
{
    for (auto& c : correctors)
        c.requestClear();
}
