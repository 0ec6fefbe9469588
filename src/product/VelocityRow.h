#pragma once

#include "sampler/MidiClip.h"
#include "ui/ColorShiftingComponent.h"

class StepSeqViewer;

//==============================================================================
/**
    The velocity strip under the step grid: one dot per note at the note's start, as high as its
    velocity, with a line to its end.

    Message thread only; walks each row's notes under the row lock.
*/
class VelocityRow : public ColorShiftingComponent
{
public:
    explicit VelocityRow (MidiClip& clipToShow);

    /** Whether a note from start to end with velocity v (0..1) is hit at (px, py) of a w x h strip:
        start / 4 <= px / w <= end / 4 and |0.9 v - (1 - py / h)| < 0.1. Pure. */
    static bool hits (float start, float end, float v, float px, float py, int w, int h) noexcept;

    /** The first note hit at pos, rows from the lowest note up, notes in row order; null when none. */
    BeatSequence::NoteEvent::Ptr findEventAt (juce::Point<float> pos) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override       {}
    void paint (juce::Graphics&) override;

private:
    /** Calls visit (row, event) for the notes of every row, each row under its lock, until visit
        returns false. */
    template <typename Visit>
    void forEachEvent (Visit&& visit) const;

    /** A note's velocity, 0..1. */
    static float velocityOf (const BeatSequence::NoteEvent& event) noexcept;

    MidiClip& clip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityRow)
};
