/*
 * Shows the deck's play mode as a glyph and steps to the next mode on a click. mouseDown() turns
 * off a running loop, asks nextPlayMode() for the successor, applies it to the deck and announces
 * the change. paint() reads the mode from the deck each time, so the widget holds no copy that
 * could go stale. setSamplePlayer() keeps the change listener on the current deck only.
 */
#include "PlayModeToggle.h"

#include "sampler/SamplePlayer.h"
#include "ui/Style.h"

PlayModeToggle::PlayModeToggle (SamplePlayer* d)
{
    setTooltip ("Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSamplePlayer (d);
}

PlayModeToggle::~PlayModeToggle()
{
    if (auto* d = getSamplePlayer())
        d->removeChangeListener (this);
}

void PlayModeToggle::setSamplePlayer (SamplePlayer* newDeck)
{
    auto* old = getSamplePlayer();

    // The same deck needs no work. Null to null goes on, but then only repaints.
    if (old == newDeck && old != nullptr)
        return;

    if (old != nullptr)
        old->removeChangeListener (this);

    deck = newDeck;

    if (newDeck != nullptr)
        newDeck->addChangeListener (this);

    repaint();
}

SamplePlayer* PlayModeToggle::getSamplePlayer() const
{
    return deck.get();
}

int PlayModeToggle::nextPlayMode (int mode, int clipLength, int measureLength) noexcept
{
    switch (mode)
    {
        case SamplePlayer::loopMode:    return SamplePlayer::sampleMode;
        case SamplePlayer::sampleMode:  return SamplePlayer::drumMode;
        // Drum goes on to loop only if the clip fills at least 80% of a measure. With a measure of
        // 100000, a clip of 90000 leads to loop, while 70000 skips it and returns to sample.
        case SamplePlayer::drumMode:    return (double) clipLength >= 0.8 * measureLength ? SamplePlayer::loopMode
                                                                                           : SamplePlayer::sampleMode;
        default:                        return mode;
    }
}

void PlayModeToggle::mouseDown (const juce::MouseEvent&)
{
    auto* d = getSamplePlayer();

    if (d == nullptr)
        return;

    const int mode = d->getPlayMode();

    // Track mode isn't part of the click cycle, so a click leaves the deck untouched.
    if (mode == SamplePlayer::trackMode)
        return;

    auto& looping = *d->getStretcher().looping;

    // An active loop is ended before the step, which also puts the gain multiplier back to 1.
    if ((mode == SamplePlayer::loopMode || mode == SamplePlayer::sampleMode) && AudioNode::realValueOf (looping) != 0.0f)
    {
        d->setPlayMode (SamplePlayer::sampleMode);
        looping.updateValue (0.0f, true, 0.0);
        d->audioNode.setGainMultiplier (1.0f);
    }

    // Uses the mode read before the block above. Reading it again would give sampleMode after a
    // loop was ended, and a click in loop mode would land on drum instead of sample.
    const int next = nextPlayMode (mode, d->getClipLength(), d->getMeasureLength());

    // Only drum mode leads here, so the loop switched on now can't be the one ended above.
    if (next == SamplePlayer::loopMode)
        d->setLooping (true);

    d->setPlayMode (next);
    d->refreshMode();
    // The message reaches the deck's other listeners later, as sendChangeMessage is asynchronous;
    // this widget repaints without waiting for it.
    d->sendChangeMessage();
    repaint();
}

void PlayModeToggle::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int glyphH = juce::jmin (h, 2 * h / 3);
    const auto text = findColour (textColourId);

    g.setColour (findColour (raisedColourId).withAlpha (0.5f));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f, 1.5f);

    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("mode", 0, 0, w, 20, juce::Justification::centred, true);

    auto* d = getSamplePlayer();

    if (d == nullptr)
        return;

    // The glyph gets the lower two thirds less a margin of 4: 50 x 60 gives glyphH = 40 and an
    // area of 42 x 32 at (4, 24). The jmax calls stop small sizes from going negative.
    const juce::Rectangle<float> area (4.0f, (float) (h - glyphH + 4), (float) juce::jmax (0, w - 8), (float) juce::jmax (0, glyphH - 8));
    auto* style = StyleSheet::findFor (*this);
    const float y = (float) (2 * h / 3);

    switch (d->getPlayMode())
    {
        case SamplePlayer::loopMode:
            if (style != nullptr)
                StyleSheet::copyIcon (style->loopIcon, text)->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 1.0f);
            break;

        case SamplePlayer::sampleMode:
        {
            juce::Path arrow;
            arrow.addArrow ({ 5.0f, y, (float) w - 10.0f, y }, 4.0f, 10.0f, 10.0f);
            g.fillPath (arrow);
            break;
        }

        case SamplePlayer::drumMode:
            g.drawLine (7.0f, y, (float) w - 7.0f, y, 2.5f);
            g.drawLine (7.0f, y - 5.0f, 7.0f, y + 5.0f, 2.5f);
            g.drawLine ((float) w - 7.0f, y - 5.0f, (float) w - 7.0f, y + 5.0f, 2.5f);
            break;

        // Track mode ends up here; its grey icon matches a mode that clicks don't change.
        default:
            if (style != nullptr)
                StyleSheet::copyIcon (style->listIcon, juce::Colours::grey)->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 1.0f);
            break;
    }
}

void PlayModeToggle::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (getSamplePlayer() != nullptr)
        repaint();
}
