/*
 * Shows a slider's name at rest and, for about a second after a change, its parameter's value as
 * text. The attachment calls showValue, which reads the parameter through the owner, sets the text
 * and restarts the timer; the tick puts the name back. The value's text is built in two stages,
 * first prefix, unit and scale, then the decimals. Painting has one path for tall, narrow labels,
 * whose text is turned, and one for the rest.
 */
#include "NameAndValueLabel.h"

#include "ZS_Slider.h"
#include "params/ParameterReferencer.h"

namespace
{
    /** n when x is within a thousandth of a power of two n >= minimum, else 0. */
    int nearPowerOfTwo (double x, int minimum)
    {
        const auto n = juce::roundToInt (x);

        // The tolerance is relative: 8.005 lies within about 0.008 of 8 and counts as 8, while
        // 8.01 does not. The minimum is tested first, so zero and negative numbers drop out early.
        if (n < minimum || std::abs (x - n) > 1.0e-3 * x || ! juce::isPowerOfTwo (n))
            return 0;

        return n;
    }
} // namespace

//==============================================================================
NameAndValueLabel::NameAndValueLabel (ZS_Slider* o, const juce::String& labelName, const juce::String& text)
    : juce::Label (labelName, text), owner (o), name (text)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setFont (juce::Font (14.0f));
    setColour (juce::Label::textWhenEditingColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
    // The base version is called on purpose: this class's setName would overwrite the resting text
    // in name with labelName.
    juce::Component::setName (labelName);
    setSize (50, 10);

    if (owner != nullptr)
        attachTo (owner->getMidiParam());
}

NameAndValueLabel::~NameAndValueLabel()
{
    stopTimer();
    // The attachment's callback captures this, so it must be gone before the label's own parts are
    // destroyed.
    attachment.reset();
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    // Only the stored text changes here; the label shows it when the timer next restores the name.
    name = newName;
    juce::Label::setName (newName);
}

void NameAndValueLabel::attachTo (MidiParam* p)
{
    // Released first, so a null parameter simply detaches the label and two attachments never
    // exist side by side.
    attachment.reset();

    if (p != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*p, [this] (float v) { showValue (v); });
        // Runs the callback at once, so a newly bound label opens with the value and turns to the
        // name afterwards.
        attachment->sendInitialUpdate();
    }
}

void NameAndValueLabel::showValue (float newValue)
{
    if (std::isnan (newValue) || owner == nullptr)
        return;

    auto* p = owner->getMidiParam();

    if (p == nullptr || p->param == nullptr)
        return;

    const auto& pvo = *p->param;
    const auto full = pvo.getActiveProps().fullRange.getRange();
    // The value passed in is only tested for NaN; the text is made from the parameter's own
    // current value.
    setText (formatValue (pvo.getValue(), p->displayStyle, pvo.units, pvo.QIndex, full), juce::dontSendNotification);
    // Each change restarts the countdown, so the value stays on show throughout a drag.
    startTimer (1000);
}

void NameAndValueLabel::timerCallback()
{
    // The timer keeps running here, so the name is tried again every second until the editor
    // closes.
    if (isBeingEdited())
        return;

    stopTimer();
    setText (name, juce::sendNotification);
}

//==============================================================================
juce::String NameAndValueLabel::formatNumber (float v)
{
    // Rounded to the decimals shown, never truncated: a value stored as 70 reads back as
    // 69.999985, which must show as 70.
    const double magnitude = std::abs ((double) v);
    // Larger numbers get fewer decimals: 12.34 shows as 12, 5.67 as 5.7 and 0.256 as 0.26.
    const int decimals = magnitude > 10.0 ? 0 : (magnitude > 1.0 ? 1 : 2);
    const double scale = decimals == 0 ? 1.0 : (decimals == 1 ? 10.0 : 100.0);
    const double shown = std::floor ((double) v * scale + 0.5) / scale;

    // A result that rounds to a whole number drops its decimals: 2.04 becomes 2, not 2.0.
    if (shown == std::trunc (shown))
        return juce::String ((juce::int64) shown);

    return juce::String (shown, decimals);
}

juce::String NameAndValueLabel::formatValue (float v, juce::String prefix, juce::String units,
                                             int beatKind, juce::Range<float> fullRange)
{
    // This unit overrides the caller's prefix: kind 0 is shown as a plain number, any other kind
    // as a fraction.
    if (units == "meas")
        prefix = beatKind == 0 ? juce::String() : juce::String ("1/");

    if (prefix == "1/" || prefix == "1:")
    {
        if (v < 0.0f)
        {
            // The sign moves into the prefix so that the tests below see the magnitude: -0.25
            // becomes "-1/" and 4.
            prefix = "-" + prefix;
            v = -v;
        }

        if (v < 0.0001f || v + 0.0001f > 1.0f)
        {
            prefix = {};
        }
        else
        {
            // A triplet lasts 2/3 and a dotted note 3/2 of a straight power-of-two fraction;
            // each is tested exactly, so a dotted eighth never reads as a triplet.
            const double q = v;
            units = {};

            // For 1/12, 1 / (q * 1.5) = 8 reads as 1/8 trip; for 3/16, 1 / (q / 1.5) = 8 reads as
            // 1/8 dot. The minimum of 4 keeps 1/3 from becoming a triplet of 1/2, so it falls
            // through to the plain 1/3.
            if (const int trip = nearPowerOfTwo (1.0 / (q * 1.5), 4))
            {
                v = (float) trip;
                units = "trip";
            }
            else if (const int dot = nearPowerOfTwo (1.0 / (q / 1.5), 2))
            {
                v = (float) dot;
                units = "dot";
            }
            else
            {
                v = (float) (1.0 / q);
            }
        }
    }
    else if (prefix == ":1")
    {
        // Turns a share into a ratio: v = 0.75 gives w = 4 and the text 4.0:1. At v = 1 the
        // division gives infinity, shown by its sign.
        const float w = 1.0f / (1.0f - v);
        v = 1.0f;
        prefix = std::isinf (w) && w > 0.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e:"))
                                            : juce::String (w, 1) + ":";
    }

    if (v >= 1000.0f)
    {
        // Milliseconds turn into seconds, other units gain a k: 1500 ms reads 1.5 s and 2500 Hz
        // reads 2.5 kHz.
        units = units == "ms" ? juce::String ("s") : "k" + units;
        v /= 1000.0f;
    }

    // Semitones are read as notes only for a range that starts at 0 or above and passes 24; with a
    // negative start they stay a number. Note 60 reads C4, and a note outside 0..127 gives empty
    // text.
    if (units == "semis" && fullRange.getStart() >= 0.0f && fullRange.getEnd() > 24.0f)
    {
        const int note = (int) v;
        return juce::isPositiveAndBelow (note, 128) ? juce::MidiMessage::getMidiNoteName (note, false, true, 4)
                                                    : juce::String();
    }

    return prefix + formatNumber (v) + " " + units;
}

//==============================================================================
bool NameAndValueLabel::isPasswordLabel() const
{
    return getName().containsIgnoreCase ("password");
}

juce::TextEditor* NameAndValueLabel::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();

    if (isPasswordLabel())
        textEditor->setPasswordCharacter ((juce::juce_wchar) '*');

    return textEditor;
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool keepKnob = owner != nullptr && owner->keepKnob;
    const bool enabled = isEnabled() && (owner == nullptr || owner->isEnabled());
    auto colour = findColour (juce::Label::textColourId);

    if ((float) h >= 1.5f * (float) w && ! keepKnob)
    {
        // The lower limit keeps the font height above zero for a label without width.
        const float fh = juce::jlimit (0.1f, 10000.0f, juce::jmin (15.0f, (float) w));

        if (! enabled)
            colour = colour.withMultipliedSaturation (0.5f).withAlpha ((juce::uint8) 0x66);

        g.setColour (colour);
        g.setFont (juce::Font (fh));
        // The quarter turn about a point near the bottom edge makes text laid out to the right run
        // upward. A 20 x 100 label has fh = 15 and the pivot (10, 92.5); the text box, given in
        // unturned coordinates, is 97 long and 15 high.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                         (float) (w / 2), (float) h - fh / 2.0f));
        g.drawText (getText(), (int) ((float) (w / 2) - fh / 2.0f), (int) ((float) h - fh), h - 3, (int) fh,
                    juce::Justification::centred, false);
        return;
    }

    if (w < 10 || isBeingEdited())
        return;

    g.setColour (colour.withMultipliedAlpha (enabled ? 1.0f : 0.25f));
    g.setFont (getFont());

    // Masked whatever the text holds: a password may well contain the word itself.
    const auto shown = isPasswordLabel() ? juce::String::repeatedString ("*", getText().length()) : getText();
    // The line count follows from the height: 46 pixels with a 14-pixel font give (46 - 6) / 14 =
    // 2 lines. The inner limit prevents a division by zero, the outer one keeps at least one line.
    g.drawFittedText (shown, getLocalBounds().reduced (3), getJustificationType(),
                      juce::jmax (1, (h - 6) / juce::jmax (1, (int) getFont().getHeight())),
                      getMinimumHorizontalScale());
}
