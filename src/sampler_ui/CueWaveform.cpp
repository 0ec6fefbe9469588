/*
 * Lets the user place and delete cues on the deck's waveform. A press either marks a new position
 * or selects an existing marker, and each choice cancels the other; the add and remove buttons
 * then write the deck's cue slots from that state. resized doubles as the state refresh, since it
 * enables the two buttons and moves the markers, so it is called after each of these changes.
 * Painting draws a mirrored, logarithmic envelope of the visible part of the clip.
 */
#include "CueWaveform.h"

#include "sampler/SamplePlayer.h"
#include "ui/Style.h"

#include <cmath>

CueWaveform::CueWaveform (SamplePlayer* deck)
    : WaveformViewer (deck)
{
    addButton.setColour (juce::TextButton::buttonColourId, findColour (accentColourId));
    addButton.setColour (juce::TextButton::buttonOnColourId, findColour (accentColourId));
    removeButton.setColour (juce::TextButton::buttonColourId, findColour (textColourId));
    removeButton.setColour (juce::TextButton::buttonOnColourId, findColour (textColourId));
    addAndMakeVisible (addButton);
    addAndMakeVisible (removeButton);
    addButton.addListener (this);
    removeButton.addListener (this);

    // The cue page edits cues, so it shows their markers (the plain viewer keeps them hidden).
    showMarkers = true;
    setName ("Cues");
    setWantsKeyboardFocus (true);
    // Listening to nested children as well brings presses on the markers to mouseDown, which tells
    // them apart by eventComponent.
    addMouseListener (this, true);
    resized();
}

CueWaveform::~CueWaveform()
{
    removeMouseListener (this);
}

// Maps a column's sum to a height on a log scale: 1/512 or less gives 0, 1 gives 0.6 and 64 gives
// 1. Nothing caps it above that.
float CueWaveform::logLevel (float sum) noexcept
{
    if (sum == 0.0f)
        return 0.0f;

    return juce::jmax (0.0f, (std::log2 (sum) + 9.0f) / 15.0f);
}

void CueWaveform::mouseDown (const juce::MouseEvent& e)
{
    // Drags and the release still scrub and play as on the viewer; the press moves nothing.
    pressOnViewer = e.eventComponent == this;

    if (! clipReady())
        return;

    // A press on the add or remove button matches neither branch, so the pending position or
    // selection survives until buttonClicked uses it.
    if (e.eventComponent == this)
    {
        newCuePosition = (float) sampleAt ((float) e.getEventRelativeTo (this).x);
        selectedCue = -1;
    }
    else if (auto* marker = dynamic_cast<PositionIndicator*> (e.eventComponent))
    {
        selectedCue = marker->getIndex();
        newCuePosition = -1.0f;
    }

    resized();
}

void CueWaveform::buttonClicked (juce::Button* b)
{
    if (player == nullptr)
        return;

    if (b == &addButton)
    {
        // Only a clip with samples takes a cue: a fraction of nothing would be no number.
        const int n = player->getClipLength();

        if (newCuePosition < 0.0f || n <= 0)
            return;

        // The first empty slot takes the cue. When all are taken, nothing changes and the position
        // stays pending.
        for (int k = 0; k < SamplePlayer::numCues; ++k)
        {
            if (player->getCue (k) == -1.0f)
            {
                // Cues are stored as a fraction of the clip: sample 22050 of 88200 becomes 0.25.
                setCueOf (*player, k, newCuePosition / (float) n);
                newCuePosition = -1.0f;
                selectedCue = k;
                resized();
                return;
            }
        }
    }
    else if (b == &removeButton && selectedCue != -1)
    {
        setCueOf (*player, selectedCue, -1.0f);
        selectedCue = -1;
        resized();
    }
}

void CueWaveform::resized()
{
    if (player == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    loadButton.setVisible (false);

    if (navigator != nullptr)
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);

    const bool buttons = h > 30;
    addButton.setVisible (buttons);
    removeButton.setVisible (buttons);
    addButton.setBounds (w - 44, 4, 20, 20);
    removeButton.setBounds (w - 24, 4, 20, 20);
    // -1 stands for "none" in both fields, so each button is enabled only while it has something
    // to act on.
    addButton.setEnabled (newCuePosition != -1.0f);
    removeButton.setEnabled (selectedCue != -1);

    for (int i = markers.size(); --i >= 0;)
        markers.getUnchecked (i)->checkLocation (viewStart, viewWidth);
}

void CueWaveform::timerCallback()
{
    repaint();
}

// Uses player unchecked, so call it only once the clip is known to be ready, as paint does.
juce::Path CueWaveform::buildEnvelope()
{
    const int w = getWidth(), h = getHeight();
    auto& clip = player->getClip();
    const int n = player->getClipLength();
    juce::Path p;
    p.startNewSubPath ((float) w, (float) h / 2.0f);

    // Clip samples per pixel column: 441000 samples at a viewWidth of 0.5 over 350 pixels give
    // 630. With less than one sample per pixel, step is 0 and only the flat centre line remains.
    const int step = (int) ((double) n * viewWidth / juce::jmax (1, w));
    const float m = (float) juce::jmax (1, step);

    if (step > 0)
    {
        // The cache is rebuilt only when there is none or its blocks are coarser than a column; a
        // finer one is kept, and columnSum gets both sizes.
        if (clip.getCacheBlockSize() == 0.0f || clip.getCacheBlockSize() > m)
            clip.buildCachedArray (m);

        const float b = clip.getCacheBlockSize();
        const auto cache = clip.getCache (0);

        // Runs from right to left because the path starts at the right edge and closes at the
        // left.
        for (int x = w - 2; x >= 1; --x)
        {
            const int r = (int) ((double) n * (viewWidth * (double) x / w + viewStart));
            const float e = logLevel (columnSum (cache, b, m, r));

            // A column without a usable number is left out, and the line joins its neighbours.
            if (std::isnan (e) || e > 100000.0f)
                continue;

            p.lineTo ((float) x, (float) h / 2.0f - e * (float) h / 2.0f);
        }
    }

    p.lineTo (0.0f, (float) h / 2.0f);
    // The flipped copy supplies the lower half, so only the upper one is computed.
    auto mirrored = p;
    mirrored.applyTransform (juce::AffineTransform::verticalFlip ((float) h));
    p.addPath (mirrored);
    // Shrinks the shape to leave a 4 pixel margin on each side: at width 350, x = 350 lands on
    // 346.
    p.applyTransform (juce::AffineTransform::scale (((float) w - 8.0f) / (float) w, ((float) h - 8.0f) / (float) h).translated (4.0f, 4.0f));
    return p;
}

void CueWaveform::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 70)
        return;

    // Too low for a waveform: draws just a centre line, the two side edges and a position line,
    // which rests at the left edge unless the deck is playing.
    if (h < 30)
    {
        g.setColour (findColour (raisedColourId));
        g.drawLine (0.0f, (float) h / 2.0f, (float) w, (float) h / 2.0f);
        g.drawLine (0.0f, 0.0f, 0.0f, (float) h);
        g.drawLine ((float) w, 0.0f, (float) w, (float) h);
        const float p = player != nullptr && player->isPlaying()
                          ? progressFor (player->getStretcher().getReadPosition(), player->getClipLength()) : 0.0f;
        g.setColour (findColour (accentColourId));
        g.drawLine ((float) w * p, 0.0f, (float) w * p, (float) h);
        return;
    }

    refreshColors();
    g.fillAll (findColour (baseColourId));

    if (! clipReady())
    {
        for (auto* marker : markers)
            marker->setVisible (false);

        paintEdges (g);
        return;
    }

    for (auto* marker : markers)
        marker->checkLocation (viewStart, viewWidth);

    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, w, h);

    const auto envelope = buildEnvelope();
    g.setColour (findColour (panelColourId));
    g.fillPath (envelope);

    if (w > 12)
        g.fillRect (4, h / 2, w - 12, 1);

    g.setColour (findColour (raisedColourId));
    g.strokePath (envelope, juce::PathStrokeType (1.2f));

    if (player->isPlaying() || player->isRecording())
        paintPlayHead (g, envelope);

    const int n = player->getClipLength();
    const float s = viewStart * (float) n, e = s + (float) n * viewWidth;
    // Where the pending cue falls in the view, from 0 to 1. With 1000 samples, viewStart 0.25 and
    // viewWidth 0.5, the view spans 250 to 750 and position 500 gives 0.5. An empty view gives -1,
    // which draws no line.
    const float q = e > s ? (newCuePosition - s) / (e - s) : -1.0f;

    if (newCuePosition >= 0.0f && q > 0.0f && q < 1.0f && h > 12)
    {
        g.setColour (findColour (accentColourId));
        g.fillRect ((int) (q * (float) w), 6, 1, h - 12);
    }

    g.setColour (findColour (baseColourId));
    // One backing for both buttons, which lie side by side at equal width: 42 x 22 pixels for two
    // of 20 x 20, a pixel over on every side.
    g.fillRect (addButton.getX() - 1, addButton.getY() - 1, 2 * addButton.getWidth() + 2, addButton.getHeight() + 2);
    paintEdges (g);
}
