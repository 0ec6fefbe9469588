/*
 * Keeps the sixteen chances as separate atomics, so the editor, a scene load and the audio thread
 * share them without a lock. Values enter through setProbability, which limits them, so rollStep
 * can compare a chance with its draw directly.
 */
#include "effects/distortion/ProbabilitySequencer.h"

#include <cmath>

ProbabilitySequencer::ProbabilitySequencer()
    : random ((juce::int64) juce::Time::getCurrentTime().getMilliseconds())
{
    for (auto& p : probabilities)
        p.store (0.0f, std::memory_order_relaxed);
}

juce::Identifier ProbabilitySequencer::propertyFor (int step)
{
    return juce::Identifier ("prob" + juce::String (step));
}

void ProbabilitySequencer::saveScene (juce::ValueTree tree) const
{
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (propertyFor (i), (double) getProbability (i), nullptr);
}

void ProbabilitySequencer::loadScene (juce::ValueTree tree)
{
    for (int i = 0; i < numSteps; ++i)
    {
        const double value = tree.getProperty (propertyFor (i), 0);
        // An infinity becomes 0 here; setProbability alone would limit a positive one to 1.
        setProbability (i, std::isfinite (value) ? (float) value : 0.0f);
    }
}

bool ProbabilitySequencer::rollStep (int step)
{
    const int index = step % numSteps;
    const float p = getProbability (index);
    const float r = random.nextFloat();

    // The strict comparison matters at the ends: chance 0 cannot fire even on a draw of 0, and
    // chance 1 fires on every draw.
    if (p > r)
    {
        currentStep.store (index, std::memory_order_relaxed);
        return true;
    }

    return false;
}

float ProbabilitySequencer::getProbability (int step) const noexcept
{
    return juce::isPositiveAndBelow (step, numSteps) ? probabilities[(size_t) step].load (std::memory_order_relaxed) : 0.0f;
}

void ProbabilitySequencer::setProbability (int step, float chance) noexcept
{
    if (juce::isPositiveAndBelow (step, numSteps))
        probabilities[(size_t) step].store (std::isnan (chance) ? 0.0f : juce::jlimit (0.0f, 1.0f, chance), std::memory_order_relaxed);
}
