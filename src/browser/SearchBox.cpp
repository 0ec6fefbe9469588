/*
 * A label that acts as a search field, with the placeholder stored as its real text whenever it
 * would be empty. Mouse presses, text changes and painting all depend on that convention, so
 * readers of the text should use looksEmpty() to tell a search from none.
 */
#include "SearchBox.h"

#include "BrowserHelpers.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

SearchBox::SearchBox (const juce::String& boxName, const juce::String& placeholderText)
    : juce::Label (boxName, placeholderText), placeholder (placeholderText)
{
}

SearchBox::~SearchBox() = default;

bool SearchBox::looksEmpty (const juce::String& text, const juce::String& placeholderText)
{
    return text == placeholderText || text.trim().isEmpty();
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    // A space rather than an empty text, because setText() calls textWasChanged(), which would put
    // the placeholder straight back.
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);

    // The clear area is the square at the right end where paint() draws the "X": for 200 x 24 it
    // is x above 176.
    if (e.getPosition().x > getWidth() - getHeight())
        setText ({}, juce::sendNotificationSync);

    juce::Label::mouseDown (e);
}

void SearchBox::textWasChanged()
{
    if (getText().isEmpty())
        setText (placeholder, juce::sendNotificationSync);
}

void SearchBox::editorShown (juce::TextEditor* shownEditor)
{
    shownEditor->setColour (juce::TextEditor::backgroundColourId, findColour (baseColourId));
    shownEditor->setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
}

void SearchBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // Stored on the label so that editorShown() can copy it to the editor.
    setColour (juce::TextEditor::textColourId, findColour (textColourId));
    const auto c = findColour (baseColourId).withBrightness (0.8f);

    if (! isBeingEdited())
        g.setFont (getFont());

    g.setColour (findColour (darkBaseColourId));
    g.fillRect (1, 1, w - 2, h - 2);
    g.setColour (c);

    if (looksEmpty (getText(), placeholder))
    {
        auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());
        auto path = style != nullptr ? style->searchIcon.getPath() : juce::Path();
        const auto s = (float) (h - 10);

        // Below a height of 11 the icon's side would be zero or negative, and an empty path has no
        // size to scale from.
        if (h >= 11 && path.getBounds().getWidth() > 0 && path.getBounds().getHeight() > 0)
            path.applyTransform (path.getTransformToScaleToFit ((float) w - 5.0f - s, 5.0f, s, s, true));

        g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        g.drawText ("Search", 4, 2, w - 8, h - 4, juce::Justification::centredLeft, false);
    }
    else
    {
        g.drawText (getText(), 4, 2, w - 8, h - 4, juce::Justification::centredLeft, false);
        g.setColour (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f));
        g.setFont (juce::Font ((float) (h - 4)));
        g.drawText ("X", w - h, 0, h, h, juce::Justification::centred, false);
    }

    paintBorder (g, this);
}
