/*
 * Covers its parent with a dimming layer and a centred notice while the processor is loading or
 * downloading. The timer drives it: each tick reads the busy flags, shows or hides the component,
 * and advances the dot count that the next paint turns into text. Painting reads the flags again
 * for itself, through the same noticeFor(), so both agree on which notice wins. Size follows the
 * parent through the resize and hierarchy callbacks, which all end in fitToParent().
 */
#include "NotificationScreen.h"

#include "Style.h"
#include "core/InternalPlugin.h"

//==============================================================================
NotificationScreen::NotificationScreen (InternalPlugin* p)
    : processor (p)
{
    // Keeps running while the screen is hidden, because only a tick can make it visible again.
    startTimer (100);
}

NotificationScreen::~NotificationScreen()
{
    stopTimer();
}

juce::Rectangle<int> NotificationScreen::noticeBox (int w, int h) noexcept
{
    const int bw = juce::jmax (0, juce::jmin (210, w / 2));
    const int bh = juce::jmax (0, juce::jmin (90, h / 2));
    // In a screen 800 wide the box is 210 wide and starts at 400 - 105 = 295; at 300 wide it
    // shrinks to 150 and starts at 75.
    return { w / 2 - bw / 2, h / 2 - bh / 2, bw, bh };
}

float NotificationScreen::progressFillWidth (float p) noexcept
{
    // At p = 0.5 this is 116 - 49 = 67 pixels. The inner limit of 116 keeps the width from going
    // below zero for a negative p.
    return 116.0f - juce::jmin ((1.0f - p) * 98.0f, 116.0f);
}

juce::String NotificationScreen::dots (int dotCount)
{
    return juce::String::repeatedString (".", 1 + dotCount);
}

NotificationScreen::Notice NotificationScreen::noticeFor (bool loading, bool downloading) noexcept
{
    if (downloading)
        return Notice::downloading;

    return loading ? Notice::loading : Notice::none;
}

//==============================================================================
namespace
{
    /** The monitor the cover sits on; empty where there is no display at all (a host that makes
        an editor only to describe it, as the LV2 wrapper's manifest step does). */
    juce::Rectangle<int> monitorAreaOf (const juce::Component& c)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return {};

        return c.getParentMonitorArea();
    }
} // namespace

void NotificationScreen::fitToParent()
{
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), parent->getHeight());
    else
        setSize (monitorAreaOf (*this).getWidth(), monitorAreaOf (*this).getHeight());
}

void NotificationScreen::resized()
{
    // Keeps its position and covers the parent (or, before it has one, the monitor).
    const auto wanted = getParentComponent() != nullptr ? getParentComponent()->getLocalBounds()
                                                        : monitorAreaOf (*this);

    // setSize() calls back into resized(), so this check ends the recursion: once the size
    // matches, the nested call does nothing.
    if (getWidth() != wanted.getWidth() || getHeight() != wanted.getHeight())
        fitToParent();
}

void NotificationScreen::parentSizeChanged()
{
    fitToParent();
}

void NotificationScreen::parentHierarchyChanged()
{
    fitToParent();
}

void NotificationScreen::timerCallback()
{
    auto* p = processor.get();

    // The weak reference turns null when the processor is deleted; visibility is then left as it
    // was.
    if (p == nullptr)
        return;

    if (noticeFor (p->isLoading(), p->apiAdaptor.isDownloading ({})) != Notice::none)
    {
        setVisible (true);
        repaint();
        // Cycles through 0, 1, 2, 3, which dots() draws as one to four stops, so the animation
        // repeats every four ticks.
        dotCount = (dotCount + 1) % 4;
    }
    else
    {
        setVisible (false);
    }
}

void NotificationScreen::paint (juce::Graphics& g)
{
    auto* p = processor.get();

    if (p == nullptr)
        return;

    refreshColors();

    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (findColour (baseColourId, false).withAlpha ((juce::uint8) 0x80));

    const auto box = noticeBox (w, h);
    const auto x0 = (float) box.getX();
    const auto y0 = (float) box.getY();
    const auto bw = (float) box.getWidth();
    const auto bh = (float) box.getHeight();
    const auto panel = findColour (panelColourId, false);

    g.setColour (panel);
    g.fillRoundedRectangle (x0 + 1.0f, y0 + 1.0f, juce::jmax (0.0f, bw - 2.0f), juce::jmax (0.0f, bh - 2.0f), 4.0f);

    // The hue shift grows with horizontal position: a box from 295 to 505 turns the first colour
    // by about 0.020 of the hue circle and the second by about 0.034.
    const auto c1 = panel.withMultipliedBrightness (1.35f).withRotatedHue (x0 / 15000.0f);
    const auto c2 = panel.withMultipliedBrightness (0.75f).withRotatedHue ((x0 + bw) / 15000.0f);
    g.setGradientFill (juce::ColourGradient (c1, 0.2f * bw, 0.2f * bh, c2, 0.9f * bw, 0.9f * bh, true));
    // Two overlapping strokes of 1.5 form one frame, reaching from the box edge to 2.25 pixels
    // inside it.
    g.drawRoundedRectangle (x0 + 1.5f, y0 + 1.5f, juce::jmax (0.0f, bw - 3.0f), juce::jmax (0.0f, bh - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (x0 + 0.75f, y0 + 0.75f, juce::jmax (0.0f, bw - 1.5f), juce::jmax (0.0f, bh - 1.5f), 4.0f, 1.5f);

    // The work may have ended since the last tick; the box then stays without text until the next
    // tick hides the screen.
    const auto notice = noticeFor (p->isLoading(), p->apiAdaptor.isDownloading ({}));

    if (notice == Notice::none)
        return;

    const auto text = findColour (textColourId, false);
    const auto d = dots (dotCount);
    g.setColour (text);

    if (notice == Notice::downloading)
    {
        g.drawText (d + " Downloading " + d, box.getX(), (int) ((float) (h / 2) - 15.0f), box.getWidth(), 15,
                    juce::Justification::centred, true);

        const float progress = (float) p->apiAdaptor.downloadProgress.load() / 100.0f;
        g.setColour (text.interpolatedWith (findColour (accentColourId, false), progress));
        g.drawRect ((float) (w / 2 - 60), (float) (h / 2 + 4), 120.0f, 12.0f, 1.0f);
        // The fill sits 2 pixels inside the 120 by 12 outline, which is why a full bar is 116
        // wide.
        g.fillRect ((float) (w / 2 - 58), (float) (h / 2 + 6), progressFillWidth (progress), 8.0f);
    }
    else
    {
        g.drawText (d + " Loading " + d, box.getX(), (int) ((float) (h / 2) - 7.5f), box.getWidth(), 15,
                    juce::Justification::centred, true);
    }
}
