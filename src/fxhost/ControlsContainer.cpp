/*
 * Shows either one button per page the host offers or a single page with a button to close it;
 * whether viewed holds a component decides which. A page button asks the host for its page,
 * setControlToView takes that over, and clearUI deletes it and brings the buttons back. resized
 * lays out both states and may change the container's own width, so it can re-enter itself through
 * setSize and has to settle on a stable size.
 */
#include "ControlsContainer.h"

#include "EffectHost.h"
#include "ui/Style.h"

ControlsContainer::ControlsContainer (EffectsHost* host)
    : DynamicControl (host, "Controls")
{
    setName ("Control");
    saturationFactor = 1.06f;
    hueOffset = 0.1f;
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (auto* style = StyleSheet::findFor (*this))
    {
        auto cross = StyleSheet::copyIcon (style->crossIcon, juce::Colours::lightblue);
        loadButton.setImages (cross.get(), nullptr, nullptr, cross.get());
    }

    loadButton.setConnectedEdges (15);
    loadButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (loadButton);
    loadButton.toFront (false);
    loadButton.addListener (this);

    if (cornerComponent != nullptr)
        cornerComponent->setVisible (false);

    const auto raised = (getParentComponent() != nullptr ? getParentComponent()->findColour (raisedColourId)
                                                         : findColour (raisedColourId)).withSaturation (0.2f);
    const auto names = host != nullptr ? host->getListOfControls() : juce::StringArray();

    // A button's place in pageButtons is the index later passed to createCustomControl, so the
    // order of the host's list must be kept.
    for (int i = 0; i < names.size(); ++i)
    {
        auto* b = pageButtons.add (new juce::TextButton (names[i]));
        b->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        b->setWantsKeyboardFocus (false);
        b->addListener (this);
        const auto c = raised.withRotatedHue ((float) i * 0.02f);
        b->setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.8f));
        b->setColour (juce::TextButton::buttonOnColourId, c.withBrightness (1.0f));
        addAndMakeVisible (b);
    }

    getView().addChangeListener (this);
    setSize (120, 150);
}

ControlsContainer::~ControlsContainer()
{
    getView().removeChangeListener (this);
    // The page is deleted while the container is still complete, before its members and base class
    // go.
    viewed.reset();
}

void ControlsContainer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}

juce::String ControlsContainer::getTooltip()
{
    // With no page, or one without tooltips, the cast gives null and the base class answers.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (viewed.get()))
        return client->getTooltip();

    return DynamicControl::getTooltip();
}

void ControlsContainer::buttonClicked (juce::Button* b)
{
    if (b == &loadButton)
    {
        clearUI();
        resized();
        return;
    }

    const int i = pageButtons.indexOf (static_cast<juce::TextButton*> (b));
    auto* host = getEffectsHost();

    if (i < 0 || host == nullptr)
        return;

    if (auto* page = host->createCustomControl (i))
        setControlToView (page);
}

// Takes ownership: the control must be a fresh heap object that nothing else deletes. The page
// shown before is detached and deleted; null leaves it in place.
void ControlsContainer::setControlToView (juce::Component* control)
{
    if (control == nullptr)
        return;

    setComponentID (control->getName());
    setName (control->getName());
    control->setWantsKeyboardFocus (true);
    control->setFocusContainerType (FocusContainerType::focusContainer);

    if (viewed != nullptr)
        removeChildComponent (viewed.get());

    viewed.reset (control);
    addAndMakeVisible (*viewed);
    // viewed is already set, so the resize takes the page branch: a page 200 wide makes the
    // container 225 and is then given 195.
    setSize (control->getWidth() + 25, getHeight());

    for (int id : ColorShiftingComponent::getShiftedColourIds())
        if (isColourSpecified (id))
            viewed->setColour (id, findColour (id));

    // setSize does nothing when the size is unchanged, so the layout is run explicitly.
    resized();
}

void ControlsContainer::clearUI()
{
    if (viewed != nullptr)
    {
        removeChildComponent (viewed.get());
        viewed.reset();
    }

    setName ("Control");
    resized();
    repaint();
}

bool ControlsContainer::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! isDeleteKey (key))
        return false;

    // The first delete key closes the page; only the next one asks for the container's removal.
    if (viewed != nullptr)
        clearUI();
    else
        requestRemoval();

    return true;
}

juce::Rectangle<int> ControlsContainer::pageButtonBounds (int i, int n, int h) noexcept
{
    // Rows of 20 to 25 pixels are stretched to fill the column, and the rest start a new one: with
    // 8 buttons at height 150, r is 20, k is 6 and rowHeight 21, so button 7 sits at x 90, y 41.
    const int r = juce::jlimit (20, 25, h / juce::jmax (1, n));
    const int u = h - 24;
    const int k = juce::jmax (1, u / r);
    const float rowHeight = (float) u / (float) k;
    return { 20 + 70 * (i / k), 20 + (int) ((float) (i % k) * rowHeight), 70, (int) rowHeight };
}

void ControlsContainer::resized()
{
    DynamicControl::resized();
    const int w = getWidth(), h = getHeight();

    if (viewed == nullptr && ! pageButtons.isEmpty())
    {
        loadButton.setBounds (loadButton.getX(), loadButton.getY(), 0, 0);

        for (int i = 0; i < pageButtons.size(); ++i)
        {
            auto* b = pageButtons.getUnchecked (i);
            b->setBounds (pageButtonBounds (i, pageButtons.size(), h));
            b->setVisible (w >= 51);
        }

        // The last button is in the rightmost column. Its right edge depends on count and height,
        // not on the width, so the nested resized finds the same value and stops.
        if (w > 25)
            setSize (pageButtons.getLast()->getRight() + 20, h);
    }
    else if (viewed != nullptr)
    {
        loadButton.setBounds (w - 14, 2, 12, 12);
        viewed->setBounds (20, 20, w - 30, h - 25);

        // The page was just given w - 30, so this holds only if it enforces a wider size itself:
        // at w = 100, a page that insists on 120 makes the container 140.
        if (w >= 51 && w < viewed->getWidth() + 25)
            setSize (viewed->getWidth() + 20, h);

        for (auto* b : pageButtons)
            b->setVisible (false);
    }
}
