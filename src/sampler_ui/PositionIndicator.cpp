/*
 * Turns one cue's position in the clip into a marker's place on the waveform, and drags or key
 * presses back into cue edits. The parent calls checkLocation with the current view, and that
 * places or hides the marker. A drag reads the view from the parent viewer, stores the new cue
 * through setCueOf and then runs checkLocation itself, so the marker follows at once.
 */
#include "PositionIndicator.h"

#include "WaveformViewer.h"
#include "sampler/SamplePlayer.h"

PositionIndicator::PositionIndicator (SamplePlayer* deck, int cueIndex)
    : player (deck), index (cueIndex)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (true);
    // Registered on itself so that the KeyListener form of keyPressed receives this marker's own
    // keys.
    addKeyListener (this);
}

PositionIndicator::~PositionIndicator()
{
    removeKeyListener (this);
}

int PositionIndicator::xFor (float p, float start, float width, int parentWidth) noexcept
{
    // The view maps onto the parent less a 4-pixel margin on each side, and the 10 centres the
    // 20-pixel marker. With a parent of 308, start 0, width 1 and p 0.5, x is 150 + 4 - 10 = 144,
    // so the line falls at 154.
    return (int) ((float) (parentWidth - 8) * (p - start) / width + 4.0f - 10.0f);
}

void PositionIndicator::checkLocation (float start, float width)
{
    if (player == nullptr || index >= SamplePlayer::numCues || getParentComponent() == nullptr)
        return;

    const float p = player->getCue (index);

    // -1 is the value of an unset cue, the same one keyPressed writes.
    if (p == -1.0f)
    {
        setVisible (false);
        return;
    }

    if (player->isRecording())
        setVisible (false);

    if (p < start || p > start + width || width <= 0.0f)
    {
        setVisible (false);
        return;
    }

    const int x = xFor (p, start, width, getParentWidth());

    if (x == getX())
        return;

    setBounds (x, 5, 20, getParentHeight() - 10);
    setVisible (true);
    repaint();
}

WaveformViewer* PositionIndicator::findViewer() const
{
    return dynamic_cast<WaveformViewer*> (getParentComponent());
}

void PositionIndicator::mouseDrag (const juce::MouseEvent& e)
{
    auto* viewer = findViewer();

    if (viewer == nullptr || player == nullptr || viewer->getWidth() <= 0)
        return;

    // Measured against the viewer, since the marker itself moves during the drag.
    const float f = juce::jlimit (0.0f, 1.0f, (float) e.getEventRelativeTo (viewer).x / (float) viewer->getWidth());
    WaveformViewer::setCueOf (*player, index, f * viewer->viewWidth + viewer->viewStart);
    checkLocation (viewer->viewStart, viewer->viewWidth);
}

bool PositionIndicator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const bool deleteKey = key.getKeyCode() == juce::KeyPress::backspaceKey || key.getKeyCode() == juce::KeyPress::deleteKey;
    const auto mods = key.getModifiers();

    // A delete key with a modifier held is left alone.
    if (deleteKey && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()) && player != nullptr)
        WaveformViewer::setCueOf (*player, index, -1.0f);

    // Returned even after a delete, so the key press still travels on to other handlers.
    return false;
}

void PositionIndicator::paint (juce::Graphics& g)
{
    auto c = juce::Colours::lime.withRotatedHue ((float) index / 12.0f).withBrightness (0.6f);

    if (hasKeyboardFocus (false))
        c = c.withBrightness (1.0f);
    else if (isMouseOver())
        c = c.withMultipliedBrightness (1.1f);

    g.setColour (c);
    const int w = getWidth(), h = getHeight();

    // Below 31 pixels the number is dropped and the line takes the full height.
    if (h < 31)
    {
        if (h >= 1)
            g.fillRect (w / 2, 0, 1, h);
        return;
    }

    g.drawText (juce::String (index + 1), 0, 0, w, 15, juce::Justification::centred, true);

    if (h >= 16)
        g.fillRect (w / 2, 15, 1, h - 15);
}
