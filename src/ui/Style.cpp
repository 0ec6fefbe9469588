/*
 * Paints the program's JUCE widgets from one small palette derived from a seed colour. buildColors
 * stores the palette in members and under the sheet's own colour ids, rebuilds the icons, and then
 * refreshComponentColors spreads the same colours over JUCE's ids. The draw methods read them back
 * at paint time, mostly with findColour: asked of a component, it lets a colour set on that
 * component win, while asked of the sheet it gives the theme's colour. Text buttons and icon
 * buttons share one background routine, and small static helpers work out icon tones, masked label
 * text and column titles.
 */
#include "Style.h"

#include "StylePainting.h"
#include "StylePalette.h"
#include "StyleTypefaces.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
    const juce::Colour transparent (juce::Colours::transparentBlack);

    /** Hue turn of a surface by its position, so that neighbours are not exactly alike. */
    float positionHueShift (const juce::Component& c) noexcept
    {
        // The position is relative to the parent. At (300, 150) the shift is 450 / 15000 = 0.03 of
        // a full hue turn, visible only as a slight tint.
        return (float) (c.getX() + c.getY()) / 15000.0f;
    }
} // namespace

//==============================================================================
StyleSheet::StyleSheet()
{
    // Starts from a dark, greyish blue, so that the palette members and colour ids are filled
    // before the first component is painted.
    buildColors (juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f), 0.1f, 0.0f);
    setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet() = default;

//==============================================================================
void StyleSheet::buildColors (juce::Colour seed, float saturation, float contrast)
{
    currentContrast = contrast;
    currentSaturation = saturation;

    const auto palette = StylePalette::derive (seed, saturation, contrast);
    base = palette.base;
    darkBase = palette.darkBase;
    panel = palette.panel;
    raised = palette.raised;
    opposite = palette.opposite;
    accent = palette.accent;
    text = palette.text;

    // The seed is kept as a colour too, because drawDrawableButton later looks it up to tell a
    // light scheme from a dark one.
    setColour (seedColourId, seed);
    setColour (baseColourId, base);
    setColour (panelColourId, panel);
    setColour (raisedColourId, raised);
    setColour (oppositeColourId, opposite);
    setColour (accentColourId, accent);
    setColour (textColourId, text);
    setColour (titleTextColourId, text);
    setColour (linkColourId, palette.link);
    setColour (darkBaseColourId, darkBase);
    setColour (yellowColourId, juce::Colours::yellow);
    setColour (lightBlueColourId, juce::Colours::lightblue);
    setColour (headerColourId, palette.header);
    setColour (headerTextColourId, palette.headerText);

    buildIcons();
    // Has to follow the assignments above: it reads the palette members, and it looks up
    // linkColourId for the hyperlink text.
    refreshComponentColors();
}

void StyleSheet::refreshComponentColors()
{
    using namespace juce;
    const auto brighter = [] (Colour c) { return c.brighter (0.4f); };
    const auto darker = [] (Colour c) { return c.darker (0.4f); };

    setColour (ResizableWindow::backgroundColourId, raised);
    setColour (DocumentWindow::textColourId, text);

    setColour (AlertWindow::backgroundColourId, base);
    setColour (AlertWindow::textColourId, text);
    setColour (AlertWindow::outlineColourId, raised);
    setColour (ProgressBar::backgroundColourId, base);
    setColour (CaretComponent::caretColourId, text);

    setColour (TextEditor::backgroundColourId, base);
    setColour (TextEditor::textColourId, text);
    // The cast picks the 0..255 overload of withAlpha; a plain int would be ambiguous between that
    // one and the float overload. 0x66 is 102 / 255, or 40 % opacity, so selected text stays
    // readable.
    setColour (TextEditor::highlightColourId, text.withAlpha ((uint8) 0x66));
    setColour (TextEditor::highlightedTextColourId, text);
    setColour (TextEditor::outlineColourId, raised);
    setColour (TextEditor::focusedOutlineColourId, opposite);

    setColour (Label::backgroundColourId, base);
    setColour (Label::textColourId, text);
    setColour (Label::outlineColourId, transparent);

    setColour (ListBox::backgroundColourId, darkBase);
    setColour (ListBox::outlineColourId, opposite);
    setColour (ListBox::textColourId, text);

    setColour (TreeView::backgroundColourId, panel);
    setColour (TreeView::selectedItemBackgroundColourId, raised);
    // Odd and even rows turn the panel's hue by 0.02 in opposite directions, which tells them
    // apart without changing their brightness.
    setColour (TreeView::oddItemsColourId, panel.withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, panel.withRotatedHue (-0.02f));

    setColour (FileSearchPathListComponent::backgroundColourId, raised);
    setColour (DirectoryContentsDisplayComponent::highlightColourId, panel);
    setColour (DirectoryContentsDisplayComponent::textColourId, text.withBrightness (0.8f));
    setColour (FileChooserDialogBox::titleTextColourId, text);

    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::thumbColourId, raised);
    // With the track transparent, the flat slot fill in drawScrollbar leaves no mark, and the slot
    // shows only through its shading.
    setColour (ScrollBar::trackColourId, transparent);

    setColour (ComboBox::backgroundColourId, darkBase);
    setColour (ComboBox::textColourId, text.withBrightness (0.8f));
    setColour (ComboBox::outlineColourId, opposite);
    setColour (ComboBox::buttonColourId, opposite);
    setColour (ComboBox::arrowColourId, raised);

    setColour (TabbedButtonBar::tabOutlineColourId, panel);
    setColour (TabbedButtonBar::tabTextColourId, text);
    setColour (TabbedButtonBar::frontOutlineColourId, panel.withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::frontTextColourId, accent);
    setColour (TabbedComponent::backgroundColourId, transparent);
    setColour (TabbedComponent::outlineColourId, transparent);

    // JUCE makes the menu window opaque when this colour is opaque, so it has to stay transparent
    // for the rounded corners of drawPopupMenuBackground to show what lies behind.
    setColour (PopupMenu::backgroundColourId, transparent);
    setColour (PopupMenu::textColourId, text);
    setColour (PopupMenu::headerTextColourId, brighter (text));
    setColour (PopupMenu::highlightedBackgroundColourId, opposite.withAlpha ((uint8) 0x80));
    setColour (PopupMenu::highlightedTextColourId, brighter (text));

    setColour (Slider::thumbColourId, base.withBrightness (0.8f));
    setColour (Slider::trackColourId, base.withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, brighter (panel));
    setColour (Slider::rotarySliderOutlineColourId, brighter (panel));
    setColour (Slider::textBoxTextColourId, darker (text).withAlpha ((uint8) 0xd9));
    setColour (Slider::textBoxBackgroundColourId, darker (base).withAlpha ((uint8) 0xd9));
    setColour (Slider::textBoxHighlightColourId, darker (text).withAlpha ((uint8) 0xd9));
    setColour (Slider::textBoxOutlineColourId, darker (raised).withAlpha ((uint8) 0xd9));

    setColour (TextButton::buttonColourId, raised.withAlpha ((uint8) 0x54));
    setColour (TextButton::buttonOnColourId, raised.withAlpha ((uint8) 0xa8));
    setColour (TextButton::textColourOffId, text);
    setColour (TextButton::textColourOnId, text);

    setColour (MidiKeyboardComponent::whiteNoteColourId, raised.withBrightness (0.75f));
    setColour (MidiKeyboardComponent::blackNoteColourId, raised.withBrightness (0.1f));
    setColour (MidiKeyboardComponent::keySeparatorLineColourId, darkBase.withAlpha ((uint8) 0x80));
    setColour (MidiKeyboardComponent::mouseOverKeyOverlayColourId, accent.withAlpha ((uint8) 0xa8));
    setColour (MidiKeyboardComponent::keyDownOverlayColourId, accent);
    setColour (KeyboardComponentBase::upDownButtonBackgroundColourId, panel);
    setColour (KeyboardComponentBase::upDownButtonArrowColourId, text);

    setColour (TooltipWindow::backgroundColourId, base);
    setColour (TooltipWindow::textColourId, text);
    setColour (TooltipWindow::outlineColourId, text);
    setColour (HyperlinkButton::textColourId, findColour (linkColourId));
}

juce::Array<juce::DrawablePath*> StyleSheet::getIcons()
{
    // These are the addresses of the icons themselves, not copies: a caller must not delete them,
    // and a change made through the array alters the icon wherever it is used.
    return { &powerIcon, &powerOnIcon, &liveIcon, &recordIcon, &recordOnIcon, &stackIcon, &playIcon,
             &playOnIcon, &playOutlineIcon, &stopIcon, &stopOnIcon, &uploadTrayIcon, &downloadTrayIcon,
             &newFolderIcon, &closeIcon, &loopGreenIcon, &loopIcon, &loopYellowGreenIcon, &muteIcon,
             &muteRedIcon, &swapIcon, &windowIcon, &listIcon, &listOnIcon, &menuIcon, &copiesIcon,
             &homeIcon, &keyboardIcon, &gridIcon, &plusIcon, &crossIcon, &folderIcon, &fileIcon,
             &lockIcon, &dollarIcon, &checkIcon, &searchIcon, &zoomInIcon, &cameraIcon, &cloudIcon,
             &userIcon, &mixerIcon, &noiseIcon, &sineIcon, &colourIcon, &settingsIcon, &refreshIcon,
             &barsIcon, &lowPassShapeIcon, &highPassShapeIcon, &bandPassShapeIcon, &bandStopShapeIcon,
             &stepDownShapeIcon, &stepUpShapeIcon, &narrowPeakShapeIcon };
}

//==============================================================================
juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    // Only the style name decides and the family is ignored. "Bold Italic" matches as a whole word
    // and gets the italic face, while plain "Bold" gets the regular one.
    const auto style = font.getTypefaceStyle();

    if (style.containsWholeWordIgnoreCase ("Italic") || style.containsWholeWordIgnoreCase ("Oblique"))
        return typefaces->italic;

    return typefaces->regular;
}

//==============================================================================
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.setColour (bar.findColour (juce::ScrollBar::backgroundColourId));
    g.fillRect (x, y, width, height);

    // Slot and thumb are pills: their corner radius is half their thickness.
    juce::Path slot, thumb;
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // A vertical bar 12 wide gets a slot 10 wide with radius 5 and a thumb 8 wide with radius 4. A
    // thumbSize of 0 leaves the thumb path empty, so the thumb fills and the stroke below draw
    // nothing.
    if (isScrollbarVertical)
    {
        slot.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, (fw - 2.0f) * 0.5f);

        if (thumbSize > 0)
            thumb.addRoundedRectangle (fx + 2.0f, (float) thumbStartPosition + 2.0f, fw - 4.0f,
                                       (float) thumbSize - 4.0f, (fw - 4.0f) * 0.5f);
    }
    else
    {
        slot.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, (fh - 2.0f) * 0.5f);

        if (thumbSize > 0)
            thumb.addRoundedRectangle ((float) thumbStartPosition + 2.0f, fy + 2.0f, (float) thumbSize - 4.0f,
                                       fh - 4.0f, (fh - 4.0f) * 0.5f);
    }

    const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId);

    g.setColour (bar.findColour (juce::ScrollBar::trackColourId));
    g.fillPath (slot);

    // The shading runs across the bar, over its far 40 %.
    const auto shade = [&] (juce::Colour from, juce::Colour to)
    {
        // For a vertical bar at x = 0 and 10 wide, the colours blend from 6 to 10. Everything
        // before 6 takes the first colour unchanged, which matters for the thumb below.
        return isScrollbarVertical ? juce::ColourGradient (from, fx + 0.6f * fw, 0.0f, to, fx + fw, 0.0f, false)
                                   : juce::ColourGradient (from, 0.0f, fy + 0.6f * fh, to, 0.0f, fy + fh, false);
    };

    // Starting from transparent keeps the near part of the slot clear and darkens it to about 10 %
    // black at the far edge.
    g.setGradientFill (shade (transparent, juce::Colours::black.withAlpha ((juce::uint8) 0x19)));
    g.fillPath (slot);

    g.setColour (thumbColour);
    g.fillPath (thumb);

    {
        // The thumb's shade starts with faint black, which the gradient would extend over the
        // whole near side. Clipping to the far half prevents that. Using width - width / 2 takes
        // in the odd pixel: 11 splits into 5 and 6. The saved state lifts the clip again before
        // the outline is drawn.
        juce::Graphics::ScopedSaveState state (g);

        if (isScrollbarVertical)
            g.reduceClipRegion (x + width / 2, y, width - width / 2, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height - height / 2);

        g.setGradientFill (shade (juce::Colours::black.withAlpha ((juce::uint8) 0x10), transparent));
        g.fillPath (thumb);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

//==============================================================================
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The background colour JUCE passes in is ignored; the look comes from the button, its mouse
    // state and its toggle state, by the same routine that drawDrawableButton uses.
    paintAsButton (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, button.getToggleState());
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 20 high gets 14 point text; from 23 up the limit of 16 applies.
    return juce::Font (juce::jmin (16.0f, 0.7f * (float) buttonHeight));
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The text box loses 4 pixels on each side, so at 12 pixels only 4 remain. Anything smaller is
    // left without text.
    if (button.getWidth() < 12 || button.getHeight() < 12)
        return;

    g.setFont (getTextButtonFont (button, button.getHeight()));

    // The "on" colour serves both toggle states, and the hue shift by position matches the text to
    // slight differences between neighbouring buttons.
    auto colour = button.findColour (juce::TextButton::textColourOnId).withRotatedHue (positionHueShift (button));

    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x80);

    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), 4, 4, button.getWidth() - 8, button.getHeight() - 8,
                      juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // The frame and the text share this colour: gold when on, otherwise the text colour at about a
    // third of its opacity (0x54 is 84 / 255) and half its saturation.
    const auto colour = button.getToggleState()
                            ? juce::Colours::gold
                            : button.findColour (textColourId).withAlpha ((juce::uint8) 0x54).withMultipliedSaturation (0.5f);
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f, 0.7f);

    g.setFont (g.getCurrentFont().withHeight (juce::jmin (12.0f, 0.75f * h)));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10);
}

StyleSheet::IconTones StyleSheet::getIconTones (float baseBrightness, bool lightScheme, bool toggledOn) noexcept
{
    // Keeps only the part after the decimal point, so that a brightness pushed past 1 wraps round
    // to dark instead of sticking at white.
    const auto fraction = [] (float v) { return v - std::floor (v); };

    const float t0 = fraction (0.33f + baseBrightness);
    // With a base brightness of 0.1, t0 is 0.43, so t is 0.544 when off and 0.658 when on. Off
    // covers 0.2..1 and on 0.4..1, which makes a toggled icon brighter in a dark scheme; the light
    // scheme mirrors both ranges.
    float t = toggledOn ? 0.6f * t0 + 0.4f : 0.8f * t0 + 0.2f;

    if (lightScheme)
        t = 1.0f - t;

    // The second tone sits half a turn away so that it contrasts with the first: t = 0.544 gives a
    // fraction of 0.044 and a tone of about 0.235. It never drops below 0.2.
    return { t, 0.8f * fraction (t + 0.5f) + 0.2f };
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    paintAsButton (g, button, button.isOver(), button.isDown(), button.getToggleState());

    // A button with no normal image, or one that isn't a single shape, keeps just the background
    // painted above.
    auto* icon = dynamic_cast<juce::DrawableShape*> (button.getNormalImage());

    if (icon == nullptr)
        return;

    // The light or dark choice comes from the application's default look-and-feel, while the
    // brightness on the next line comes from this sheet.
    const bool lightScheme = StylePalette::isLightSeed (juce::LookAndFeel::getDefaultLookAndFeel().findColour (seedColourId));
    const auto tones = getIconTones (findColour (baseColourId).getBrightness(), lightScheme, button.getToggleState());

    // Only the brightness is replaced, so each icon keeps its own hue and saturation across
    // themes.
    const auto stroke = icon->getStrokeFill().colour.withBrightness (tones.stroke);
    const auto fill = icon->getFill().colour.withBrightness (tones.fill);

    // This runs during painting, and changing a shape makes JUCE repaint it. Setting only what
    // differs lets the drawing settle once the tones match.
    if (icon->getStrokeFill() != juce::FillType (stroke))
        icon->setStrokeFill (stroke);

    if (icon->getFill() != juce::FillType (fill))
        icon->setFill (fill);

    if (! juce::approximatelyEqual (icon->getStrokeType().getStrokeThickness(), 1.5f))
        icon->setStrokeThickness (1.5f);
}

void StyleSheet::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                               juce::TextLayout& layout)
{
    // The stock drawing is enough, since it takes its colours from the AlertWindow ids set in
    // refreshComponentColors.
    LookAndFeel_V4::drawAlertBox (g, alert, textArea, layout);
}

void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                           bool isOpen, bool isMouseOver)
{
    // Built in a unit square, pointing down when open and right when closed, then scaled with its
    // proportions kept. An area of 16 x 16 is reduced to 12 x 8, so the triangle comes out 8 x 8
    // and centred.
    juce::Path triangle;

    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    g.setColour (juce::Colour::greyLevel (0.5f).withAlpha (isMouseOver ? (juce::uint8) 0xcc : (juce::uint8) 0x80));
    g.fillPath (triangle, triangle.getTransformToScaleToFit (area.reduced (2.0f, area.getHeight() / 4.0f), true));
}

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.fillAll (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId)
                                  : editor.findColour (panelColourId));
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    juce::Colour colour;

    // Disabled is tested first and wins over focus. A read-only editor keeps the plain outline
    // even when focused, as nothing can be typed there. Passing true counts focus held by a child
    // component as well.
    if (! editor.isEnabled())
        colour = editor.findColour (juce::TextEditor::outlineColourId).withAlpha ((juce::uint8) 0x80);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId);
    else
        colour = editor.findColour (juce::TextEditor::outlineColourId);

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The tint grows with the menu's size: 200 x 300 gives 500 * 1.1 / 15000, about 0.037 of a hue
    // turn. Both gradients are radial, centred on the top left corner and reaching their second
    // colour at the distance of the bottom right one.
    const float hueShift = (float) (width + height) * 1.1f / 15000.0f;
    const auto w = (float) width, h = (float) height;

    g.setGradientFill (juce::ColourGradient (findColour (panelColourId), 0.0f, 0.0f,
                                             findColour (baseColourId).darker (0.4f).withRotatedHue (hueShift), w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const auto edge = findColour (oppositeColourId);
    g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, edge.withRotatedHue (hueShift), w, h, true));
    // The half pixel inset puts the centre of the 1 pixel line inside the edge, so that none of it
    // is cut off.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    const float hueShift = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;

    g.setColour (findColour (panelColourId).withRotatedHue (hueShift));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (hueShift));
    // The text sits at the bottom of the upper 80 %: in a header 25 high it ends at 20, leaving a
    // gap above the first item. The width loses 16 for margins of 12 on the left and 4 on the
    // right.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    g.fillAll (box.findColour (baseColourId));

    // Up and down arrows in the square at the right end.
    const auto s = (float) juce::jmin (width, height);
    // In a box of 120 x 24 the square starts at 96 and the arrows span 103.2 to 112.8. When the
    // box is narrower than high, s is the width and ox becomes 0.
    const float ox = (float) width - s;

    juce::Path arrows;
    arrows.addTriangle (ox + 0.5f * s, 0.25f * s, ox + 0.7f * s, 0.45f * s, ox + 0.3f * s, 0.45f * s);
    arrows.addTriangle (ox + 0.5f * s, 0.75f * s, ox + 0.7f * s, 0.55f * s, ox + 0.3f * s, 0.55f * s);

    auto colour = box.findColour (textColourId);

    if (! box.isEnabled())
        colour = colour.withMultipliedAlpha (0.3f);

    g.setColour (colour);
    g.fillPath (arrows);
}

namespace
{
    // The flag lives in the label's own property set, so a plain juce::Label can carry it without
    // a subclass.
    const juce::Identifier placeholderFlag ("showsPlaceholder");
} // namespace

juce::String StyleSheet::getLabelDisplayText (const juce::String& componentName, const juce::String& labelText,
                                              bool isPlaceholder)
{
    // Typed text in a password field is masked whatever it holds: a password may well contain
    // the word itself. Only the owner's flag lets the placeholder through.
    if (componentName.containsIgnoreCase ("password") && ! isPlaceholder)
        return juce::String::repeatedString ("*", labelText.length());

    return labelText;
}

void StyleSheet::setShowsPlaceholder (juce::Label& label, bool isPlaceholder)
{
    // The flag is set before the repaint because drawLabel reads it; an unchanged value costs no
    // repaint.
    if (isPlaceholder != showsPlaceholder (label))
    {
        label.getProperties().set (placeholderFlag, isPlaceholder);
        label.repaint();
    }
}

bool StyleSheet::showsPlaceholder (const juce::Label& label)
{
    // A label that was never flagged counts as holding real text, so a password field is masked by
    // default.
    return (bool) label.getProperties().getWithDefault (placeholderFlag, false);
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While the label is being edited its text editor shows the text, and drawing it here too
    // would put a second copy behind the editor.
    if (label.getWidth() < 10 || label.isBeingEdited())
        return;

    auto colour = label.findColour (textColourId);

    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.25f);

    g.setColour (colour);
    g.setFont (label.getFont());
    // The masking depends on the label's component name, not its text. The line limit is one per
    // pixel of height and at least 1, so in practice the height decides how many lines fit.
    g.drawFittedText (getLabelDisplayText (label.getName(), label.getText(), showsPlaceholder (label)),
                      juce::Rectangle<int> (3, 3, label.getWidth() - 6, label.getHeight() - 6),
                      label.getJustificationType(), juce::jmax (1, label.getHeight() - 6),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                   juce::Slider& slider)
{
    // Only the two-value styles are drawn here; single-value sliders keep the stock look.
    if (style != juce::Slider::TwoValueHorizontal && style != juce::Slider::TwoValueVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const bool enabled = slider.isEnabled();
    // The bar fills the middle half of the height: with y = 0 and height 20 it runs from 5 to 15.
    // The end marks below use the full height and so stand out from it.
    const auto top = (float) (y + height / 4);
    const auto thickness = (float) (height / 2);

    g.setColour (findColour (darkBaseColourId).withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle ((float) x, top, (float) width, thickness, 4.0f);

    g.setColour (findColour (textColourId).withAlpha (enabled ? 0.5f : 0.25f));
    g.fillRoundedRectangle (minSliderPos, top, maxSliderPos - minSliderPos, thickness, 4.0f);

    // Full opacity sets the ends apart from the half transparent range between them; a disabled
    // slider darkens them instead of fading them.
    auto ends = findColour (textColourId).withAlpha (1.0f);

    if (! enabled)
        ends = ends.withMultipliedBrightness (0.5f);

    g.setColour (ends);
    g.drawLine (minSliderPos, (float) y, minSliderPos, (float) (y + height), 3.0f);
    g.drawLine (maxSliderPos, (float) y, maxSliderPos, (float) (y + height), 3.0f);
}

void StyleSheet::drawCornerResizer (juce::Graphics& g, int width, int height, bool, bool)
{
    g.setColour (findColour (textColourId));
    // Two hairlines run towards the middle and stop 2 pixels short of it. For 16 x 16 they go from
    // (8, 0) to (8, 6) and from (0, 8) to (6, 8).
    g.drawLine ((float) (width / 2), 0.0f, (float) (width / 2), (float) (height / 2 - 2), 0.5f);
    g.drawLine (0.0f, (float) (height / 2), (float) (width / 2 - 2), (float) (height / 2), 0.5f);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int width, int height, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const auto inner = border.subtractedFrom (juce::Rectangle<int> (0, 0, width, height));

    juce::Graphics::ScopedSaveState state (g);
    // Keeps the content area out of the drawing; the line then falls on the single pixel just
    // outside it. The saved state restores the clip afterwards.
    g.excludeClipRegion (inner);
    g.setColour (findColour (baseColourId));
    g.drawRect (inner.expanded (1), 1);
}

int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const juce::Font font (0.6f * (float) tabDepth);
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (button.getButtonText().trim()))
                        + 2 * getTabButtonOverlap (tabDepth);

    // The 20 pixels are added after the limits, so a depth of 30 gives widths from 80 to 260
    // whatever the text. The text width is rounded up so that its last letter isn't cut.
    return juce::jlimit (2 * tabDepth, 8 * tabDepth, textWidth) + 20;
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto h = (float) header.getHeight();

    g.setGradientFill (juce::ColourGradient (findColour (panelColourId), 0.0f, 0.0f,
                                             findColour (raisedColourId), 0.0f, h, false));
    g.fillAll();

    g.setColour (findColour (panelColourId));
    g.drawLine (0.0f, h, (float) header.getWidth(), h, 1.0f);
}

juce::String StyleSheet::getTableHeaderTitle (const juce::String& columnName)
{
    if (columnName.equalsIgnoreCase ("User_Name"))
        return "User";

    // Covers the empty name, which stays empty. Longer names change only their first letter:
    // "fileType" becomes "FileType".
    if (columnName.length() <= 1)
        return columnName.toUpperCase();

    return columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                        int, int width, int height, bool, bool, int columnFlags)
{
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    // The text and the sort mark use the sheet's own members, so colours set on the header
    // component don't affect them.
    g.setColour (text.withMultipliedAlpha (0.5f));
    g.drawText (getTableHeaderTitle (columnName), juce::Rectangle<int> (4, 4, width - 8, height - 8),
                juce::Justification::centredLeft, false);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        const auto h = (float) height;
        const auto x0 = (float) (width - height);
        // Forwards puts the tip above the base, so the mark points up. In a column 100 x 20 the
        // tip is at (85, 7) and the base runs from (80, 13) to (90, 13).
        const float apex = forwards ? 0.35f * h : 0.65f * h;
        const float baseLine = forwards ? 0.65f * h : 0.35f * h;

        juce::Path mark;
        mark.addTriangle (x0 + h / 4.0f, apex, x0, baseLine, x0 + h / 2.0f, baseLine);
        g.setColour (accent);
        g.fillPath (mark);
    }

    // The divider is inset by 3 pixels at the top and bottom, so a header of 6 or less has no
    // height left for it.
    if (height > 6)
    {
        g.setColour (findColour (panelColourId));
        g.fillRect (width - 1, 3, 1, height - 6);
    }
}
