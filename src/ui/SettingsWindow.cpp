/*
 * Frames a content component with a title strip, a close button and a button that moves the window
 * onto the desktop. Size runs both ways: fitToContent sizes the window from the content, and
 * resized sizes the content from the window with the same margins. The constructor lists each
 * window in allWindows(), where deleteWindowsOf and countWindows find it by owner; placeOnDesktop
 * also lists it in activeSettingsWindows, and the destructor takes it off both.
 */
#include "SettingsWindow.h"

#include "Style.h"

juce::Array<SettingsWindow*> activeSettingsWindows;

namespace
{
    /** Every settings window, embedded or on the desktop. Message thread only. */
    juce::Array<SettingsWindow*>& allWindows()
    {
        static juce::Array<SettingsWindow*> windows;
        return windows;
    }
} // namespace

//==============================================================================
SettingsWindow::SettingsWindow (juce::String t, juce::Component* c, juce::AudioProcessor* o)
    : title (std::move (t)), content (c), owner (o)
{
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // The delete is posted so that the button is not destroyed inside its own click callback. The
    // SafePointer turns it into a no-op if the window has gone by then.
    closeButton.onClick = [this] { juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SettingsWindow> (this)]
                                                                    { delete safe.getComponent(); }); };
    addAndMakeVisible (closeButton);

    if (auto* style = StyleSheet::findFor (*this))
        tearOffButton.setImages (StyleSheet::copyIcon (style->windowIcon, juce::Colours::lightgrey).get());
    tearOffButton.onClick = [this] { placeOnDesktop(); };
    addAndMakeVisible (tearOffButton);

    fitToContent();
    setOpaque (false);
    allWindows().add (this);
}

SettingsWindow::~SettingsWindow()
{
    deleting = true;
    allWindows().removeFirstMatchingValue (this);
    activeSettingsWindows.removeFirstMatchingValue (this);

    if (content != nullptr)
    {
        content->removeComponentListener (this);
        content.reset();
    }
}

void SettingsWindow::deleteWindowsOf (const juce::AudioProcessor* o)
{
    if (o == nullptr)
        return;

    // Collected first because each destructor changes allWindows(). A SafePointer goes null if
    // deleting one window takes another with it.
    juce::Array<juce::Component::SafePointer<SettingsWindow>> doomed;

    for (auto* w : allWindows())
        if (w->owner == o)
            doomed.add (w);

    for (auto& w : doomed)
        delete w.getComponent(); // a hosting Screen lets go of it and closes
}

// A null owner counts every window, whereas deleteWindowsOf does nothing for null.
int SettingsWindow::countWindows (const juce::AudioProcessor* o)
{
    int n = 0;

    for (auto* w : allWindows())
        if (o == nullptr || w->owner == o)
            ++n;

    return n;
}

void SettingsWindow::fitToContent()
{
    if (content == nullptr)
        return;

    // Margins are 10 left, right and below, and 30 above: content of 300 x 200 makes a window of
    // 320 x 240. resized and childBoundsChanged use the same sums and must change with them.
    const int w = content->getWidth() + 20;
    const int h = content->getHeight() + 40;

    if (getParentComponent() != nullptr || isOnDesktop())
        centreWithSize (w, h);
    else
        setSize (w, h);
}

void SettingsWindow::placeOnDesktop()
{
    if (isOnDesktop() || getParentComponent() == nullptr)
        return;

    // Read while still attached, because the position on screen depends on the parent.
    const auto screenBounds = getScreenBounds();
    getParentComponent()->removeChildComponent (this);
    setBounds (screenBounds);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);
    activeSettingsWindows.add (this);
    // Called outright because an unchanged size would not trigger it, and the tear-off button has
    // to disappear.
    resized();
}

//==============================================================================
void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    // Only a press in the title strip, y 0 to 29, detaches the window; it does so even if no drag
    // follows.
    if (e.eventComponent != this || e.y > 29)
        return;

    placeOnDesktop();
    dragger.startDraggingComponent (this, e.withNewPosition (e.position.roundToInt()).getEventRelativeTo (this));
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto c = findColour (panelColourId);
    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);

    g.setGradientFill ({ c.withMultipliedBrightness (1.35f), 0.2f * w, 0.2f * h,
                         c.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f), 0.9f * w, 0.9f * h, true });
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), 4.0f, 1.5f);

    g.setColour (findColour (raisedColourId).withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (0.0f, 0.0f, w, 30.0f, 4.0f);
    g.setColour (findColour (accentColourId));
    g.setFont (juce::Font (20.0f));
    g.drawText (title, 0, 0, getWidth(), 30, juce::Justification::centred, true);
}

void SettingsWindow::resized()
{
    const int w = getWidth(), h = getHeight();

    if (content != nullptr)
        content->setBounds (10, 30, w - 20, h - 40);

    // With w = 320 the close button spans 295 to 315 and the tear-off button 273 to 293.
    closeButton.setBounds (w - 25, 5, 20, 20);
    tearOffButton.setBounds (closeButton.getX() - 22, 5, 20, 20);
    tearOffButton.setVisible (! isOnDesktop());
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    // resized also lands here when it sets the content's bounds; the sums then match, which ends
    // the round trip.
    if (child == content.get() && content != nullptr
        && (content->getWidth() + 20 != getWidth() || content->getHeight() + 40 != getHeight()))
        fitToContent();
}

void SettingsWindow::componentVisibilityChanged (juce::Component& c)
{
    // Posted because the content is still inside its own visibility change when this runs.
    if (&c == content.get() && ! c.isVisible() && ! deleting)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SettingsWindow> (this)]
                                         { delete safe.getComponent(); });
}
