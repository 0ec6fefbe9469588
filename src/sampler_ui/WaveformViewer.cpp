/*
 * Turns a deck's clip into a mirrored path with a colour gradient, paints it with the play head,
 * and maps mouse positions back to clip samples for scrubbing. Both directions share viewStart and
 * viewWidth, fractions of the clip that refreshUI copies from the navigator for long clips and
 * sets to the whole clip for others. Change messages from the deck or the navigator lead to a
 * rebuilt path and a new layout, while the timer repaints a moving deck. During a drag the mouse
 * code only stores a target in scrubPosition; the timer then steers the deck's speed towards it
 * until mouseUp withdraws the target.
 */
#include "DeckDrop.h"
#include "DeckParamHolder.h"
#include "WaveformViewer.h"

#include "content/libraryManager.h"
#include "core/MySharedData.h"
#include "web/API_Adaptor.h"
#include "sampler/SamplePlayer.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include <cmath>

namespace
{
    // Stands in for the logarithm of zero. columnLevel already maps everything at or below -60 dB
    // to 0, so this floor is never visible as a height.
    constexpr float minimumLevelDb = -100.0f;

    // A missing parameter reads as 0, so callers see "not looping", "no measures" or "speed 0"
    // instead of having to test the pointer.
    float realValue (MidiParam* p)
    {
        return p != nullptr ? AudioNode::realValueOf (*p) : 0.0f;
    }


    // The icon is named by a pointer to member, so one helper serves all of them. The caller owns
    // the tinted copy, and gets null when no style sheet is found for the component.
    std::unique_ptr<juce::Drawable> iconCopy (juce::Component& c, juce::DrawablePath StyleSheet::*icon, juce::Colour colour)
    {
        if (auto* style = StyleSheet::findFor (c))
            return StyleSheet::copyIcon (style->*icon, colour);

        return nullptr;
    }
} // namespace

//==============================================================================
WaveformViewer::WaveformViewer (SamplePlayer* p)
{
    unlockButton.setTooltip ("Purchase Audio");
    unlockButton.setConnectedEdges (3);
    unlockButton.setColour (juce::TextButton::buttonColourId, findColour (panelColourId));
    {
        // DrawableButton::setImages keeps copies of its own, so these drawables may end with the
        // block.
        auto lockImage = iconCopy (*this, &StyleSheet::lockIcon, juce::Colours::gold);
        auto dollarImage = iconCopy (*this, &StyleSheet::dollarIcon, juce::Colours::gold);
        unlockButton.setImages (lockImage.get(), dollarImage.get(), nullptr, lockImage.get());
    }
    // Added hidden: refreshUI shows it only for a preset the user does not own.
    addChildComponent (unlockButton);
    unlockButton.addListener (this);

    loadButton.setButtonText ("load");
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.setConnectedEdges (15);
    loadButton.setWantsKeyboardFocus (false);
    loadButton.setColour (juce::TextButton::buttonColourId, findColour (baseColourId));
    loadButton.setColour (juce::TextButton::buttonOnColourId, findColour (baseColourId));
    loadButton.setColour (textColourId, juce::Colours::red);
    {
        auto folder = iconCopy (*this, &StyleSheet::folderIcon, juce::Colours::white);
        auto cross = iconCopy (*this, &StyleSheet::crossIcon, juce::Colours::lightblue);
        loadButton.setImages (folder.get(), nullptr, nullptr, cross.get());
    }
    addAndMakeVisible (loadButton);
    loadButton.addListener (this);

    setName ("WaveformViewer");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setSamplePlayer (p);
    viewStart = 0.0f;
    viewWidth = 1.0f;
    startTimer (50);
    setOpaque (true);
    refreshUI();
}

WaveformViewer::~WaveformViewer()
{
    // The viewer does not own the deck. A deck must therefore stay alive until the viewer is
    // destroyed or bound to another one, as both paths still call removeChangeListener on it.
    if (player != nullptr)
        player->removeChangeListener (this);

    if (navigator != nullptr)
        navigator->removeChangeListener (this);

    markers.clear();
    navigator.reset();
}

void WaveformViewer::setSamplePlayer (SamplePlayer* p)
{
    // Binding the same deck again keeps its markers and navigator. refreshUI depends on this, as
    // it passes the current deck on every call.
    if (p == player)
        return;

    // The markers and the navigator were built with the old deck's pointer, so they go before the
    // new deck is taken over.
    markers.clear();

    if (navigator != nullptr)
    {
        navigator->removeChangeListener (this);
        removeChildComponent (navigator.get());
        navigator.reset();
    }

    if (player != nullptr)
        player->removeChangeListener (this);

    player = p;
    // resized() stops early without a deck and would leave the old envelope in place; clearing it
    // here covers the change to null.
    waveformPath.clear();

    if (player != nullptr)
    {
        player->addChangeListener (this);
        loadButton.setToggleState (player->isLoaded(), juce::dontSendNotification);

        // One marker per cue, in cue order. The array owns the markers, so clearing it also
        // deletes them.
        for (int k = 0; k < SamplePlayer::numCues; ++k)
        {
            auto* marker = markers.add (new PositionIndicator (player, k));
            addAndMakeVisible (marker);
            marker->checkLocation (viewStart, viewWidth);
        }

        navigator = std::make_unique<WaveNavigator> (player);
        addChildComponent (navigator.get());
        navigator->addChangeListener (this);
    }

    // Places the new navigator, which has no bounds yet, then positions the markers and builds the
    // new deck's envelope.
    resized();
}

//==============================================================================
bool WaveformViewer::clipReady() const
{
    // The mouse handlers and the waveform branch of paint rely on this: past it, player may be
    // dereferenced and the clip length is above zero.
    return player != nullptr && ! player->getClip().isLoading() && player->getClipLength() > 0;
}

bool WaveformViewer::isTrack() const
{
    return player != nullptr && player->isLongClip();
}

bool WaveformViewer::recordingOrStackingAndPlaying() const
{
    // Stacking alone is not enough, it has to be playing too. While this holds, the timer rebuilds
    // the envelope on each tick and the display turns red.
    return player != nullptr && (player->isRecording() || (player->getTransportState() == SamplePlayer::Stacking && player->isPlaying()));
}

double WaveformViewer::sampleAt (float x) const
{
    // With 48000 samples, a width of 400, viewStart 0.5 and viewWidth 0.25, x = 100 gives 48000 *
    // (0.25 * 0.25 + 0.5) = 27000. The result is not clamped: a drag beyond the edges gives
    // samples outside the visible range, even negative ones.
    const int n = player != nullptr ? player->getClipLength() : 0;
    return getWidth() > 0 ? (double) n * ((double) x / getWidth() * viewWidth + viewStart) : 0.0;
}

void WaveformViewer::setCueOf (SamplePlayer& deck, int index, float fraction)
{
    // JUCE delivers the change message later and merges calls made before delivery, so a quick run
    // of cue changes does not cost the listeners a callback for each.
    deck.setCue (index, fraction);
    deck.setDirty (true);
    deck.sendChangeMessage();
}

//==============================================================================
void WaveformViewer::refreshUI()
{
    if (player == nullptr)
        return;

    setSamplePlayer (player);
    const bool track = isTrack();

    // Has to come before resized() below: RebuildPath makes room for the navigator only when it is
    // visible.
    if (navigator != nullptr)
        navigator->setVisible (track);

    for (auto* m : markers)
    {
        if (realValue (player->getStretcher().looping.get()) != 0.0f)
            m->setVisible (false);
        else
            m->checkLocation (viewStart, viewWidth);
    }

    // Taken over before resized(), which places the markers and builds the envelope from this
    // range.
    viewStart = track && navigator != nullptr ? (float) navigator->viewStart : 0.0f;
    viewWidth = track && navigator != nullptr ? (float) navigator->viewWidth : 1.0f;

    for (auto* m : markers)
        m->setVisible (showMarkers);

    loadButton.setToggleState (player->isLoaded(), juce::dontSendNotification);

    if (player->isPresetOwned())
    {
        unlockButton.setVisible (false);
    }
    else
    {
        unlockButton.setBounds (getWidth() - 29, getHeight() - 29, 25, 25);
        unlockButton.setVisible (true);
        // The markers and navigator are added after this button and so lie above it, and the
        // navigator fills the bottom quarter where the button sits. The false keeps keyboard focus
        // where it is.
        unlockButton.toFront (false);
    }

    loadButton.repaint();
    resized();
    repaint();
}

// The sender is not examined, since refreshUI reads the deck's state and the navigator's range
// afresh in either case.
void WaveformViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    RebuildPath();
    refreshUI();
}

void WaveformViewer::resized()
{
    // Worked out before the deck test, so that the colours also exist for a viewer without a deck.
    waveColour = ColorShiftingComponent::shiftColour (findColour (panelColourId), 0.1f, 0.33f, 1.0f);
    // The gradient runs from the right edge to the left, so position 0 is the right edge.
    // RebuildPath therefore adds the colour of column x at 1 - x / w.
    waveformFill = juce::ColourGradient (waveColour, (float) getWidth(), (float) getHeight() / 2.0f,
                                         waveColour, 0.0f, (float) getHeight() / 2.0f, false);

    if (player == nullptr)
        return;

    const int w = getWidth(), h = getHeight();

    if (player->isLoaded())
    {
        loadButton.setBounds (w - 20, 2, 18, 18);
    }
    else
    {
        // Without a clip the button ends at mid-height, just above the invitation text in the
        // lower half. Its side is a quarter of the height but at least 15: a height of 100 gives
        // 25, a height of 60 gives 15.
        const int s = h / 4 >= 16 ? h / 4 : 15;
        loadButton.setBounds (w / 2 - s / 2, h / 2 - s, s, s);
    }

    if (navigator != nullptr)
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);

    for (int i = markers.size(); --i >= 0;)
        markers.getUnchecked (i)->checkLocation (viewStart, viewWidth);

    // Last, because the envelope is scaled by the navigator height set above.
    RebuildPath();
}

//==============================================================================
float WaveformViewer::columnLevel (float sum) noexcept
{
    // Maps -60 dB to 0 and +3 dB to 1. A sum of 0.1 is -20 dB and gives 40 / 63, about 0.63; a sum
    // of 1 is 0 dB and gives about 0.95. Silence skips the logarithm.
    const float level = sum > 0.0f ? juce::jmax (minimumLevelDb, 20.0f * std::log10 (sum)) : minimumLevelDb;
    return juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 63.0f);
}

float WaveformViewer::columnSum (const juce::Array<float>& cache, float b, float step, int r)
{
    // A block size of 0 means there is no cache to read, and it is a divisor below.
    if (b <= 0.0f)
        return 0.0f;

    // Snaps r down to a whole column step, so all positions within one step read the same blocks.
    // With a step of 100, r = 1234 becomes 1200.
    if (b != step)
        r = (int) (r / (int) juce::jmax (1.0f, step)) * (int) juce::jmax (1.0f, step);

    // Averages the blocks of one column plus three more. For blocks of 50, a step of 100 and r =
    // 1200, v is 5 and blocks 24 to 28 each add a fifth. Blocks beyond the cache add nothing but
    // still count in the divisor, so the level falls off at the clip's end.
    const float v = step / b + 3.0f;
    float sum = 0.0f;

    for (int i = 0; (float) i < v; ++i)
    {
        const int index = (int) std::floor ((float) i + (float) r / b);

        if (index >= 0 && index < cache.size())
            sum += cache.getUnchecked (index) / v;
    }

    return sum;
}

void WaveformViewer::RebuildPath()
{
    const int w = getWidth(), h = getHeight();

    if (w < 20 || h < 10)
        return;

    waveformPath.clear();
    waveformFill.clearColours();
    // Both end colours go in first, so the fill stays usable when one of the returns below ends
    // the build early.
    waveformFill.addColour (0.0, waveColour);
    waveformFill.addColour (1.0, waveColour);

    // Leaves the path empty while hidden; paint sees that and builds it once the viewer is
    // showing.
    if (! isShowing() || player == nullptr)
        return;

    auto& clip = player->getClip();
    const int n = clip.isLoading() ? 0 : player->getClipLength();
    const int c = h / 2;

    waveformPath.startNewSubPath ((float) w, (float) c);

    // Also taken while the clip loads, when n is 0. Path::isEmpty counts only lines and curves, so
    // a path with just its start point still reads as empty and the next paint tries again.
    if ((double) n * viewWidth < 100.0)
        return;

    // Clip samples per pixel column: 480000 samples at viewWidth 0.5 over 600 pixels make 400.
    // Close zooms can truncate to 0, hence the minimum of 1 below.
    const int step = (int) ((double) n * viewWidth / w);
    const float m = (float) juce::jmax (1, step);

    // A cache finer than a column is kept, as columnSum averages several blocks. Only a missing
    // cache, or one too coarse after zooming in, is built again.
    if (clip.getCacheBlockSize() == 0.0f || clip.getCacheBlockSize() > m)
        clip.buildCachedArray (m);

    const float b = clip.getCacheBlockSize();
    const auto left = clip.getCache (0);
    const auto right = clip.getCache (1);
    const bool red = recordingOrStackingAndPlaying();

    const auto sampleOf = [&] (int x) { return (int) ((double) n * (viewWidth * (double) x / w + viewStart)); };

    // The upper half shows channel 0 and is drawn from right to left, the lower half shows channel
    // 1 and returns from left to right, so the two form one closed outline. The column colours
    // come from channel 0 alone.
    for (int x = w - 2; x >= 1; --x)
    {
        const int r = sampleOf (x);
        const float sum = r >= 0 && r <= n ? columnSum (left, b, m, r) : 0.0f;
        const float level = columnLevel (sum);
        waveformPath.lineTo ((float) x, (float) c - level * (float) c);

        auto colour = waveColour;

        if (red)
            colour = colour.interpolatedWith (juce::Colours::red, 0.5f);

        // Saturation and brightness are replaced by values from the sum, so of the red mix above
        // only the hue remains. The last factor darkens towards both sides: with a width of 400 it
        // is 1 at x = 200 and 0.5 at x = 100.
        colour = colour.withSaturation (sum * 0.2f + 0.3f).withBrightness (sum * 0.5f + 0.05f)
                       .withRotatedHue ((1.0f - sum) * 0.1f)
                       .withMultipliedBrightness (1.0f - 2.0f * std::trunc (std::abs ((float) x - (float) w / 2.0f)) / (float) w);
        waveformFill.addColour (juce::jlimit (0.0, 1.0, 1.0 - (double) x / w), colour);
    }

    for (int x = 2; x <= w - 1; ++x)
    {
        const int r = sampleOf (x);
        const float sum = r >= 0 && r <= n ? columnSum (right, b, m, r) : 0.0f;
        waveformPath.lineTo ((float) x, (float) c + columnLevel (sum) * (float) c);
    }

    waveformPath.closeSubPath();

    // Leaves a side margin of 4 pixels and moves the centre line to the middle of the space above
    // the navigator. With h = 200 and a navigator of 50, the scale is 0.835 and the shift -8.5, so
    // the centre goes from 100 to 75, the middle of the remaining 150.
    const float navH = navigator != nullptr && navigator->isVisible() ? (float) navigator->getHeight() : 0.0f;
    waveformPath.applyTransform (juce::AffineTransform::scale (((float) w - 8.0f) / (float) w, ((float) h - 8.0f - navH / 2.0f) / (float) h)
                                     .translated (4.0f, 4.0f - navH / 4.0f));
}

//==============================================================================
float WaveformViewer::progressFor (double playPosition, int n) noexcept
{
    // In floating point: the dot moves along the bar, not from its start to its end at once.
    return n > 0 ? juce::jlimit (0.0f, 1.0f, (float) ((int) playPosition) / (float) n) : 0.0f;
}

juce::String WaveformViewer::titleFor (const juce::String& trackTitle, const juce::File& file)
{
    auto title = trackTitle.isNotEmpty() ? trackTitle : file.getFileNameWithoutExtension();
    return title.endsWith ("_p") ? title.dropLastCharacters (2) : title;
}

void WaveformViewer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 70 || h < 10)
        return;

    // Catches up on builds that were skipped while the viewer was hidden or the clip was loading.
    if (isShowing() && waveformPath.isEmpty())
        RebuildPath();

    if (h <= 30)
    {
        for (auto* child : getChildren())
            child->setVisible (false);

        // The bar does not cover the whole bounds as an opaque component must, so the parent has
        // to paint behind it.
        setOpaque (false);
        g.setColour (juce::Colours::grey);
        g.fillRoundedRectangle (5.0f, (float) h / 2.0f - 2.0f, (float) w - 10.0f, 4.0f, 2.0f);

        const float d = 0.75f * (float) h;
        const float p = player != nullptr && player->isPlaying()
                          ? progressFor (player->getStretcher().getReadPosition(), player->getClipLength()) : 0.0f;
        g.setColour (juce::Colours::white);
        // The dot travels w - d pixels, so its right edge just meets the viewer's at progress 1.
        g.fillEllipse (((float) w - d) * p, (float) h / 2.0f - d / 2.0f, d, d);
        return;
    }

    g.fillAll (findColour (darkBaseColourId));
    const auto invitation = [&] (const juce::String& text)
    {
        g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x80));
        g.setFont (juce::Font (11.0f, juce::Font::italic));
        g.drawText (text, 0, h / 2, w, h / 2, juce::Justification::centred, true);
    };

    if (player == nullptr)
    {
        invitation ("drop audio here");

        for (auto* m : markers)
            m->setVisible (false);
    }
    else if (! clipReady())
    {
        if (player->apiAdaptor.isDownloading ({}))
        {
            juce::Path pie;
            // downloadProgress counts in percent: 25 gives a quarter turn, clockwise from the top.
            pie.addPieSegment ((float) w / 2.0f - 20.0f, (float) h / 2.0f - 20.0f, 40.0f, 40.0f, 0.0f,
                               juce::MathConstants<float>::twoPi * (float) player->apiAdaptor.downloadProgress.load() / 100.0f, 0.0f);
            g.setColour (findColour (textColourId));
            g.fillPath (pie);
        }
        else
        {
            invitation (player->isLoading() || player->isSaving() ? "... loading ..." : "drop audio here");
        }

        for (auto* m : markers)
            m->setVisible (false);
    }
    else
    {
        const bool red = recordingOrStackingAndPlaying();
        g.setColour (juce::Colours::black);

        if (player->isLoaded() && ! isTrack())
        {
            const auto k = red ? juce::Colours::darkred : juce::Colours::white.withAlpha ((juce::uint8) 0x0D);
            const float measures = realValue (player->params[SamplePlayer::syncedLengthParam]);
            juce::ColourGradient shade (k, 0.0f, 0.0f, juce::Colours::transparentBlack, (float) w, 0.0f, false);

            // Each measure starts in colour k and fades out; the transparent stop 0.01 before the
            // next start makes that edge sharp. Four measures add the pairs 0.24/0.25, 0.49/0.5
            // and 0.74/0.75. The first measure needs no pair, since the gradient itself begins
            // with k.
            for (int j = 1; (float) j < measures; ++j)
            {
                shade.addColour (juce::jlimit (0.0, 1.0, (double) j / measures - 0.01), juce::Colours::transparentBlack);
                shade.addColour (juce::jlimit (0.0, 1.0, (double) j / measures), k);
            }

            g.setGradientFill (shade);
        }

        g.fillRect (0, 0, w, h);
        g.setGradientFill (waveformFill);
        g.fillPath (waveformPath);

        if (w > 12)
            g.fillRect (4, h / 2, w - 12, 1);

        const auto c0 = waveColour.withBrightness (0.7f).withSaturation (0.4f);
        g.setGradientFill (juce::ColourGradient (c0, (float) w / 2.0f, (float) h / 2.0f,
                                                 c0.withRotatedHue (0.1f).withMultipliedBrightness (0.4f), (float) w / 4.0f, (float) h, true));
        g.strokePath (waveformPath, juce::PathStrokeType (1.5f));

        if (player->isLoaded())
        {
            g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x80));
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.drawText (titleFor (player->getTrackTitle(), player->getClip().getFile()), 5, (int) (h - 20), 2 * w / 3, 20,
                        juce::Justification::centredLeft, true);
        }

        if (player->isPlaying() || player->isRecording())
            paintPlayHead (g, waveformPath);

        // Drawn after the waveform, title and play head, so the tint lies over all of them.
        if (! player->isPresetOwned())
        {
            g.setColour (juce::Colours::goldenrod.withAlpha ((juce::uint8) 0x33));
            g.fillAll();
        }
    }

    paintEdges (g);
}

void WaveformViewer::paintPlayHead (juce::Graphics& g, const juce::Path& path)
{
    const int w = getWidth(), h = getHeight();
    const int n = player->getClipLength();
    const int s = (int) (viewStart * (float) n);
    const int e = (int) ((float) s + (float) n * viewWidth);
    const bool red = recordingOrStackingAndPlaying();
    const int pos = (int) (player->isRecording() ? player->getStretcher().getWritePosition() : player->getStretcher().getReadPosition());

    // A head outside the visible range is not drawn. The test for e <= s also keeps the division
    // for x below from being by zero.
    if (pos < s || pos > e || e <= s)
        return;

    // The tail is 2 * t and the glow 5 * t pixels long, so speed 1 gives 20 and 50 pixels. A
    // negative speed makes t negative and puts the tail on the other side of the head.
    const float t = 10.0f * realValue (player->getStretcher().freq.get());
    auto c = juce::Colours::yellowgreen.withRotatedHue (t / 200.0f);
    c = red ? juce::Colours::red : c.withAlpha ((juce::uint8) 0x66);

    float a = 1.0f;

    // The head of a short clip that is not looping fades with the deck's envelope. Loops, long
    // tracks and the red state are drawn at full strength.
    if (realValue (player->getStretcher().looping.get()) == 0.0f && ! isTrack())
        a = player->getStretcher().envelope.level.load();

    if (red)
        a = 1.0f;

    // Scales the alpha by a: 0x66 is 102, so half the envelope level leaves 51. The hue shifts as
    // the level falls.
    const auto c2 = c.withRotatedHue ((1.0f - a) * 0.3f)
                     .withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * a)));
    const float x = (float) (pos - s) / (float) (e - s) * (float) w;

    // Both gradients end at the head: nothing ahead of it is lit.
    const auto behindHead = [x] (float from, juce::Colour colour)
    {
        // A gradient continues its end colours beyond its two points, so both ends are transparent
        // and only the stretch between them is lit. With t = 10 the tail starts at x - 20, the
        // span is 21 and the full colour sits at 20 / 21, exactly at the head.
        juce::ColourGradient grad (juce::Colours::transparentBlack, from, 0.0f, juce::Colours::transparentBlack, x + 1.0f, 0.0f, false);
        const float span = x + 1.0f - from;
        grad.addColour (span > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((x - from) / span)) : 0.0, colour);
        return grad;
    };

    g.setGradientFill (behindHead (x - 2.0f * t, c2));

    // The rectangle needs a positive width, so a t of zero or less takes x as its left edge and
    // negates the length.
    if (t > 0.0f)
        g.fillRect (x - 2.0f * t, 0.0f, 2.0f * t, (float) h);
    else
        g.fillRect (x, 0.0f, -2.0f * t, (float) h);

    // Below a fifth of normal speed the tail is shorter than 4 pixels, and vanishes at a
    // standstill; the line keeps the head visible.
    if (t < 2.0f)
    {
        g.setColour (c2);
        g.drawLine (x, 0.0f, x, (float) h, 2.0f);
    }

    const auto glow = (red ? juce::Colours::orangered : juce::Colours::blanchedalmond)
                          .withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) (a * 255.0f)));
    g.setGradientFill (behindHead (x - 5.0f * t, glow));
    g.fillPath (path);
}

void WaveformViewer::paintEdges (juce::Graphics& g)
{
    paintBevel (g, this);

    if (dragHover)
    {
        g.setColour (juce::Colours::greenyellow);
        g.drawRect (0, 0, getWidth(), getHeight(), 2);
        // The cursor is set while painting, so the drag handlers only need to set dragHover and
        // repaint. clearDragHover resets it after a drop.
        setMouseCursor (juce::MouseCursor::CopyingCursor);
    }
}

//==============================================================================
WaveformViewer::Chase WaveformViewer::chaseFor (double d) noexcept
{
    // At speed d, a distance of d quarter seconds is covered in a quarter second, so the head
    // slows as it nears the mouse. d = 2 gives speed 2, d = -20 is held at -16, and d = 40, more
    // than 8 seconds away, jumps with speed 4.
    if (d < -32.0 || d > 32.0)
        return { (float) juce::jlimit (-4.0, 4.0, d), true };

    return { (float) juce::jlimit (-16.0, 16.0, d), false };
}

juce::PopupMenu WaveformViewer::metadataMenu (const juce::ValueTree& meta)
{
    juce::PopupMenu menu;

    const auto itemsOf = [] (const juce::ValueTree& tree, juce::PopupMenu& m)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            // The first false disables the item, so it can be read but not chosen.
            m.addItem (name.toString() + ": " + tree.getProperty (name).toString(), false, false, [] {});
        }
    };

    // Goes one level deep: a child's own children are not listed.
    for (const auto& child : meta)
    {
        juce::PopupMenu sub;
        itemsOf (child, sub);
        menu.addSubMenu (child.getType().toString(), sub);
    }

    menu.addSeparator();
    itemsOf (meta, menu);
    return menu;
}

void WaveformViewer::showMetadataMenu()
{
    // Needs a deck; mouseDown has tested for one before it calls this.
    metadataMenu (player->getMetaTree()).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}

void WaveformViewer::mouseDown (const juce::MouseEvent& e)
{
    // Both flags are set ahead of the returns below, because mouseDrag and mouseUp read
    // pressOnViewer even when this press did nothing else.
    pressOnViewer = e.eventComponent == this;
    draggedOut = false;

    if (player == nullptr)
        return;

    if (shared->isUserAdmin() && e.mods.isPopupMenu())
        showMetadataMenu();

    if (! clipReady() || ! pressOnViewer)
        return;

    player->jumpReadPosition (sampleAt ((float) e.x));
    // Speed 0 holds the sound at the pressed spot. scrubPosition is left alone until the mouse is
    // dragged, so a press without movement starts no chase.
    DeckParamHolder::setWhenDifferent (player->params[SamplePlayer::freqParam], 0.0f);
    player->setScrubbing (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    player->focus();
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (! clipReady() || ! pressOnViewer)
        return;

    // draggedOut limits this to one external drag per press, though mouseDrag keeps being called.
    if (! draggedOut && startsDragOut (player->isPresetOwned(), getLocalBounds().contains (e.getPosition()), e.getDistanceFromDragStart()))
    {
        draggedOut = true;
        const auto file = player->getClip().getFile();
        // The false forbids the receiver to move the file, so the clip stays where it is for the
        // deck.
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.existsAsFile() ? file.getFullPathName() : juce::String() }, false, this);
    }

    // Only the target is stored here; timerCallback turns its distance from the play head into a
    // speed.
    scrubPosition = sampleAt ((float) e.x);

    // The chase only sets speed and position, so a deck at rest has to be started for the drag to
    // have an effect.
    if (! player->isPlaying())
        player->play ((int) scrubPosition, 1.0f);
}

bool WaveformViewer::startsDragOut (bool owned, bool mouseInside, int distanceFromPress) noexcept
{
    return owned && ! mouseInside && distanceFromPress > 200;
}

void WaveformViewer::mouseUp (const juce::MouseEvent& e)
{
    if (! clipReady() || ! pressOnViewer)
        return;

    // The speed and the target belong together: with scrubPosition still set, the next timer tick
    // would overwrite the restored speed of 1.
    DeckParamHolder::setWhenDifferent (player->params[SamplePlayer::freqParam], 1.0f);
    scrubPosition = -1.0;
    player->setScrubbing (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // A deck that is still playing simply carries on from where the scrub left it; the steps below
    // are for one that has stopped.
    if (player->isPlaying())
        return;

    player->play ((int) sampleAt ((float) e.x), 1.0f);

    // Playback started by this release is let go again in drumMode, or when its position is
    // already at or past the clip's end.
    if (player->getPlayMode() == SamplePlayer::drumMode
        || (player->isPlaying() && player->getStretcher().getReadPosition() >= (float) player->getClipLength()))
        player->releasePlaySoon();
}

void WaveformViewer::mouseExit (const juce::MouseEvent&)
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void WaveformViewer::timerCallback()
{
    if (! isShowing() || player == nullptr)
        return;

    const bool red = recordingOrStackingAndPlaying();

    // The timer runs every 50 ms, so the envelope follows new material about 20 times a second.
    if (red)
        RebuildPath();

    if (player->isPlaying() || player->isRecording() || red || player->apiAdaptor.isDownloading ({}))
        repaint();

    const double rate = player->getSampleRate();

    // A scrubPosition of -1 means no drag is under way. The rate must be above zero because it
    // divides below.
    if (scrubPosition == -1.0 || shared->deviceSetup.bufferSize.load() == 0 || rate <= 0.0)
        return;

    // The distance in quarter seconds: at 44100 Hz, a mouse 22050 samples ahead gives 22050 /
    // 11025 = 2, and chaseFor answers with speed 2.
    const double d = ((int) scrubPosition - (int) player->getStretcher().getReadPosition()) / (rate * 0.25);
    const auto chase = chaseFor (d);
    DeckParamHolder::setWhenDifferent (player->params[SamplePlayer::freqParam], chase.speed);

    if (chase.jump)
        player->jumpReadPosition (scrubPosition);
}

//==============================================================================
void myMenuCallback (int result, WaveformViewer* viewer)
{
    // forComponent passes null when the viewer was deleted while the menu was open. A menu closed
    // without a choice reports 0, which is handed on as well.
    if (viewer != nullptr && viewer->getSamplePlayer() != nullptr)
    {
        viewer->getSamplePlayer()->loadMenuCallback (result);
        viewer->loadButton.setToggleState (viewer->getSamplePlayer()->isLoaded(), juce::dontSendNotification);
    }
}

void WaveformViewer::showLoadMenu()
{
    player->getLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                                         juce::ModalCallbackFunction::forComponent (myMenuCallback, this));
}

void WaveformViewer::buttonClicked (juce::Button* b)
{
    if (player == nullptr)
        return;

    if (b == &loadButton)
    {
        // The deck's state decides between eject and menu, not the button's toggle state, which
        // merely mirrors it.
        if (player->isLoaded())
        {
            player->clear();
            loadButton.setToggleState (false, juce::dontSendNotification);
        }
        else
        {
            showLoadMenu();
        }
    }
    else if (b == &unlockButton)
    {
        purchaseClip();
    }
}

void WaveformViewer::purchaseClip()
{
    // The temporary pointer ends with this line, but the member shared refers to the same
    // MySharedData and keeps it alive.
    auto* library = juce::SharedResourcePointer<MySharedData>()->getLibrary();

    if (library == nullptr || library->api == nullptr)
        return;

    // The library's client asks the user to confirm, naming the clip, and buys on a thread of its
    // own; the deck hears of it on the message thread, if it is still there.
    auto name = player->getClip().getFile().getFileNameWithoutExtension();

    if (name.endsWith ("_p"))
        name = name.dropLastCharacters (2);
    // The callback holds a weak reference to the deck and nothing of the viewer, so either may be
    // gone when the purchase ends.
    juce::WeakReference<SamplePlayer> deck (player);

    library->api->purchaseAudioClip (player->getAssetId(), name, [deck] (bool)
    {
        // Sent whatever the outcome, which the callback ignores: on the message each viewer asks
        // the deck again whether the preset is owned.
        if (auto* d = deck.get())
            d->sendChangeMessage();
    });
}

//==============================================================================
bool WaveformViewer::acceptsDescription (const juce::String& text)
{
    // Looks at the text alone, so a path is accepted whether or not the file exists. The fixed
    // words must match exactly, including their case.
    return text == "File Tree" || text.startsWith ("/") || text.startsWith ("~") || juce::URL::isProbablyAWebsiteURL (text)
        || text == "Sample" || text == "drum";
}

bool WaveformViewer::isInterestedInDragSource (const SourceDetails& details)
{
    return acceptsDescription (details.description.toString());
}

void WaveformViewer::clearDragHover()
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformViewer::itemDropped (const SourceDetails& details)
{
    // The whole drag description goes to DeckDrop, which does the loading; the hover state is
    // cleared even without a deck.
    if (player != nullptr)
        DeckDrop::load (*player, details);

    clearDragHover();
}

void WaveformViewer::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void WaveformViewer::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void WaveformViewer::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first of several dropped files is loaded.
    if (player != nullptr)
        player->loadAudio (juce::File (files.isEmpty() ? juce::String() : files[0]));

    clearDragHover();
}
