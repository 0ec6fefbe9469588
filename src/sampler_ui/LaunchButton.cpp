/*
 * Paints the launch button from a snapshot of the deck. paint() fills a Facts through factsOf(),
 * and the pure functions derive body colour and icon from that one snapshot, so the two agree even
 * if the audio thread changes the deck meanwhile. A pending state makes paint() start a timer,
 * whose callback repaints until the state has passed and then stops the timer. Rebinding moves the
 * listener and the parameter together, and the old deck must still exist at that moment.
 */
#include "LaunchButton.h"

#include "core/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/Style.h"

namespace
{
    constexpr int momentaryMode = 2;

    /** The red, green and blue of c scaled by f and truncated, alpha kept. */
    juce::Colour scaled (juce::Colour c, float f)
    {
        // f has to stay within 0 to 1, since a larger factor could push a channel past 255. With f
        // = 5/7, 255 becomes 182.
        return juce::Colour ((juce::uint8) (c.getRed() * f), (juce::uint8) (c.getGreen() * f),
                             (juce::uint8) (c.getBlue() * f), c.getAlpha());
    }

    /** A rounded outline from (1, 1) to (w - 1, h - 1) of corner radius w / 2: a circle for a
        square button, a pill for a taller one. */
    juce::Path outlineFor (int w, int h)
    {
        juce::Path p;
        const float r = (float) (w / 2);
        // The inset of 1 on each side takes 1 off the radius too: a width of 40 gives a shape 38
        // wide with radius 19, so its ends are fully round. The jmax stops tiny widths from giving
        // a negative radius.
        p.addRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, juce::jmax (0.0f, r - 1.0f));
        return p;
    }
} // namespace

//==============================================================================
LaunchButton::LaunchButton (SamplePlayer* d)
    : DeckParamHolder (d, SamplePlayer::launchParam),
      ZS_Button (heldParam),
      deck (d)
{
    getMidiParam()->setTriggerMode (momentaryMode);

    if (deck != nullptr)
        deck->addChangeListener (this);
}

LaunchButton::~LaunchButton()
{
    stopTimer();

    if (deck != nullptr)
        deck->removeChangeListener (this);
}

void LaunchButton::setSamplePlayer (SamplePlayer* newDeck)
{
    if (newDeck == deck)
        return;

    if (deck != nullptr)
        deck->removeChangeListener (this);

    deck = newDeck;
    // With no deck this falls back to the spare, so getMidiParam() stays non-null for the next
    // line. heldParam still names the constructor's parameter; use getMidiParam() for the current
    // one.
    setMidiParam (paramOrSpare (deck, SamplePlayer::launchParam));
    getMidiParam()->setTriggerMode (momentaryMode);

    if (deck != nullptr)
        deck->addChangeListener (this);

    repaint();
}

//==============================================================================
LaunchButton::Facts LaunchButton::factsOf (SamplePlayer& d)
{
    Facts f;
    f.state = d.getTransportState();
    f.recording = d.isRecording();
    f.playing = d.isPlaying();
    f.looping = d.getStretcher().looping != nullptr && AudioNode::realValueOf (*d.getStretcher().looping) != 0.0f;
    f.loaded = d.isLoaded();
    f.busy = d.isLoading() || d.isSaving();
    f.downloading = d.apiAdaptor.isDownloading ({});
    f.armToRec = d.isArmedToRecord();
    f.longClip = d.isLongClip();
    f.beforeEnd = (float) d.getClipLength() > d.getStretcher().getReadPosition();
    f.focused = d.sharedData->focusedDeck.load() == &d;
    f.meanLevel = 0.5f * d.audioNode.getShownLevel (true, 0)->load() + 0.5f * d.audioNode.getShownLevel (true, 1)->load();
    return f;
}

bool LaunchButton::blinks (int state) noexcept
{
    return state == SamplePlayer::Changing || state == SamplePlayer::RecordStopPending;
}

bool LaunchButton::blinkPhaseOn (bool hasHostPlayHead, double ppq, juce::uint32 msSinceStart) noexcept
{
    // floor keeps the spans equal across zero, where a plain cast would merge -0.5 and 0.5. 5.7
    // gives 5, odd and on; -0.5 gives -1, also on.
    if (hasHostPlayHead)
        return (((juce::int64) std::floor (ppq)) & 1) != 0;

    // Integer division numbers the spans: 250 ms is span 0, off; 450 ms is span 1, on; 700 ms is
    // span 2, off.
    return ((msSinceStart / 300) & 1) != 0;
}

LaunchButton::Icon LaunchButton::iconFor (const Facts& f) noexcept
{
    const bool stackingAndPlaying = f.state == SamplePlayer::Stacking && f.playing;

    // The order of the tests is their priority: Empty hides all other facts, and recording hides
    // looping and playing. A looping deck that plays without stacking gets loopYellowGreen.
    if (f.state == SamplePlayer::Empty)
        return f.armToRec ? Icon::armedRecord : Icon::greyPlay;

    if (f.recording)
        return Icon::record;

    if (f.looping)
        return stackingAndPlaying ? Icon::record : (f.playing ? Icon::loopYellowGreen : Icon::loopGreen);

    if (stackingAndPlaying)
        return Icon::loopRed;

    if (f.playing)
        return f.longClip ? Icon::stop : Icon::playing;

    return Icon::play;
}

juce::Colour LaunchButton::steadyColour (const Facts& f, juce::Colour base, juce::Colour panel) noexcept
{
    auto c = base;

    // The first match wins, so a loaded deck never shows the busy or downloading tint. A playing
    // deck whose position has passed the clip's end drops to the later cases. The green follows
    // the level: brightness is 0.2 at level 0 and 0.5 at level 1.
    if (f.recording || (f.state == SamplePlayer::Stacking && f.playing))
        c = base.interpolatedWith (juce::Colours::red, 0.66f);
    else if (f.playing && f.beforeEnd)
        c = (f.looping ? juce::Colours::yellowgreen : juce::Colours::green).withBrightness (0.2f + 0.3f * f.meanLevel);
    else if (f.loaded)
        c = base.interpolatedWith (panel, 0.66f);
    else if (f.busy)
        c = base.interpolatedWith (juce::Colours::orange, 0.66f);
    else if (f.downloading)
        c = base.interpolatedWith (juce::Colours::skyblue, 0.66f);

    if (f.focused)
        c = c.withMultipliedBrightness (2.0f).withRotatedHue (0.08f);

    return c.interpolatedWith (panel.withBrightness (0.5f), 0.33f);
}

juce::Colour LaunchButton::blinkColour (const Facts& f, bool on, juce::Colour ownPanel) noexcept
{
    if (! on)
        return ownPanel;

    if (f.recording || (f.state == SamplePlayer::Stacking && f.playing))
        return juce::Colours::darkred.withAlpha ((juce::uint8) 0xB2);

    return juce::Colours::lightgreen.withAlpha ((juce::uint8) 0x80);
}

//==============================================================================
const juce::DrawablePath* LaunchButton::iconPath (Icon icon)
{
    auto* style = StyleSheet::findFor (*this);

    if (style == nullptr)
        return nullptr;

    switch (icon)
    {
        case Icon::greyPlay:        return &style->playOutlineIcon;
        case Icon::armedRecord:     return &style->recordIcon;
        case Icon::record:          return &style->recordOnIcon;
        case Icon::loopYellowGreen: return &style->loopYellowGreenIcon;
        case Icon::loopGreen:       return &style->loopGreenIcon;
        case Icon::stop:            return &style->stopOnIcon;
        case Icon::playing:         return &style->playOnIcon;
        case Icon::play:            return &style->playIcon;
        // The recoloured copy is built once and owned by redLoop, because callers get a bare
        // pointer and must not free it. The other icons belong to the style sheet.
        case Icon::loopRed:
            if (redLoop == nullptr)
                redLoop = StyleSheet::copyIcon (style->loopIcon, juce::Colours::darkred);
            return redLoop.get();
    }

    return nullptr;
}

void LaunchButton::paint (juce::Graphics& g)
{
    refreshColors();

    const int w = getWidth(), h = getHeight();
    const auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto ownPanel = findColour (panelColourId);
    Facts f;

    if (deck != nullptr)
        f = factsOf (*deck);

    juce::Colour c;

    if (blinks (f.state))
    {
        if (! isTimerRunning())
        {
            // Set only when the timer is idle, so repaints during a blink don't restart the phase.
            // The 50 ms tick is finer than the 300 ms phase, which keeps the changes close to
            // time.
            blinkStart = juce::Time::getMillisecondCounter();
            startTimer (50);
        }

        const bool hasPlayHead = deck != nullptr && deck->getPlayHead() != nullptr;
        const auto ppq = shared->playHead.getPositionInfo().getPpqPosition().orFallback (0.0);
        c = blinkColour (f, blinkPhaseOn (hasPlayHead, ppq, juce::Time::getMillisecondCounter() - blinkStart), ownPanel);
    }
    else
    {
        c = steadyColour (f, laf.findColour (baseColourId), laf.findColour (panelColourId));
    }

    if (isMouseOverOrDragging())
        c = c.withMultipliedBrightness (1.2f);

    const auto outline = outlineFor (w, h);
    g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, scaled (ownPanel, 5.0f / 7.0f), (float) w, (float) h, false));
    g.fillPath (outline);
    g.setGradientFill (juce::ColourGradient (scaled (c, 5.0f / 7.0f), 0.0f, 0.0f,
                                             scaled (scaled (ownPanel, 5.0f / 7.0f), 5.0f / 7.0f), (float) w, (float) h, false));
    g.strokePath (outline, juce::PathStrokeType (1.5f));

    // The icon takes the middle three fifths of each side: a width of 50 gives x = 10 and width
    // 30. stretchToFit distorts it on a button that isn't square.
    if (auto* icon = iconPath (deck != nullptr ? iconFor (f) : Icon::greyPlay))
        icon->drawWithin (g, juce::Rectangle<float> ((float) (w / 5), (float) (h / 5), (float) (3 * w / 5), (float) (3 * h / 5)),
                          juce::RectanglePlacement::stretchToFit, 1.0f);
}

void LaunchButton::timerCallback()
{
    // The state is read again on each tick, so the timer ends by itself once the deck settles or
    // is set to null.
    if (deck != nullptr && blinks (deck->getTransportState()))
        repaint();
    else
        stopTimer();
}
