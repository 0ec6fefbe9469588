/*
 * Keeps one lane's boxes in step with its pattern row and paints the sixteen cells behind them.
 * Boxes are matched to notes by event pointer, so a refresh reuses those that still fit, drops
 * stale ones and adds missing ones. It is cheap enough to be called on every timer tick and drag
 * step.
 */
#include "StepSeqRow.h"

#include "ui/Style.h"

StepSeqRow::StepSeqRow (BeatSequence* rowToShow)
    : row (rowToShow)
{
    setName ("noteRow");
    setWantsKeyboardFocus (true);
}

juce::Colour StepSeqRow::laneColourFor (juce::Colour panel, int note) noexcept
{
    // The second modulo keeps negative notes in 0..11: -1 gives 11, a white key.
    const int k = ((note % 12) + 12) % 12;
    const bool black = k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
    return panel.withMultipliedLightness (black ? 0.9f : 1.1f);
}

float StepSeqRow::cellBrightness (int i) noexcept
{
    return (1.0f - (float) (i % 4) / 4.0f) * 0.2f + 0.6f;
}

StepBox* StepSeqRow::findBox (const BeatSequence::NoteEvent* event) const noexcept
{
    for (auto* box : boxes)
        if (box->getEvent() == event)
            return box;

    return nullptr;
}

void StepSeqRow::removeBoxesOf (const BeatSequence::NoteEvent* event)
{
    // Runs backwards so that a removal shifts no index still to be visited. Unlike refreshRow(),
    // it also deletes a hovered or pressed box.
    for (int i = boxes.size(); --i >= 0;)
        if (boxes.getUnchecked (i)->getEvent() == event)
            boxes.remove (i);
}

void StepSeqRow::refreshRow()
{
    if (row == nullptr)
        return;

    // Held over both passes so that they see the same notes. StepBox::resized() takes it again,
    // which a juce::CriticalSection allows on one thread.
    const juce::ScopedLock sl (row->getLock());

    for (int i = boxes.size(); --i >= 0;)
    {
        auto* box = boxes.getUnchecked (i);

        if (box->isHoveredOrHeld())
            continue;

        auto* event = box->getEvent();

        if (event == nullptr || row->indexOf (event) < 0 || event->note.initialNote != noteNumber)
            boxes.remove (i);
    }

    for (int e = 0; e < row->getNumEvents(); ++e)
    {
        auto event = row->getEvent (e);

        if (event == nullptr || ! showsEvent (event->start, event->end))
            continue;

        auto* box = findBox (event.get());

        if (box == nullptr)
        {
            box = boxes.add (new StepBox (event));
            addAndMakeVisible (box);
        }

        // Kept boxes are placed too, because a note's start or end can change without the lane
        // being resized.
        box->resized();
    }
}

void StepSeqRow::paint (juce::Graphics& g)
{
    refreshColors();

    const auto base = laneColourFor (findColour (panelColourId), noteNumber);
    g.fillAll (base);

    const float w = (float) getWidth();

    for (int i = 0; i < 16; ++i)
    {
        g.setColour (base.withMultipliedBrightness (cellBrightness (i)));
        g.fillRect (juce::Rectangle<float> ((float) i * w / 16.0f, 0.0f, w / 16.0f, (float) getHeight()));
    }
}
