/*
 * Shows and edits one MidiParam as a toggle or momentary button. A press first offers itself to
 * the parameter's menu, otherwise it opens a gesture and writes a value, and the release closes
 * that gesture. The button keeps no on/off state of its own: the attachment only asks for a
 * repaint, and paint reads the value from the parameter. Change messages go to refreshUI, which
 * updates the colours and the glow.
 */
#include "ZS_Button.h"

#include "Style.h"
#include "StylePainting.h"
#include "params/ParameterReferencer.h"

namespace
{
    constexpr int toggleMode = 1;
    constexpr int momentaryMode = 2;
} // namespace

//==============================================================================
ZS_Button::ZS_Button (MidiParam* p)
    : midiParam (p)
{
    jassert (p != nullptr);
    setName (midiParam->getName (10));

    if (auto* pvo = midiParam->param.get())
    {
        const auto c = pvo->colour;
        // The pressed colour is the parameter's at half its alpha, for example 100 for 200.
        setColour (juce::TextButton::buttonOnColourId, c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (c.getAlpha() * 0.5f))));
        setColour (juce::TextButton::buttonColourId, c);
        setColour (raisedColourId, c);
    }

    attach();
    setRepaintsOnMouseActivity (true);
    midiParam->addChangeListener (this);
    refreshUI();
}

ZS_Button::~ZS_Button()
{
    // The component holds a plain pointer to the glow, which is a member here and is destroyed
    // before the base class, so it is detached first.
    setComponentEffect (nullptr);

    if (midiParam != nullptr && midiParam != privateParam.get())
        midiParam->removeChangeListener (this);

    attachment.reset();
}

void ZS_Button::attach()
{
    // Assigning a new attachment destroys the previous one, which ends the link to the former
    // parameter. The callback ignores its value because paint reads the parameter itself.
    attachment = std::make_unique<juce::ParameterAttachment> (*midiParam, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();
}

void ZS_Button::setMidiParam (MidiParam* p)
{
    if (p == nullptr)
        return;

    // The listener has to leave the old parameter before the pointer changes, or that parameter
    // would go on calling this button.
    if (midiParam != nullptr)
        midiParam->removeChangeListener (this);

    midiParam = p;
    setName (midiParam->getName (10));
    midiParam->addChangeListener (this);

    // Any mode but momentary is set to toggle, the same split that isMomentary makes.
    if (midiParam->getTriggerMode() != momentaryMode)
        midiParam->setTriggerMode (toggleMode);

    if (midiParam->param != nullptr)
        setColour (raisedColourId, midiParam->param->colour);

    attach();
    repaint();
}

MidiParam* ZS_Button::getMidiParam()
{
    if (midiParam == nullptr)
    {
        // With no parameter set, the button creates one that it owns and keeps it, so later calls
        // return the same object.
        privateParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f));
        midiParam = privateParam.get();
    }

    return midiParam;
}

void ZS_Button::setConnectedEdges (int edgeFlags)
{
    if (edgeFlags != connectedEdges)
    {
        connectedEdges = edgeFlags;
        repaint();
    }

    // paint reads this property. One connected edge is enough to square all four corners.
    getProperties().set ("square", edgeFlags != 0);
}

bool ZS_Button::isMomentary() const
{
    return midiParam->getTriggerMode() == momentaryMode;
}

void ZS_Button::refreshUI()
{
    if (midiParam == nullptr || midiParam->param == nullptr)
        return;

    // Armed takes precedence over automating: orange when the parameter already has mappings,
    // green when it has none.
    if (midiParam->armed.load())
    {
        glowColour = midiParam->getNumMappings() > 0 ? juce::Colours::orange : juce::Colours::green;
        glowRadius = 3.0f;
    }
    else if (midiParam->isAutomating())
    {
        glowColour = findColour (oppositeColourId).interpolatedWith (juce::Colours::blue, 0.5f);
        glowRadius = 3.0f;
    }
    else
    {
        glowColour = juce::Colours::blue;
        glowRadius = 0.0f;
    }

    glow.setGlowProperties (glowRadius, glowColour);
    setComponentEffect (glowRadius > 0.0f ? &glow : nullptr); // a zero-radius glow draws nothing

    setColour (juce::TextButton::buttonColourId, midiParam->param->colour);
    setColour (raisedColourId, midiParam->param->colour);

    if (linkOwner != nullptr)
        setName (midiParam->getName (10));

    repaint();
}

void ZS_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

//==============================================================================
void ZS_Button::mouseDown (const juce::MouseEvent&)
{
    // Reset on every press, so that an earlier menu press cannot make mouseUp skip the end of a
    // new gesture.
    pressWentToMenu = false;

    if (! isEnabled() || midiParam == nullptr)
        return;

    if (midiParam->displayMenuIfAppropriate (this))
    {
        pressWentToMenu = true;
        return;
    }

    const auto* pvo = midiParam->param.get();

    // Every value is written with notification inside the gesture: the host records a toggle as
    // automation and the parameter's listeners hear both halves of a momentary press.
    if (isMomentary())
    {
        // A momentary press on a value that is already nonzero opens no gesture, and the release
        // then writes nothing.
        if (pvo == nullptr || pvo->getValue() == 0.0f)
        {
            midiParam->startGesture();
            gestureOpen = true;
            midiParam->updateValue (1.0f, true, 0.0);
        }

        return;
    }

    // Only exactly 0 counts as off: a normalised value of 0.3 is switched to 0, and 0 to 1.
    const float n = pvo != nullptr ? midiParam->convertTo0to1 (pvo->getValue()) : 0.0f;
    midiParam->startGesture();
    gestureOpen = true;
    midiParam->updateValue (n == 0.0f ? 1.0f : 0.0f, true, 0.0);
    repaint();
}

void ZS_Button::mouseUp (const juce::MouseEvent&)
{
    if (pressWentToMenu || midiParam == nullptr)
    {
        pressWentToMenu = false;
        return;
    }

    if (gestureOpen)
    {
        // The return to 0 must come before endGesture so that both halves of the press lie in one
        // gesture. A toggle has written its value on the press and only closes the gesture here.
        if (isMomentary() && midiParam->param != nullptr && midiParam->param->getValue() != 0.0f)
            midiParam->updateValue (0.0f, true, 0.0);

        gestureOpen = false;
        midiParam->endGesture();
    }

    repaint();
}

//==============================================================================
std::unique_ptr<juce::DrawablePath> ZS_Button::makeIcon (const ParameterValueObject& pvo, bool on)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (on ? pvo.alternateIcon : pvo.icon);
    icon->setFill (pvo.colour.withAlpha (0.0f));
    icon->setStrokeFill (pvo.colour);
    icon->setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return icon;
}

juce::Colour ZS_Button::bodyColour (juce::Colour base, bool hot, bool enabled, bool lit)
{
    // The style sheet's button face, without the turn of hue by position.
    return getButtonFaceColour (base, hot, enabled, lit, {});
}

juce::Colour ZS_Button::contentColour (juce::Colour t, juce::Colour seed, bool withIcon, bool on, bool offHighlight)
{
    // Keeps the content readable against the scheme: brightness at least 0.75 for a dark seed and
    // at most 0.25 for a light one.
    if (seed.getBrightness() < 0.5f)
        t = t.withBrightness (juce::jmax (t.getBrightness(), 0.75f));
    else
        t = t.withBrightness (juce::jmin (t.getBrightness(), 0.25f));

    // Text is held to a saturation of 0.25, which the steps below turn into 0.5 when on and 0.125
    // when off. Icons keep their full saturation.
    if (! withIcon && t.getSaturation() > 0.25f)
        t = t.withSaturation (0.25f);

    if (on)
        return t.withMultipliedSaturation (2.0f);

    auto c = t.withMultipliedSaturation (0.5f);
    return offHighlight ? c.withRotatedHue (0.1f).withBrightness (0.8f) : c;
}

void ZS_Button::resized() {}

void ZS_Button::paint (juce::Graphics& g)
{
    if (midiParam == nullptr || midiParam->param == nullptr)
        return;

    refreshColors();

    const auto& pvo = *midiParam->param;
    const int w = getWidth(), h = getHeight();
    const float v = pvo.getValue();
    // Without an alternate icon the normal one stays in use while the button is on.
    const bool on = v > 0.0f && ! pvo.alternateIcon.isEmpty();
    auto icon = makeIcon (pvo, on);
    const bool withIcon = ! icon->getPath().isEmpty();
    const bool square = (bool) getProperties().getWithDefault ("square", false);

    if (w >= 10 && h >= 10)
    {
        const auto base = findColour (isMouseButtonDown() ? juce::TextButton::buttonOnColourId
                                                          : juce::TextButton::buttonColourId);
        const bool lit = v > 0.0f || getProperties().contains ("alwaysOn");
        // The turn of hue that bodyColour leaves out is added here, by the same formula as in
        // getButtonFaceColour, so the body matches one drawn by paintAsButton.
        const auto fill = bodyColour (base, isMouseOverOrDragging(), isEnabled(), lit)
                              .withRotatedHue ((float) (getX() + getY()) / 15000.0f);

        paintButtonBody (g, w, h, fill, square);
    }

    auto t = findColour (textColourId);

    if (withIcon)
        t = icon->getStrokeFill().colour;

    // The parameter's colour wins unless it is fully transparent, so the text colour serves only a
    // button without an icon whose parameter has no visible colour.
    if (pvo.colour.getAlpha() != 0)
        t = pvo.colour;

    const auto c = contentColour (t, getLookAndFeel().findColour (seedColourId), withIcon, v > 0.0f, midiParam->altColour);
    // A fifth of the smaller side: 60 x 25 gives 5, leaving 50 x 15 for an icon. Text uses half of
    // it as its inset.
    const int m = juce::jmin (w / 5, h / 5);

    if (withIcon)
    {
        // An icon is drawn at any size, even where the body is left out for being under 10 x 10.
        icon->setStrokeFill (c.interpolatedWith (icon->getStrokeFill().colour, 0.5f));
        icon->setFill (c.interpolatedWith (icon->getFill().colour, 0.5f).withAlpha ((juce::uint8) 0x4c));
        icon->setStrokeThickness (1.0f);
        icon->drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(),
                          juce::RectanglePlacement::centred, 1.0f);
    }
    else if (w >= 10 && h >= 10)
    {
        // The brightness set by contentColour is replaced by that of the text colour, so only its
        // hue, saturation and alpha reach the text.
        g.setColour (c.withBrightness (findColour (textColourId).getBrightness()));
        g.setFont (juce::Font (10.0f));
        g.drawText (midiParam->getName (10), m / 2, m / 2, w - m, h - m, juce::Justification::centred, true);
    }
}
