/*
 * Places and paints one note in its lane, reading the note's fields under the row's lock. Mouse
 * events store the pointer's x and presence, paint turns them into a colour and then posts
 * updateCursor(). The cursor set there is more than decoration, as the grid reads it on a press to
 * choose between moving and resizing. Without a lane and row around it the box has no note data to
 * show.
 */
#include "StepBox.h"

#include "StepSeqRow.h"
#include "StepSeqViewer.h"
#include "ui/Style.h"

StepBox::StepBox (BeatSequence::NoteEvent::Ptr eventToShow)
    : event (std::move (eventToShow))
{
    setName ("StepBox");
    setRepaintsOnMouseActivity (true);
}

juce::MouseCursor::StandardCursorType StepBox::cursorFor (int x, int w) noexcept
{
    // The left edge is tested first, so it wins in narrow boxes: at w = 8, x 0 to 4 resizes the
    // start, 5 to 7 the end, and no hand is left.
    if (x < 5)
        return juce::MouseCursor::LeftEdgeResizeCursor;

    if (x > w - 5)
        return juce::MouseCursor::RightEdgeResizeCursor;

    return juce::MouseCursor::DraggingHandCursor;
}

juce::Colour StepBox::colourFor (juce::Colour c, float v, bool focused, bool hovered, bool held,
                                 juce::Colour accent) noexcept
{
    if (focused)
        c = accent.withMultipliedBrightness (0.7f);

    if (hovered)
        c = c.withMultipliedBrightness (1.3f);

    // Velocity 0 still leaves saturation 0.3 and brightness x 0.8, so quiet notes stay visible;
    // velocity 1 gives 1.0 and x 1.2.
    c = c.withSaturation (0.7f * v + 0.3f).withMultipliedBrightness (0.4f * v + 0.8f);

    // Must follow the velocity step, which sets the saturation outright and would undo this cut.
    if (held)
        c = c.withAlpha ((juce::uint8) 0x80).withMultipliedSaturation (0.33f);

    return c;
}

StepSeqViewer* StepBox::findViewer() const
{
    return findParentComponentOfClass<StepSeqViewer>();
}

void StepBox::resized()
{
    auto* parent = getParentComponent();

    if (parent == nullptr || event == nullptr)
        return;

    float start = 0.0f, end = 0.0f;

    if (auto* lane = dynamic_cast<StepSeqRow*> (parent); lane != nullptr && lane->getRow() != nullptr)
    {
        const juce::ScopedLock sl (lane->getRow()->getLock());
        start = event->start;
        end = event->end;
    }

    const auto w = (float) parent->getWidth();
    // The bar is 4 units long: in a lane 400 wide, a note from 1.0 to 1.25 gives x = 100 and width
    // 25.
    const float a = start * w / 4.0f;
    const float b = end * w / 4.0f;
    // A changed size makes setBounds() call resized() again; that pass finds the same bounds and
    // ends there.
    setBounds ((int) a, 0, juce::jmax (0, (int) (b - a)), parent->getHeight());
}

void StepBox::paint (juce::Graphics& g)
{
    if (event == nullptr || getWidth() < 4 || getHeight() < 4)
        return;

    refreshColors();

    juce::Colour colour;
    int velocity = 0;

    if (auto* lane = dynamic_cast<StepSeqRow*> (getParentComponent()); lane != nullptr && lane->getRow() != nullptr)
    {
        // Copied out so that the lock is released before the drawing starts.
        const juce::ScopedLock sl (lane->getRow()->getLock());
        colour = event->colour;
        velocity = event->note.noteOnVelocity.as14BitInt();
    }

    auto* viewer = findViewer();
    const bool focused = viewer != nullptr && viewer->isFocused (event.get());
    const bool held = juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers().isAnyMouseButtonDown()
                      && isHoveredOrHeld();

    g.setColour (colourFor (colour, (float) velocity / 16383.0f, focused, hovered, held,
                            findColour (accentColourId)));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 2.0f);

    // The cursor follows the pointer after the paint; a box deleted or left meanwhile is skipped.
    if (hovered)
    {
        juce::WeakReference<StepBox> weak (this);
        juce::MessageManager::callAsync ([weak]
        {
            if (auto* box = weak.get())
                box->updateCursor();
        });
    }
}

void StepBox::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    hoverX = juce::roundToInt (e.getEventRelativeTo (this).position.x);
    ColorShiftingComponent::mouseEnter (e);
}

void StepBox::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    ColorShiftingComponent::mouseExit (e);
}

bool StepBox::isHoveredOrHeld() const
{
    // refreshRow() spares a box while this is true, so a dragged box survives its note's move to
    // another row.
    return hovered || pressed || isMouseButtonDown();
}

void StepBox::mouseMove (const juce::MouseEvent& e)
{
    hoverX = juce::roundToInt (e.getEventRelativeTo (this).position.x);
}

void StepBox::updateCursor()
{
    if (hovered)
        setMouseCursor (cursorFor (hoverX, getWidth()));
}
