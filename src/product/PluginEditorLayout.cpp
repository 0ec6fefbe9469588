// The product editor's layout and painting, and its two nested buttons.

#include "PluginEditor.h"

#include "PluginProcessor.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

//==============================================================================
juce::Rectangle<int> GrooveKiln_Editor::RecordButton::labelArea (int w, int h) noexcept
{
    // Integer arithmetic: a 60 x 20 button gives third2 = 40 and so the area (24, 4, 32, 12). The
    // jmax calls keep a tiny button from producing a negative size.
    const int third2 = 2 * w / 3;
    return { w - third2 + 4, 4, juce::jmax (0, third2 - 8), juce::jmax (0, h - 8) };
}

juce::Colour GrooveKiln_Editor::RecordButton::lampColour (bool on, juce::int64 ms) noexcept
{
    if (! on)
        return juce::Colours::darkred.withSaturation (0.33f).withBrightness (0.1f);

    // A sawtooth, not a smooth pulse: b climbs from 0 to just under 0.5 within each second and
    // then drops back. At ms % 1000 == 500 it is 0.25, which makes the brightness 0.5.
    const float b = 0.5f * (float) (ms % 1000) / 1000.0f;
    return juce::Colours::red.withBrightness (0.25f + b);
}

// The lamp's state comes from the time at which it is painted, so the pulse moves only as often as
// something repaints the button.
void GrooveKiln_Editor::RecordButton::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool on = getToggleState();

    if (w >= 10 && h >= 10)
        paintAsButton (g, *this, isMouseOver (false), on, isEnabled());

    const auto lamp = juce::Rectangle<float> (4.0f, 4.0f, (float) (h - 8), (float) (h - 8));
    // A clock set to an empty function falls back to the system time. The time is read once, so
    // that the fill and the rim below show the same moment of the pulse.
    const auto ms = clock != nullptr ? clock() : juce::Time::currentTimeMillis();

    g.setColour (lampColour (on, ms));
    g.fillEllipse (lamp);

    const auto rim = on ? juce::Colours::white.withBrightness (0.5f + 0.5f * (float) (ms % 1000) / 1000.0f)
                        : juce::Colours::darkred.withSaturation (0.66f).withBrightness (0.5f);
    // The cast picks the 0..255 overload of withAlpha; a float argument would be taken as 0..1.
    // 0x80 is about half opaque.
    g.setColour (rim.withAlpha ((juce::uint8) 0x80));
    g.drawEllipse (lamp, 2.0f);

    g.setFont (getLookAndFeel().getTextButtonFont (*this, h));
    g.setColour (findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.drawText ("REC", labelArea (w, h), juce::Justification::centred, true);
}

//==============================================================================
GrooveKiln_Editor::TabButton::Colours GrooveKiln_Editor::TabButton::coloursFor (juce::Colour raised, juce::Colour text, bool on) noexcept
{
    if (on)
        return { raised, text, text };

    return { raised.withMultipliedBrightness (0.5f), text.withMultipliedBrightness (0.5f), text.withMultipliedBrightness (0.66f) };
}

void GrooveKiln_Editor::TabButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool on = getToggleState();
    const auto textColour = findColour (textColourId);
    const auto colours = coloursFor (findColour (raisedColourId), textColour, on);

    // While on, the fill fades to transparent at the bottom, so that the tab runs into the page
    // below it. While off, both ends have the same colour and the gradient is flat.
    g.setGradientFill (juce::ColourGradient (colours.fill, 0.0f, 0.0f, on ? colours.fill.withAlpha (0.0f) : colours.fill, 0.0f, h, false));
    g.fillRect (getLocalBounds());

    g.setColour (colours.line);
    g.drawLine (0.0f, 0.0f, 0.0f, h + 1.0f, 2.0f);
    g.drawLine (w, 0.0f, w, h + 1.0f, 2.0f);
    g.drawLine (0.0f, 0.0f, w, 0.0f, 2.0f);

    // The closing line of an off tab continues the rule that the editor's paint draws to the left
    // of the first page tab and to the right of the last one. Together they form a baseline that
    // is open only under the tab that is on.
    if (! on)
    {
        g.setColour (textColour);
        g.drawLine (-1.0f, h, w + 2.0f, h, 2.0f);
    }

    g.setColour (colours.text);
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
juce::Rectangle<int> GrooveKiln_Editor::slotBounds (int i, int W, float top) noexcept
{
    // The width left after 10 px at the left, 50 px for the meter column and five gaps of 4 px is
    // shared by six slots. W = 680 gives sw = 100 and sh = 50; slot 1 starts at x = 114 and slot 5
    // ends at 630, which is W - 50.
    const float sw = (float) ((W - 10) - 20 - 50) / 6.0f;
    const float sh = 0.5f * sw;
    // Positions are worked out in float and truncated only here, so the lost fractions do not add
    // up from slot to slot.
    return { (int) (10.0f + (float) i * (sw + 4.0f)), (int) top, (int) sw, (int) sh };
}

GrooveKiln_Editor::BandLayout GrooveKiln_Editor::bandLayoutFor (int crossfadeX, int crossfadeY, int crossfadeW) noexcept
{
    BandLayout layout;
    // Two groups of four sliders start about 100 px left of the crossfade's centre. A crossfade at
    // (40, 477) and 200 wide gives x0 of about 40 and x1 of about 151, so the sliders stand at x =
    // 40, 62, 84, 106 and 151, 173, 195, 217, with y = 399.
    const float x0 = (float) ((double) (crossfadeX + crossfadeW / 2) - 99.999996);
    layout.y0 = (float) ((double) crossfadeY - 77.777775);
    layout.x1 = x0 + 111.111107f;

    const float steps[] { 0.0f, 22.222221f, 44.444443f, 66.666664f };

    for (int k = 0; k < 4; ++k)
    {
        layout.x[(size_t) k] = (int) (x0 + steps[k]);
        layout.x[(size_t) k + 4] = (int) (layout.x1 + steps[k]);
    }

    layout.y = (int) layout.y0;
    return layout;
}

// The order matters: the page layouts measure from the tabs' bottom edge and from the fingerprint
// slots, so both are placed before the page is. buttonClicked also ends up here, so a click lays
// the editor out again.
void GrooveKiln_Editor::resized()
{
    const int W = getWidth(), H = getHeight();

    learnTab.setBounds (W / 2 - 151, 5, 100, 20);
    buildTab.setBounds (W / 2 - 50, 5, 100, 20);
    mixTab.setBounds (W / 2 + 50, 5, 100, 20);

    const auto rowTop = (float) binsGraph.getBottom() + 8.0f;

    for (int i = 0; i < fingerprintSlots.size(); ++i)
        fingerprintSlots.getUnchecked (i)->setBounds (slotBounds (i, W, rowTop));

    // The button fills what is left of the row beside the last slot; without slots it keeps its
    // bounds. sh repeats the slot height of slotBounds, and the two have to change together. For W
    // = 680 the button starts at x = 634 and is 42 x 42.
    if (auto* last = fingerprintSlots.getLast())
    {
        const float sh = 0.5f * (float) ((W - 10) - 20 - 50) / 6.0f;
        const int rx = last->getRight() + 4;
        refreshAllButton.setBounds (rx, (int) (rowTop + 4.0f), W - rx - 4, (int) (sh - 8.0f));
    }

    if (learnTab.getToggleState())
        layOutLearn();
    else if (buildTab.getToggleState())
        layOutBuild();
    else
        layOutMix();

    // This comes after the page layout because layOutLearn moves the smoke graph that the slider
    // is measured from. The 45 px taken off the height leave 20 above and 25 below for the words
    // "exact" and "loose", which paint draws there.
    matchingSlider->setBounds (W - 25 - 13, smokeGraph.getY() + 20, 26, smokeGraph.getHeight() - 45);

    // The 17 px leave room for the 15 px captions that paint puts above the meters. With H = 600,
    // m is 46: the upper meter takes y 46 to 151 and the lower one 178 to 283.
    const double m = mixTab.getBottom() + 4 + 17;
    thruMeter.setBounds (W - 25 - 20, (int) m, 40, (int) (H * 0.2 - 15.0));
    beatsMeter.setBounds (W - 25 - 20, (int) (m + H * 0.2 + 12.0), 40, (int) (H * 0.2 - 15.0));
}

void GrooveKiln_Editor::layOutLearn()
{
    const int W = getWidth(), H = getHeight();
    binsGraph.setBounds (10, learnTab.getBottom() + 4, W - 10 - 50, (int) (H * 0.45));

    // Of the 28 px below the slots, the last 20 hold the title strip and the sub-tabs.
    const int o = fingerprintSlots.isEmpty() ? 0 : fingerprintSlots.getLast()->getBottom() + 8 + 20;

    // On "Thresholds" the graph leaves room below it for the two threshold sliders.
    const bool thresholds = thresholdsTab.getToggleState();
    smokeGraph.setGraphBounds ({ 13, o, W - 10 - 50 - 6, H - o - 4 }, thresholds);
    frameRow.setBounds (10, o, W - 10 - 50, H - o - 4);

    // From here on everything is measured from the bounds the smoke graph has after
    // setGraphBounds, so that call has to come first. The three tabs of 80 px end flush with the
    // graph's right edge.
    const int tabY = smokeGraph.getY() - 20;
    spectrumTab.setBounds (smokeGraph.getRight() - 240, tabY, 80, 17);
    thresholdsTab.setBounds (spectrumTab.getRight(), tabY, 80, 17);
    infoTab.setBounds (thresholdsTab.getRight(), tabY, 80, 17);

    const auto smoke = smokeGraph.getBounds();
    thresholdSlider->setBounds (smoke.getX(), smoke.getBottom() + 4, smoke.getWidth() / 2, 25);
    varianceSlider->setBounds (smoke.getX() + smoke.getWidth() / 2, smoke.getBottom() + 4, smoke.getWidth() / 2, 25);
}

void GrooveKiln_Editor::layOutBuild()
{
    const int W = getWidth(), H = getHeight();
    // The grid starts 24 px lower than the bins graph of the LEARN page and is 24 px shorter,
    // which leaves a row for the buttons while both end at the same height. With H = 600 the graph
    // spans 29 to 299 and the grid 53 to 299, so the slot row fits under either.
    stepGrid.setBounds (10, learnTab.getBottom() + 4 + 24, W - 10 - 50, (int) (H * 0.45 - 20.0 - 4.0));
    recordButton.setBounds (10, stepGrid.getY() - 22, 60, 20);
    snapButton.setBounds (recordButton.getRight() + 12, recordButton.getY(), 20, 20);
    getMidiButton.setBounds (stepGrid.getRight() - 40, recordButton.getY(), 40, 20);

    const int o = fingerprintSlots.isEmpty() ? 0 : fingerprintSlots.getLast()->getBottom() + 12 + 20;
    samplerControls->setBounds (13, o, W - 56, H - o - 4);
}

void GrooveKiln_Editor::layOutMix()
{
    const int W = getWidth(), H = getHeight();

    // Everything below is measured from the first slot; without one the page's components keep the
    // bounds they had.
    if (fingerprintSlots.isEmpty())
        return;

    const auto slot0 = fingerprintSlots.getFirst()->getBounds();

    for (int i = 0; i < deckStrips.size() && i < fingerprintSlots.size(); ++i)
    {
        const auto slot = fingerprintSlots.getUnchecked (i)->getBounds();
        deckStrips.getUnchecked (i)->setBounds (slot.getX(), 50, slot.getWidth(), slot0.getY() - 50 - 4);
    }

    midiMeter.setBounds (W - 25 - 5, slot0.getBottom() + 30, 10, (int) (H * 0.2 - 5.0));
    crossfadeSlider->setBounds (slot0.getX() + 30, slot0.getBottom() + 120, 200, 45);

    // Read back from the crossfade slider, so this must follow its setBounds.
    const auto bands = bandLayoutFor (crossfadeSlider->getX(), crossfadeSlider->getY(), crossfadeSlider->getWidth());

    // The processor creates the four Thru band parameters before the four Beats ones, which
    // matches the two groups of bandLayoutFor. The array gives null for an index out of range, and
    // that position then stays empty.
    for (int k = 0; k < 8; ++k)
        if (auto* slider = paramSliders[GrooveKilnProc::thruLoIndex + k])
            slider->setBounds (bands.x[(size_t) k], bands.y, 22, 66);

    // The last band slider ends about 89 px after x1, so 130 leaves a gap before the effect
    // panels. With x1 at about 151 the panels start at x = 281 and 441.
    const float x2 = bands.x1 + 130.0f;
    effectPanel1->setBounds ((int) x2, (int) (bands.y0 - 10.0f), 150, 150);
    effectPanel2->setBounds ((int) (x2 + 150.0f + 10.0f), (int) (bands.y0 - 10.0f), 150, 150);

    const auto placeSwitches = [] (const juce::Component& panel, juce::Component& thru, juce::Component& beats)
    {
        // Two switches of 75 px span exactly the 150 px of the panel above them.
        thru.setBounds (panel.getX(), panel.getBottom() + 4, 75, 20);
        beats.setBounds (panel.getX() + 75, panel.getBottom() + 4, 75, 20);
    };

    placeSwitches (*effectPanel1, slot1Thru, slot1Beats);
    placeSwitches (*effectPanel2, slot2Thru, slot2Beats);
}

//==============================================================================
void GrooveKiln_Editor::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto panel = findColour (panelColourId);
    const auto text = findColour (textColourId);

    g.setColour (panel);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, W - 2.0f), juce::jmax (0.0f, H - 2.0f), 4.0f);

    g.setGradientFill (juce::ColourGradient (panel.withMultipliedBrightness (1.35f), 0.2f * W, 0.2f * H,
                                             panel.withMultipliedBrightness (0.75f).withRotatedHue (W / 15000.0f), 0.9f * W, 0.9f * H, true));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, W - 3.0f), juce::jmax (0.0f, H - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, W - 1.5f), juce::jmax (0.0f, H - 1.5f), 4.0f, 1.5f);

    {
        // The rule is transparent at both ends and has the full text colour between 20% and 80% of
        // its length. For W = 680 it runs from 85 to 595 and is solid from 187 to 493.
        juce::ColourGradient rule (text.withAlpha (0.0f), (float) (getWidth() / 8), 0.0f,
                                   text.withAlpha (0.0f), (float) (7 * getWidth() / 8), 0.0f, false);
        rule.addColour (0.2, text);
        rule.addColour (0.8, text);
        g.setGradientFill (rule);
        const auto y = (float) learnTab.getBottom();
        g.drawLine (0.0f, y, (float) learnTab.getX(), y, 1.5f);
        g.drawLine ((float) mixTab.getRight(), y, W, y, 1.5f);
    }

    g.setColour (text);
    // widen adds room on both sides, because a meter can be narrower than its caption: the 10 px
    // MIDI meter gets a 40 px text area.
    const auto caption = [&g] (const juce::Component& meter, int widen, const char* name)
    {
        g.drawText (name, meter.getX() - widen, meter.getY() - 15, meter.getWidth() + 2 * widen, 15, juce::Justification::centred, true);
    };

    caption (thruMeter, 5, "THRU");
    caption (beatsMeter, 5, "BEATS");

    if (midiMeter.isVisible())
        caption (midiMeter, 15, "MIDI");

    // A pinned frame takes precedence over a focused fingerprint. The atomic pointer is loaded
    // once, so the null check and the colour use the same print even if the focus changes
    // meanwhile.
    juce::Colour highlight = findColour (darkBaseColourId);

    if (smokeGraph.hasPinnedFrame())
        highlight = juce::Colours::darkgrey;
    else if (auto* print = processor->getCorrelator().focusedPrint.load())
        highlight = print->colour;

    const auto smoke = smokeGraph.getBounds().toFloat();
    // The band is 3 px wider than the graph on each side; the jmax keeps its width from going
    // below zero.
    const float bandWidth = juce::jmax (-6.0f, smoke.getWidth()) + 6.0f;

    if (! mixTab.getToggleState())
    {
        g.setGradientFill (juce::ColourGradient (highlight.withAlpha ((juce::uint8) 0xA8), 0.0f, 0.0f,
                                                 highlight.withAlpha ((juce::uint8) 0x26), W, 0.0f, false));
        g.fillRect (smoke.getX() - 3.0f, smoke.getY() - 22.0f, bandWidth, juce::jlimit (0.0f, 20.0f, smoke.getHeight()));

        g.setColour (highlight.withAlpha ((juce::uint8) 0x26));
        g.fillRect (smoke.getX() - 3.0f, smoke.getY(), bandWidth, juce::jmax (0.0f, H - (float) getY() - 4.0f));

        g.setColour (highlight);
        g.drawLine (smoke.getX() - 1.5f, smoke.getY() - 22.0f, smoke.getX() - 3.0f, H - 4.0f, 3.0f);
    }

    if (matchingSlider->isVisible())
    {
        const auto s = matchingSlider->getBounds();
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.setColour (text);
        g.drawText ("exact", s.getX() - 5, s.getY() - 20, s.getWidth() + 10, 20, juce::Justification::centred, true);
        g.drawText ("loose", s.getX() - 5, s.getBottom(), s.getWidth() + 10, 20, juce::Justification::centred, true);
    }

    if (getMidiButton.isVisible())
    {
        const auto b = getMidiButton.getBounds();
        g.setFont (juce::Font (12.0f));
        g.setColour (text);
        g.drawText ("MIDI", b.getX() - 47, b.getY(), 45, b.getHeight(), juce::Justification::centredRight, true);
    }

    // Comes after the band was filled, so that the title lies on top of it.
    paintTitle (g, highlight);

    if (auto* label = crossfadeSlider->getLabel())
        label->setVisible (false);

    if (crossfadeSlider->isVisible())
    {
        const auto s = crossfadeSlider->getBounds().toFloat();
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        // A dark backing for the crossfade and the band sliders above it. With the crossfade at y
        // = 477 it spans 381 to 536, and the sliders take 399 to 465. They are child components,
        // so they are painted over it later.
        g.fillRoundedRectangle (s.getX() - 30.0f, s.getY() - 96.0f, s.getWidth() + 60.0f, s.getHeight() + 110.0f, 8.0f);

        g.setFont (juce::Font (15.0f, juce::Font::italic));
        g.setColour (text.withAlpha ((juce::uint8) 0xBF));

        const auto upwards = [&g] (const char* word, float x, float y)
        {
            // Turning by -90 degrees about (x, y) makes the word run upwards from that point, in
            // the area x to x + 20 and y - 100 to y. The opposite turn about the same point has to
            // follow, or everything drawn later would be rotated too.
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, x, y));
            g.drawText (word, juce::Rectangle<float> (x, y, 100.0f, 20.0f), juce::Justification::centredLeft, true);
            g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, x, y));
        };

        upwards ("THRU", s.getX() - 30.0f, s.getY());
        upwards ("BEATS", s.getRight() + 10.0f, s.getY());
    }

    // Drawn last, so this shading from light to dark also tints the captions and bands above.
    // Child components are painted after this method and are not affected.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x26), 0.0f, 0.0f,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x73), 0.0f, H, false));
    g.fillAll();
}

void GrooveKiln_Editor::paintTitle (juce::Graphics& g, juce::Colour highlight)
{
    const auto smoke = smokeGraph.getBounds().toFloat();
    // The left half of the coloured strip that paint fills above the smoke graph; the offsets and
    // the height limit match those used there.
    const auto title = juce::Rectangle<int> ((int) (smoke.getX() + 1.0f), (int) (smoke.getY() - 22.0f),
                                             (int) ((juce::jmax (-6.0f, smoke.getWidth()) + 6.0f) * 0.5f),
                                             (int) juce::jlimit (0.0f, 20.0f, smoke.getHeight()));
    const int focused = focusedIndex();

    if (learnTab.getToggleState())
    {
        juce::String text = "Input Viewer";

        // The same precedence as the highlight colour in paint: pinned frame, then focused
        // fingerprint, then the plain input. Indices count from 0, so frame 0 is shown as "Frame
        // 1".
        if (const int pinned = smokeGraph.getPinnedFrameIndex(); pinned >= 0)
            text = "Frame " + juce::String (pinned + 1);
        else if (focused >= 0)
            text = "Fingerprint " + juce::String (focused + 1);

        g.setFont (juce::Font (12.0f));
        g.setColour (highlight.withLightness (0.85f));
        g.drawText (text, title, juce::Justification::centredLeft, true);

        if (spectrumTab.isVisible())
        {
            const auto textColour = findColour (textColourId);
            // The line starts at x = 100 but stays transparent up to 140 and is solid only from
            // 220, so it fades in beside the title instead of cutting through it.
            g.setGradientFill (juce::ColourGradient (textColour.withAlpha (0.0f), 140.0f, 0.0f, textColour, 220.0f, 0.0f, false));
            const auto y = (float) spectrumTab.getBottom();
            g.drawLine (100.0f, y, (float) spectrumTab.getX(), y, 1.0f);
        }
    }
    else if (buildTab.getToggleState())
    {
        if (focused >= 0)
        {
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.setColour (highlight.withLightness (0.75f));
            g.drawText ("Sample " + juce::String (focused + 1), title, juce::Justification::centredLeft, true);
        }
    }
    else
    {
        auto& correlator = processor->getCorrelator();

        // The MIX page has no common highlight band; each deck's strip gets a backing and a left
        // edge in the colour of the fingerprint with the same index, or grey where there is none.
        for (int i = 0; i < deckStrips.size(); ++i)
        {
            auto* print = correlator.getPrint (i);
            const auto colour = print != nullptr ? print->colour : juce::Colours::grey;
            const auto strip = deckStrips.getUnchecked (i)->getBounds().toFloat();

            g.setColour (colour.withBrightness (0.15f).withAlpha ((juce::uint8) 0xB2));
            g.fillRect (strip);
            g.setColour (colour);
            g.drawLine (strip.getX() + 1.5f, strip.getY(), strip.getX() + 1.5f, strip.getBottom(), 3.0f);
        }
    }
}
