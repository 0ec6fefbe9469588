#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OverdriveProcessor;

//==============================================================================
/**
    The Overdrive's oscilloscope: the last 300 scope values of the effect's output drawn as a
    glowing trace into a persistent image that fades, drifts and brightens with the peak, so
    old traces linger. New values overwrite the trace in place, like a sweeping beam.

    Every paint drains the processor's scope queue (its one consumer); a 50 ms timer walks the
    drift and the persistence at random and repaints. Message thread only; the processor must
    outlive it (null: the scope paints only its background).
*/
class AmpOscScope : public ColorShiftingComponent,
                    private juce::Timer
{
public:
    static constexpr int historySize = 300;

    explicit AmpOscScope (OverdriveProcessor* processor);
    ~AmpOscScope() override;

    void paint (juce::Graphics& g) override;

    /** From 50 x 50 on, the trace image is rescaled to the new size; smaller sizes keep it. */
    void resized() override;

    /** The trace through the history, in history units, with the two points that keep at least
        -1.1..1.1 in view. */
    juce::Path buildTracePath() const;

    /** The factor the old trace's alpha is multiplied by at a paint: 0.7 + 0.2 persistence
        - 0.2 peak, the peak limited to 0..2. */
    static float fadeFactor (float persistenceNow, float peak) noexcept;

    const juce::Image& getTraceImage() const noexcept       { return traceImage; }
    const juce::Array<float>& getHistory() const noexcept   { return history; }
    int getWritePosition() const noexcept                   { return writePosition; }
    float getPersistence() const noexcept                   { return persistence; }

    /** One step of the random walk (the timer's work, without the repaint). */
    void walk();

private:
    void timerCallback() override;

    juce::Image traceImage { juce::Image::ARGB, 500, 100, true };
    std::unique_ptr<juce::Graphics> imageGraphics;
    OverdriveProcessor* processor;
    juce::Random random { juce::Time::currentTimeMillis() };
    juce::Point<float> drift;
    float persistence = 0.8f;
    float wander = 0.0f;
    juce::Array<float> history;
    int writePosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpOscScope)
};
