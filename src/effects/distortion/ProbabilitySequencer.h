#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

//==============================================================================
/**
    A bar of sixteen steps, each holding the chance (0..1) that the step fires. Beat-synced
    effects ask rollStep once per new sixteenth note; a step fires when its chance exceeds one
    fresh uniform draw (one draw per call, whether it fires or not).

    The scene holds one double property per step, "prob0" .. "prob15".

    Threads: rollStep and resetCurrentStep belong to the audio thread, the only user of the
    generator. The chances are written by the editor (message thread) or by a scene load (the
    load/save worker, while blocks are suspended) and read anywhere; each chance and the current
    step is one atomic value, so a reader sees the old or the new one, never a torn one.
*/
class ProbabilitySequencer
{
public:
    static constexpr int numSteps = 16;

    /** All chances 0, no current step, the generator seeded from the wall clock's millisecond
        part (0..999). */
    ProbabilitySequencer();

    /** Reseeds the generator, for reproducible runs in tests. Only while no block runs. */
    void setRandomSeed (juce::int64 seed)      { random.setSeed (seed); }

    //==============================================================================
    /** Writes "prob0" .. "prob15" into tree. */
    void saveScene (juce::ValueTree tree) const;

    /** Reads "prob0" .. "prob15" from tree; an absent property gives 0, values outside 0..1 (or
        not numbers) are brought into 0..1. */
    void loadScene (juce::ValueTree tree);

    //==============================================================================
    /** The step decision for the owner's step number: index = step modulo 16 (a negative index
        has chance 0), one draw r in [0, 1); fires when chance > r, which makes the step current.
        Audio thread. */
    bool rollStep (int step);

    /** The chance of step i (0 outside 0..15). Any thread. */
    float getProbability (int step) const noexcept;

    /** Sets the chance of step i, limited to 0..1; other indices are ignored. Any thread. */
    void setProbability (int step, float chance) noexcept;

    /** The last step that fired, or -1. Any thread. */
    int getCurrentStep() const noexcept        { return currentStep.load (std::memory_order_relaxed); }

    /** Forgets the current step (an owner does when its glitch ends). Audio thread. */
    void resetCurrentStep() noexcept           { currentStep.store (-1, std::memory_order_relaxed); }

    /** The name of step i's scene property. */
    static juce::Identifier propertyFor (int step);

private:
    std::array<std::atomic<float>, numSteps> probabilities;
    juce::Random random;                // audio thread
    std::atomic<int> currentStep { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProbabilitySequencer)
};
