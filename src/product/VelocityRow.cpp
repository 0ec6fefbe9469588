/*
 * Draws each note's velocity over one bar and finds the note under the mouse. Painting and hit
 * testing both walk the clip through forEachEvent and share one horizontal scale, on which 4 units
 * of note time fill the width. Nothing is cached, so each paint and mouse move reads the rows
 * afresh.
 */
#include "VelocityRow.h"

#include "StepSeqViewer.h"
#include "ui/Style.h"

VelocityRow::VelocityRow (MidiClip& clipToShow)
    : clip (clipToShow)
{
}

template <typename Visit>
void VelocityRow::forEachEvent (Visit&& visit) const
{
    for (int r = 0; r < clip.getNumRows(); ++r)
    {
        auto* row = clip.getRow (r);

        if (row == nullptr)
            continue;

        // Held while visit runs and released before the next row, also on the early return, so
        // this walk holds one row lock at a time.
        const juce::ScopedLock sl (row->getLock());

        for (int e = 0; e < row->getNumEvents(); ++e)
            if (auto event = row->getEvent (e))
                if (! visit (*row, event))
                    return;
    }
}

float VelocityRow::velocityOf (const BeatSequence::NoteEvent& event) noexcept
{
    return (float) event.note.noteOnVelocity.as14BitInt() / 16383.0f;
}

bool VelocityRow::hits (float start, float end, float v, float px, float py, int w, int h) noexcept
{
    // A strip without a size would otherwise divide by zero below.
    if (w <= 0 || h <= 0)
        return false;

    const float x = px / (float) w;
    // With w = 400 and h = 100, a note from 1 to 2 at v = 0.5 is hit for px 100 to 200 and py
    // between 45 and 65.
    return start / 4.0f <= x && x <= end / 4.0f && std::abs (0.9f * v - (1.0f - py / (float) h)) < 0.1f;
}

BeatSequence::NoteEvent::Ptr VelocityRow::findEventAt (juce::Point<float> pos) const
{
    // The counted reference keeps the note alive after its row's lock is released.
    BeatSequence::NoteEvent::Ptr found;

    forEachEvent ([&] (const BeatSequence&, const BeatSequence::NoteEvent::Ptr& event)
    {
        if (hits (event->start, event->end, velocityOf (*event), pos.x, pos.y, getWidth(), getHeight()))
            found = event;

        return found == nullptr;
    });

    return found;
}

void VelocityRow::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (findEventAt (e.position) != nullptr ? juce::MouseCursor::DraggingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
}

void VelocityRow::paint (juce::Graphics& g)
{
    refreshColors();

    const auto panel = findColour (panelColourId);
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (panel, 0.0f, 0.0f, panel.withMultipliedBrightness (0.5f), 0.0f, h, false));
    g.fillAll();

    // Null outside a step grid; every note then takes its row's colour.
    auto* viewer = findParentComponentOfClass<StepSeqViewer>();
    const auto accent = findColour (accentColourId);

    forEachEvent ([&] (const BeatSequence& row, const BeatSequence::NoteEvent::Ptr& event)
    {
        const bool focused = viewer != nullptr && viewer->isFocused (event.get());
        const float x = event->start / 4.0f * w;
        // Full velocity lies 5% below the top and zero 5% above the bottom.
        const float y = (0.95f - 0.9f * velocityOf (*event)) * h;

        g.setColour (focused ? accent : row.getColour());
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
        g.drawLine (x, y, event->end / 4.0f * w, y, 1.0f);
        return true;
    });
}
