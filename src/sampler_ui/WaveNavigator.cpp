/*
 * Draws the whole clip in miniature with a window over the part in view, and lets a drag move and
 * resize that window. A drag stores the new viewStart and viewWidth and sends a change message,
 * from which listeners learn of the new view. Messages from the clip and from the thumbnail both
 * arrive in changeListenerCallback, which loads the file if it is a new one and repaints. Dropped
 * files go to the deck, not to the thumbnail.
 */
#include "WaveNavigator.h"

#include "core/CheckedAudioFormats.h"
#include "sampler/SamplePlayer.h"
#include "ui/Style.h"

WaveNavigator::WaveNavigator (SamplePlayer* deck)
    : player (deck), clip (deck != nullptr ? &deck->getClip() : nullptr)
{
    CheckedAudioFormats::registerBasicFormats (formatManager);
    thumbnail = std::make_unique<juce::AudioThumbnail> (20, formatManager, thumbnailCache);
    thumbnail->addChangeListener (this);

    if (clip != nullptr)
    {
        clip->addChangeListener (this);

        // A clip loaded before this point may send no further message, so its file is picked up
        // here.
        if (clipReady())
            setFile (clip->getFile());
    }

    startTimer (33);
}

WaveNavigator::~WaveNavigator()
{
    // The clip belongs to the deck and is not destroyed here, so it must forget this listener.
    if (clip != nullptr)
        clip->removeChangeListener (this);

    thumbnail->removeChangeListener (this);
}

bool WaveNavigator::clipReady() const
{
    // A clip that is still loading or has no samples counts as not ready, and no waveform is drawn
    // for it.
    return clip != nullptr && ! clip->isLoading() && clip->getNumSamples() > 0;
}

void WaveNavigator::setFile (const juce::File& file)
{
    // The same path, ignoring case, is not loaded again. The thumbnail's own change messages lead
    // back here, so without this test each load would start another.
    if (! file.existsAsFile() || file.getFullPathName().equalsIgnoreCase (currentFile.getFullPathName()))
        return;

    currentFile = file;
    // The thumbnail takes ownership of the source.
    thumbnail->setSource (new juce::FileInputSource (file));
    startTime = 0.0;
    endTime = thumbnail->getTotalLength();
    startTimer (25);
}

juce::Range<double> WaveNavigator::dragWindow (double widthAtDown, float dy, double fx) noexcept
{
    // Dragging down narrows the window, and 150 pixels equal the full clip. From width 1 a drag of
    // 75 gives 0.5. With the mouse at 0.9 the start would be 0.65, but it is held at 0.5 so that
    // the window ends at 1.
    const double width = juce::jlimit (0.05, 1.0, widthAtDown - juce::roundToInt (dy) / 150.0);
    const double start = juce::jmin (juce::jlimit (0.0, 1.0, fx - width / 2.0), 1.0 - width);
    return { start, start + width };
}

void WaveNavigator::mouseDown (const juce::MouseEvent&)
{
    startAtDown = viewStart;
    // The width is kept from the press because each drag event gives its distance from there;
    // using the current width would count the movement repeatedly.
    widthAtDown = viewWidth;
}

void WaveNavigator::mouseDrag (const juce::MouseEvent& e)
{
    if (getWidth() <= 0)
        return;

    const auto window = dragWindow (widthAtDown, (float) e.getDistanceFromDragStartY(), (double) e.x / getWidth());
    viewStart = window.getStart();
    viewWidth = window.getLength();
    sendChangeMessage();
}

void WaveNavigator::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (darkBaseColourId));

    if (clipReady() && thumbnail->getTotalLength() > 0.0)
    {
        // Read again at each paint, so the drawing spans the length the thumbnail reports now.
        endTime = thumbnail->getTotalLength();
        const auto c = findColour (raisedColourId).withSaturation (0.33f).withBrightness (0.66f);
        juce::ColourGradient grad (c, 0.0f, 0.0f, c, 0.0f, (float) h, false);
        grad.addColour (0.5, c.withMultipliedBrightness (0.5f));
        g.setGradientFill (grad);
        thumbnail->drawChannels (g, { 2, 2, w - 4, h - 4 }, startTime, endTime, 0.96f);
    }

    // Inset by a pixel on each side: at a width of 300, start 0.25 and width 0.5 give x 76 and a
    // width of 148.
    const juce::Rectangle<float> window ((float) ((int) (viewStart * w) + 1), 3.0f, (float) ((int) (w * viewWidth) - 2), (float) (h - 6));
    g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x40));
    g.fillRoundedRectangle (window, 4.0f);
    g.setColour (findColour (textColourId));
    g.drawRoundedRectangle (window, 4.0f, 1.0f);
    g.setColour (findColour (oppositeColourId));
    g.drawRect (0, 0, w, h, 1);
}

// Takes the first file of a drop and ignores the rest.
void WaveNavigator::filesDropped (const juce::StringArray& files, int, int)
{
    // Through the deck, which marks itself dirty, so the host saves the new clip.
    if (player != nullptr && ! files.isEmpty())
        player->loadAudio (juce::File (files[0]));
}

void WaveNavigator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (clipReady())
        setFile (clip->getFile());

    repaint();
}
