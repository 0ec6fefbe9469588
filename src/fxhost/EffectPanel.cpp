/*
 * Shows one effect slot as a panel with a selector, an enable switch, two icon buttons, an XY pad
 * and parameter sliders, arranged according to the panel's size and proportions. The panel shares
 * ownership of its slot and listens to it: a change message leads to refreshUI, which updates the
 * controls and lays them out again. setSlot moves the panel and its controls to another slot.
 * Dropping a known effect on the panel asks the slot to load it. Sliders are created by the list
 * layout when first needed and then kept, so the other layouts only place or hide them.
 */
#include "EffectPanel.h"
#include "browser/PresetBrowserLayout.h"
#include "core/InternalPlugin.h"

#include "PluginWindow.h"
#include "core/MySharedData.h"
#include "ui/AP_Layout.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

namespace
{
    void setUpIconButton (juce::Component& owner, juce::DrawableButton& b, juce::DrawablePath StyleSheet::*icon)
    {
        if (auto* style = StyleSheet::findFor (owner))
        {
            // A white copy is made, so the shared style icon keeps its colour, and the button
            // copies it again, so image may go at the end of this block. Passing it as the
            // disabled image too stops the button from fading the icon when disabled.
            auto image = StyleSheet::copyIcon (style->*icon, juce::Colours::white);
            b.setImages (image.get(), nullptr, nullptr, image.get());
        }

        b.setColour (raisedColourId, juce::Colours::transparentBlack);
    }
} // namespace

// The slot must not be null, as it is dereferenced during construction. After the move s is empty,
// so everything that follows reads the member instead.
EffectPanel::EffectPanel (PluginReferencer::Ptr s)
    : slot (std::move (s)),
      selector (slot),
      enableButton (&slot->getEffect().getEnabledParam()),
      pad (slotParam (0), slotParam (1))
{
    setName ("Effects");
    addAndMakeVisible (selector);
    addAndMakeVisible (enableButton);
    addAndMakeVisible (pad);
    addAndMakeVisible (viewButton);
    viewButton.setButtonText ("viewPlugin");
    viewButton.setTooltip ("View plugin controls and UI");
    setUpIconButton (*this, viewButton, &StyleSheet::windowIcon);
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setAlwaysOnTop (true);
    viewButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (browseButton);
    browseButton.setTooltip ("browse presets");
    setUpIconButton (*this, browseButton, &StyleSheet::searchIcon);
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    viewButton.addListener (this);
    browseButton.addListener (this);
    slot->addChangeListener (this);
    setRepaintsOnMouseActivity (true);
    addMouseListener (this, true);
    // Runs the list layout at once, which creates the first three sliders; refreshUI then sets
    // their labels.
    setSize (50, 200);
    refreshUI();
}

EffectPanel::~EffectPanel()
{
    removeMouseListener (this);
    // The slot can outlive the panel through other references, so it must not go on calling a
    // deleted listener.
    slot->removeChangeListener (this);
}

// Gives null when the slot has fewer parameters, so the pad and sliders may be built without one.
// The index must not be negative.
MidiParam* EffectPanel::slotParam (int index) const
{
    return index < slot->params.size() ? slot->params.getUnchecked (index) : nullptr;
}

void EffectPanel::setSlot (PluginReferencer::Ptr newSlot)
{
    if (newSlot == nullptr)
        return;

    // Removed here and added again below even for the same slot, which leaves exactly one
    // registration and turns that call into a plain refresh.
    slot->removeChangeListener (this);

    if (newSlot != slot)
    {
        slot = std::move (newSlot);

        // Every control moves with the panel, so none keeps operating the old chain.
        selector.setSlot (slot);
        enableButton.setMidiParam (&slot->getEffect().getEnabledParam());
        pad.setParams (slotParam (0), slotParam (1));

        for (int i = 0; i < sliders.size(); ++i)
            if (auto* p = slotParam (i))
                sliders.getUnchecked (i)->setMidiParam (p);
    }

    slot->addChangeListener (this);
    refreshUI();
}

void EffectPanel::refreshUI()
{
    auto& strip = slot->getEffect();
    // A slot whose effect is being removed already counts as empty, so the buttons are disabled
    // before the effect itself has gone.
    const bool loaded = strip.getPlugin() != nullptr && ! slot->isRemoving();

    for (auto* s : sliders)
    {
        s->linkOwner = &strip;

        if (! loaded)
        {
            s->setName ("-");
            s->showLabels();
        }
    }

    enableButton.setEnabled (loaded);
    viewButton.setEnabled (loaded);
    browseButton.setEnabled (loaded);
    resized();
    repaint();
}

void EffectPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == slot.get())
        refreshUI();
}

void EffectPanel::buttonClicked (juce::Button* b)
{
    // Looked up at each click rather than remembered, because the slot's effect can be replaced or
    // removed between clicks.
    auto* instance = slot->getEffect().getPlugin();

    if (instance == nullptr)
        return;

    if (b == &viewButton)
        PluginWindow::getWindowFor (instance);
    else if (b == &browseButton)
    {
        if (auto* native = dynamic_cast<InternalPlugin*> (instance))
            PresetBrowserLayout::open (native);
        else
            DisplayWindow::deliver ("Presets can be browsed for built-in effects only");
    }
}

//==============================================================================
EffectPanel::Shape EffectPanel::shapeFor (int w, int h) noexcept
{
    // Tested first, which also keeps a height of zero out of the division below.
    if (h < 100)
        return Shape::compact;

    const float a = (float) w / (float) h;

    if (a < 0.5f || a > 1.5f)
        return Shape::list;

    if (a > 0.5f && a < 1.5f)
        return Shape::xy;

    // Reached only at exactly 0.5 or 1.5, such as 100 x 200 or 300 x 200, where the controls stay
    // as the previous layout left them. For comparison, 50 x 200 gives a list and 200 x 200 the XY
    // layout.
    return Shape::kept;
}

void EffectPanel::resized()
{
    const int w = getWidth(), h = getHeight();

    switch (shapeFor (w, h))
    {
        case Shape::compact:
            selector.setBounds (2, 0, w - 4, 15);
            enableButton.setVisible (false);
            browseButton.setVisible (false);
            viewButton.setVisible (false);

            if (! sliders.isEmpty())
                sliders[0]->setBounds (0, selector.getBottom(), w, w);

            pad.setVisible (false);
            break;

        case Shape::list:   layOutList(); break;
        case Shape::xy:     layOutXY(); break;
        case Shape::kept:   break;
    }
}

void EffectPanel::layOutList()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds (2, 4, w - 4, 15);
    const int y = (int) (selector.getBottom() + 2);
    const float c = (float) (w - 8) / 3.0f;
    const int bh = selector.getWidth() / 4;
    enableButton.setBounds (4, y, (int) c, bh);
    browseButton.setBounds ((int) (c + 4), y, (int) c, bh);
    viewButton.setBounds ((int) (2 * c + 4), y, (int) c, bh);

    for (juce::Component* b : { (juce::Component*) &enableButton, (juce::Component*) &browseButton, (juce::Component*) &viewButton })
        b->setVisible (true);

    const float top = (float) enableButton.getBottom() + 4.0f;
    const float l = (float) (3 * w) * 0.25f;
    // The pitch only decides how many rows fit; rh then stretches them over the space left. At 50
    // x 200 the buttons end at 32, top is 36, l is 37.5 and the pitch 41.5, so 160 / 41.5 gives 3
    // rows, each about 50.7 high.
    const float pitch = l < 20.0f ? 24.0f : juce::jmin (l, 45.0f) + 4.0f;
    const int rows = juce::jlimit (0, 4, (int) (((float) h - top - 4.0f) / pitch));
    // No row may fit: at 300 x 100 the buttons are 74 high and top is 99, which gives 0 rows, so
    // the division has to be guarded.
    const float rh = rows > 0 ? ((float) h - top - 4.0f * (float) rows) / (float) rows : 0.0f;

    for (int i = 0; i < rows; ++i)
    {
        // Sliders are added in index order, so slider i belongs to parameter i, which setSlot
        // relies on when it rebinds them.
        if (i >= sliders.size())
        {
            auto* s = sliders.add (new ZS_Slider (slotParam (i)));
            addAndMakeVisible (s);
            // Set here as well because refreshUI goes through the sliders before it calls resized,
            // and would miss one created by that call.
            s->linkOwner = &slot->getEffect();
        }

        auto* s = sliders.getUnchecked (i);
        s->setBounds (8, (int) ((float) i * (rh + 4.0f) + top), (int) (w - 16), (int) rh);
        s->setVisible (true);
    }

    // Surplus sliders are hidden, not deleted, so they are ready when the panel grows again.
    for (int i = rows; i < sliders.size(); ++i)
        sliders.getUnchecked (i)->setVisible (false);

    pad.setVisible (false);
}

void EffectPanel::layOutXY()
{
    const int w = getWidth(), h = getHeight();
    enableButton.setBounds (0, 0, 17, 17);
    enableButton.setVisible (true);
    selector.setBounds (21, 0, w / 2, 17);
    viewButton.setBounds (w - 17, 0, 17, 17);
    viewButton.setVisible (true);
    browseButton.setBounds (w - 34, 0, 17, 17);
    browseButton.setVisible (true);

    for (auto* s : sliders)
        s->setVisible (false);

    // Leaves room for slider 1 on the left and slider 0 below, the same two parameters the pad was
    // given. At 200 x 200 the pad ends at y 181 and the lower slider starts at 185.
    pad.setBounds (19, 22, w - 23, h - 41);
    pad.setVisible (true);

    if (sliders.size() > 0)
    {
        sliders[0]->setBounds (19, h - 15, w - 23, 15);
        sliders[0]->setVisible (true);
    }

    if (sliders.size() > 1)
    {
        sliders[1]->setBounds (0, 22, 15, h - 41);
        sliders[1]->setVisible (true);
    }
}

void EffectPanel::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const auto shape = shapeFor (w, h);

    if (shape == Shape::list && h > 100)
    {
        auto base = findColour (panelColourId);
        auto* instance = slot->getEffect().getPlugin();

        // An empty slot is drawn at half brightness and a loaded but disabled one at three
        // quarters, so the two can be told apart.
        if (instance == nullptr)
            base = base.withMultipliedBrightness (0.5f);
        else if (slot->getEffect().getEnabledParam().getValue() == 0.0f)
            base = base.withMultipliedBrightness (0.75f);

        g.setColour (base);
        g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);
        g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.35f), 0.2f * (float) w, 0.2f * (float) h,
                                                 base.withMultipliedBrightness (0.75f).withRotatedHue ((float) w / 15000.0f),
                                                 0.9f * (float) w, 0.9f * (float) h, true));
        g.drawRoundedRectangle (1.5f, 1.5f, (float) w - 3.0f, (float) h - 3.0f, 4.0f, 1.5f);
        g.drawRoundedRectangle (0.75f, 0.75f, (float) w - 1.5f, (float) h - 1.5f, 4.0f, 1.5f);
    }

    // The flag is set by the drag callbacks below and drawn last, so the highlight lies over the
    // panel's background in every shape.
    if ((bool) getProperties().getWithDefault ("dragActive", false))
    {
        g.setColour (findColour (accentColourId));
        g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 6.0f, 2.0f);
    }
}

//==============================================================================
bool EffectPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return shared->knownPlugins.getTypeForIdentifierString (details.description.toString()) != nullptr;
}

void EffectPanel::itemDragEnter (const SourceDetails&)
{
    getProperties().set ("dragActive", true);
    repaint();
}

void EffectPanel::itemDragExit (const SourceDetails&)
{
    getProperties().set ("dragActive", false);
    repaint();
}

void EffectPanel::itemDropped (const SourceDetails& details)
{
    // Looked up again at the drop, since the list may have changed during the drag; an effect no
    // longer known leaves the slot as it is.
    if (auto description = shared->knownPlugins.getTypeForIdentifierString (details.description.toString()))
        slot->loadPlugin (*description, false);

    // A drop does not bring an itemDragExit call, so without this the highlight would stay on.
    getProperties().set ("dragActive", false);
    repaint();
}
