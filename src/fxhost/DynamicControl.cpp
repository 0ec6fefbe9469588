/*
 * Builds, paints and lays out a rounded, colour-shifting panel that stands for a control of an
 * effects chain. Both constructors end in setUp, which registers the panel as its own key listener
 * and as a mouse listener for its children too, so events anywhere on it arrive at keyPressed and
 * mouseDown. A delete key only posts a request, and the owner's callback runs from a later
 * message. Painting picks its text layout from the current size, and resized keeps the corner
 * pieces in step with it.
 */
#include "DynamicControl.h"

#include "EffectHost.h"
#include "core/ScopedMessageManagerLock.h"
#include "params/ParameterReferencer.h"
#include "ui/Style.h"

DynamicControl::DynamicControl (juce::String name)
    : view (new EffectsReferencer())
{
    const ScopedMessageManagerLock mml;
    setName (name);
    setComponentID (name);
    saturationFactor = 1.05f;
    hueOffset = -0.3f;
    setUp (200, 500, 100, 300);
}

DynamicControl::DynamicControl (EffectsHost* host, juce::String name)
    : view (new EffectsReferencer())
{
    const ScopedMessageManagerLock mml;
    view->setEffectsHost (host);

    for (int i = 0; i < 10; ++i)
        view->addParam (new MidiParam ("FXmeta" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));

    setName (name);
    setComponentID (name);
    saturationFactor = 1.01f;
    hueOffset = -0.05f;
    setInterceptsMouseClicks (true, true);
    setUp (200, 600, 120, 400);
}

void DynamicControl::setUp (int minW, int maxW, int minH, int maxH)
{
    // The true extends the listening to nested children, so a press on a child control also
    // reaches mouseDown and focuses the host.
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);
    addKeyListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    constrainer.setSizeLimits (minW, minH, maxW, maxH);
    resizeCorner.setWantsKeyboardFocus (false);
    addAndMakeVisible (resizeCorner);
    // This runs resized() while the base is still being constructed, so a subclass's override is
    // not called and cornerComponent is still null. setSize does not consult the constrainer: the
    // host form starts 100 high although its corner drag stops at 120.
    setSize (400, 100);
}

DynamicControl::~DynamicControl()
{
    removeKeyListener (this);
    removeMouseListener (this);
}

EffectsHost* DynamicControl::getEffectsHost()
{
    return view->getEffectsHost();
}

juce::String DynamicControl::getTooltip()
{
    return "Dynamic Control\n select a control to view";
}

bool DynamicControl::isDeleteKey (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();
    return (key.getKeyCode() == juce::KeyPress::backspaceKey || key.getKeyCode() == juce::KeyPress::deleteKey)
        && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
}

void DynamicControl::requestRemoval()
{
    // The control may be deleted before the message runs, so only a weak reference travels with
    // it. If a repeating key queues two requests and the owner deletes the control on the first,
    // the second finds null and does nothing.
    juce::WeakReference<DynamicControl> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* control = self.get())
            if (control->onRemoveRequest)
                control->onRemoveRequest (*control);
    });
}

bool DynamicControl::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (isDeleteKey (key))
        requestRemoval();

    // The key is passed on even when it was a delete key, so further key handlers still run on
    // this control; that is why removal has to wait for a later message.
    return false;
}

void DynamicControl::mouseDown (const juce::MouseEvent&)
{
    if (auto* host = getEffectsHost())
        host->focus();
}

void DynamicControl::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const float hue = (float) (w + h) / 15000.0f;
    auto body = findColour (panelColourId), outline = findColour (oppositeColourId);
    auto outlineEnd = outline.withRotatedHue (hue);
    const auto bodyEnd = body.withRotatedHue (hue);

    if (isMouseOver (true))
    {
        body = body.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
    }

    if (isOnDesktop())
    {
        body = body.withMultipliedBrightness (1.5f);
        outline = outline.withMultipliedBrightness (1.5f);
        outlineEnd = outlineEnd.withMultipliedBrightness (1.5f);
    }

    g.setGradientFill (juce::ColourGradient (body, 0.0f, 0.0f, bodyEnd, (float) w, (float) h, false));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setGradientFill (juce::ColourGradient (outline, 0.0f, 0.0f, outlineEnd, (float) w, (float) h, false));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f, 1.0f);

    g.setColour (findColour (titleTextColourId));
    const auto alongLeftEdge = [&] (const juce::String& text)
    {
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise about (10, h - 10) stands the text box up along the left
        // edge, reading upwards. With h = 100 it covers about x 0 to 20 and y 18 to 98, just below
        // the corner button, which ends at y 18.
        g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, (float) h - 10.0f));
        g.drawText (text, 2, h - 20, h - 20, 20, juce::Justification::centred, true);
    };

    if (w > 20)
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText (getName(), 20, 4, 100, 15, juce::Justification::centredLeft, false);
        g.setFont (juce::Font (12.0f));

        if (auto* host = getEffectsHost())
            alongLeftEdge (host->displayName);
    }
    else
    {
        g.setFont (juce::Font (12.0f));
        const auto text = getName().isNotEmpty() ? getName() : view->name;

        if (h <= 20)
            g.drawText (text, 0, 0, w, 20, juce::Justification::centred, true);
        else
            alongLeftEdge (text);
    }
}

void DynamicControl::resized()
{
    const int w = getWidth(), h = getHeight();
    resizeCorner.setBounds (w - 12, h - 12, 12, 12);
    // Below 50 in either direction the corner is hidden, so it does not cover a small panel.
    resizeCorner.setVisible (w >= 50 && h >= 50);

    if (cornerComponent != nullptr)
        cornerComponent->setBounds (2, 2, 16, 16);

    repaint();
}
