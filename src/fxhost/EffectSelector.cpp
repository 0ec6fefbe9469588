/*
 * Draws a slot's effect name beside a pair of arrows and opens the effects menu on a click. Slots
 * come in through setSlot, which moves the change listener along, so a message from the current
 * slot repaints the field. The name is not stored but looked up at each paint.
 */
#include "EffectSelector.h"

#include "EffectsMenu.h"
#include "core/MySharedData.h"
#include "ui/Style.h"

EffectSelector::EffectSelector (PluginReferencer::Ptr s)
{
    setSlot (std::move (s));
}

EffectSelector::~EffectSelector()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

void EffectSelector::setSlot (PluginReferencer::Ptr newSlot)
{
    // The old slot must be left before the pointer is replaced, or it would keep this listener.
    // Null is accepted on either side.
    if (slot != nullptr)
        slot->removeChangeListener (this);

    slot = std::move (newSlot);

    if (slot != nullptr)
        slot->addChangeListener (this);

    repaint();
}

juce::String EffectSelector::nameFor (PluginReferencer* s)
{
    if (s == nullptr)
        return " - ";

    auto* instance = s->getEffect().getPlugin();
    return instance != nullptr && ! s->isRemoving() ? instance->getName() : juce::String ("Effect");
}

void EffectSelector::mouseDown (const juce::MouseEvent&)
{
    if (slot != nullptr)
        EffectsMenu::showFor (*this, *slot);
}

void EffectSelector::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (baseColourId));
    g.fillRect (1, 1, juce::jmax (w, 2) - 2, juce::jmax (h, 2) - 2);

    const auto text = findColour (textColourId);
    g.setColour (text);
    // Leaves a square at the right for the arrows: at 120 by 20 the text spans x 3 to 103 and the
    // arrows' square starts at 100.
    const juce::Rectangle<int> area (3, 2, w - h, h - 4);

    if (slot == nullptr)
    {
        g.setFont (juce::Font (juce::jlimit (0.1f, 10000.0f, (float) h - 3.0f)));
        g.drawText (" - ", area, juce::Justification::centredLeft, false);
    }
    else
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        const auto name = nameFor (slot.get());

        // Real names may be squeezed to half width to fit; the placeholder is not.
        if (name == "Effect")
            g.drawText (name, area, juce::Justification::centredLeft, false);
        else
            g.drawFittedText (name, area, juce::Justification::centredLeft, 1, 0.5f);
    }

    const float s = (float) juce::jmin (w, h), o = (float) (w - juce::jmin (w, h));
    juce::Path arrows;
    arrows.addTriangle (o + 0.5f * s, 0.25f * s, o + 0.7f * s, 0.45f * s, o + 0.3f * s, 0.45f * s);
    arrows.addTriangle (o + 0.5f * s, 0.75f * s, o + 0.7f * s, 0.55f * s, o + 0.3f * s, 0.55f * s);
    g.setColour (isEnabled() ? text : text.withMultipliedAlpha (0.3f));
    g.fillPath (arrows);
}
