#include "Style.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
    const juce::Colour transparent (juce::Colours::transparentBlack);

    void setIcon (juce::DrawablePath& icon, const juce::Path& path, float thickness,
                  juce::Colour strokeColour, juce::Colour fillColour)
    {
        icon.setPath (path);
        icon.setStrokeThickness (thickness);
        icon.setStrokeFill (strokeColour);
        icon.setFill (fillColour);
    }
} // namespace

//==============================================================================
StyleSheet::StyleSheet()
{
    buildColors (juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f), 0.1f, 0.0f);
}

StyleSheet::~StyleSheet() = default;

//==============================================================================
void StyleSheet::buildColors (juce::Colour seed, float saturation, float contrast)
{
    currentContrast = contrast;
    currentSaturation = saturation;
    setColour (seedColourId, seed);

    const float h = seed.getBrightness();
    const bool bright = h >= 0.5f;
    const float s = bright ? saturation * 0.5f : saturation;
    const float t = std::abs (h - 0.5f) * 2.0f;
    const float targetBrightness = bright ? 0.75f + 0.25f * t : 0.25f * (1.0f - t);

    base = seed.withSaturation (s).withBrightness (targetBrightness);
    opposite = base.withBrightness (bright ? 0.0f : 1.0f);
    darkBase = base.withMultipliedBrightness (0.33f);
    panel = base.interpolatedWith (opposite, 0.2f);
    raised = base.interpolatedWith (opposite, 0.4f);
    text = opposite.withSaturation (0.1f).withAlpha ((juce::uint8) 0xf2);

    const float accentSaturation = juce::jlimit (0.0f, 1.0f, s + contrast);
    accent = raised.withRotatedHue (0.5f)
                   .withSaturation (accentSaturation)
                   .withBrightness (0.5f)
                   .interpolatedWith (juce::Colours::gold, 0.5f);

    setColour (baseColourId, base);
    setColour (panelColourId, panel);
    setColour (raisedColourId, raised);
    setColour (oppositeColourId, opposite);
    setColour (accentColourId, accent);
    setColour (textColourId, text);
    setColour (titleTextColourId, text);
    setColour (linkColourId, juce::Colour (0xffaaaaee).interpolatedWith (text, 0.3f));
    setColour (darkBaseColourId, darkBase);
    setColour (yellowColourId, juce::Colours::yellow);
    setColour (lightBlueColourId, juce::Colours::lightblue);

    const auto storedAccent = findColour (accentColourId);

    if (bright)
    {
        setColour (headerColourId, storedAccent.withMultipliedBrightness (1.5f).withSaturation (0.2f));
        setColour (headerTextColourId, storedAccent.interpolatedWith (juce::Colour (0xff000000), 0.55f));
    }
    else
    {
        setColour (headerColourId, storedAccent.withMultipliedBrightness (0.33f).withSaturation (0.6f));
        setColour (headerTextColourId, storedAccent.interpolatedWith (juce::Colour (0xffffffff), 0.55f));
    }

    buildIcons();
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
    setColour (TreeView::oddItemsColourId, panel.withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, panel.withRotatedHue (-0.02f));

    setColour (FileSearchPathListComponent::backgroundColourId, raised);
    setColour (DirectoryContentsDisplayComponent::highlightColourId, panel);
    setColour (DirectoryContentsDisplayComponent::textColourId, text.withBrightness (0.8f));
    setColour (FileChooserDialogBox::titleTextColourId, text);

    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::thumbColourId, raised);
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

void StyleSheet::buildIcons()
{
    juce::Path p;

    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addLineSegment ({ 10.0f, -1.0f, 10.0f, 8.0f }, 1.0f);
    setIcon (powerIcon, p, 4.0f, juce::Colours::grey, transparent);
    setIcon (powerOnIcon, p, 4.0f, juce::Colours::gold, juce::Colours::gold.withAlpha ((juce::uint8) 0x80));

    p.clear();
    p.startNewSubPath (5.0f, 0.0f);
    p.lineTo (0.0f, 11.0f);
    p.lineTo (6.0f, 11.0f);
    p.lineTo (2.0f, 25.0f);
    p.lineTo (12.0f, 8.0f);
    p.lineTo (8.0f, 8.0f);
    p.lineTo (10.0f, 0.0f);
    p.closeSubPath();
    setIcon (liveIcon, p, 2.0f, juce::Colours::lightblue, juce::Colours::lightblue.withAlpha ((juce::uint8) 0x4c));

    p.clear();
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addLineSegment ({ 5.0f, 15.0f, 15.0f, 5.0f }, 1.0f);
    setIcon (muteIcon, p, 4.0f, transparent, transparent);
    setIcon (muteRedIcon, p, 3.0f, juce::Colours::red, transparent);

    // the two lone moves are bounds markers: a fitted plus keeps a quarter of the box as margin
    p.clear();
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (20.0f, 20.0f);
    p.addLineSegment ({ 10.0f, 5.0f, 10.0f, 15.0f }, 2.0f);
    p.addLineSegment ({ 5.0f, 10.0f, 15.0f, 10.0f }, 2.0f);
    setIcon (plusIcon, p, 0.0f, transparent, transparent);

    p.clear();
    p.startNewSubPath (0.0f, 0.0f);
    auto& random = juce::Random::getSystemRandom();

    for (int i = 0; i < 40; ++i)
        p.lineTo ((float) i, 200.0f * random.nextFloat() - 100.0f);

    p.lineTo (41.0f, 0.0f);
    p.scaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false);
    noiseIcon.setPath (p);
}
