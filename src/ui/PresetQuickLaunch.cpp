/*
 * Builds a row of preset slots from the processor's favourites and writes the names back on
 * destruction. Each press goes through pressFor, which picks the action from whether the slot
 * holds a name and where it was hit; that name is all a slot remembers. The row registers its
 * buttons with the processor and each button unregisters itself, so the processor has to outlive
 * the row.
 */
#include "PresetQuickLaunch.h"

#include "Style.h"
#include "StylePainting.h"
#include "core/InternalPlugin.h"

//==============================================================================
PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* p)
    : processor (p)
{
    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    processor->removeListener (this);
}

PresetQuickLaunch::PresetButton::Press PresetQuickLaunch::PresetButton::pressFor (bool filled, int x, int width) noexcept
{
    if (! filled)
        return Press::capture;

    // In a slot 100 wide, x from 76 up clears and 75 still loads. paint uses the same limit to
    // redden the "x", so change both together.
    return x > width - 25 ? Press::clear : Press::load;
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    switch (pressFor (presetName.isNotEmpty(), e.x, getWidth()))
    {
        case Press::capture:
            presetName = processor->getCurrentPresetName();

            if (! processor->presetsScanned)
            {
                // Raised before the two scans, so later captures skip them.
                processor->presetsScanned = true;
                processor->refreshPresetsTree (true);
                processor->refreshPresetsTree (false);
            }
            break;

        case Press::clear:
            presetName.clear();
            break;

        case Press::load:
            processor->loadPreset (presetName);
            break;
    }

    repaint();
}

void PresetQuickLaunch::PresetButton::mouseUp (const juce::MouseEvent&)
{
    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    repainter.triggerAsyncUpdate();
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool filled = presetName.isNotEmpty();
    const bool over = isMouseOver();

    auto body = findColour (raisedColourId);

    if (over)
        body = body.withMultipliedBrightness (1.5f);

    if (filled)
        body = body.withMultipliedBrightness (1.2f);

    g.setColour (body);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), (float) (h / 4));

    const bool current = filled && processor->getCurrentPresetName() == presetName;
    g.setColour (findColour (current ? accentColourId : textColourId));
    // The text ends at w - 29, clear of the mark that starts at w - 23.
    g.drawText (filled ? presetName : juce::String (" - set - "), 10, 4, w - 39, h - 8,
                juce::Justification::centredLeft, true);

    g.setFont (juce::Font (15.0f));
    g.setColour (juce::Colours::lightgrey);

    if (filled && over && getMouseXYRelative().x > w - 25)
        g.setColour (juce::Colours::darkred);

    g.drawText (filled ? "x" : "+", w - 23, (int) ((float) h / 2.0f - 7.5f), 15, 15, juce::Justification::centred, false);

    paintShine (g, this);
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p)
    : processor (p)
{
    const auto favourites = processor->getFavorites();

    for (int i = 0; i < numSlots; ++i)
    {
        auto* button = new PresetButton (processor);
        processor->addListener (button);
        buttons.add (button);
        addAndMakeVisible (button);

        // Slots past the end of the favourites list stay free.
        if (i < favourites.size())
            button->presetName = favourites[i].isNotEmpty() ? favourites[i] : processor->getProgramName (i);
    }
}

// The names live in the buttons, so they are saved before clear() deletes them; deleting a button
// also takes it off the processor's listener list.
PresetQuickLaunch::~PresetQuickLaunch()
{
    for (int i = 0; i < numSlots; ++i)
        processor->setFavorite (i, buttons[i]->presetName);

    buttons.clear();
}

int PresetQuickLaunch::visibleSlotsFor (int w) noexcept
{
    // Widths 399 and 400 both give 4, 650 gives 6, and 1000 or more gives 10.
    return w < 400 ? 4 : juce::jmin (numSlots, w / 100);
}

juce::Rectangle<int> PresetQuickLaunch::slotBounds (int i, int w, int h) noexcept
{
    // A row 408 wide shows 4 slots at a pitch of 100, so slot 2 starts at x = 204. The 8 pixels
    // are the 4 pixel margins at either end.
    const float s = (float) (w - 8) / (float) visibleSlotsFor (w);
    return { (int) ((float) i * s + 4.0f), 4, (int) s, (int) ((float) h - 8.0f) };
}

void PresetQuickLaunch::resized()
{
    const int n = visibleSlotsFor (getWidth());

    for (int i = 0; i < numSlots; ++i)
    {
        buttons[i]->setVisible (i < n);

        if (i < n)
            buttons[i]->setBounds (slotBounds (i, getWidth(), getHeight()));
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (panelColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (raisedColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}
