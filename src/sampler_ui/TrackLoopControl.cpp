/*
 * Maps a press on the strip to a slice length and switches the roll on until the release. Cell i
 * stands for baseLength times 2 to the power i, and the mouse handlers and paint share that rule,
 * so what is drawn matches what is played. The arrows at the ends change just baseLength, which
 * shifts the whole range by one doubling. The strip also listens to both parameters and repaints
 * when they change from elsewhere.
 */
#include "DeckParamHolder.h"
#include "TrackLoopControl.h"

#include "core/AudioNode.h"
#include "params/ParameterReferencer.h"
#include "ui/Style.h"

#include <cmath>

namespace
{

    // A missing parameter reads as 0, which is neither a running roll nor the length of a cell.
    float valueOf (MidiParam* p)
    {
        return p != nullptr ? AudioNode::realValueOf (*p) : 0.0f;
    }
} // namespace

TrackLoopControl::TrackLoopControl (MidiParam* length, MidiParam* trigger)
    : lengthParam (length), triggerParam (trigger)
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);

    // Either parameter may be null; the strip then works without it.
    for (auto* p : { lengthParam, triggerParam })
        if (p != nullptr)
            p->addChangeListener (this);
}

TrackLoopControl::~TrackLoopControl()
{
    for (auto* p : { lengthParam, triggerParam })
        if (p != nullptr)
            p->removeChangeListener (this);
}

int TrackLoopControl::numCellsFor (int w) noexcept
{
    // The 20 pixels are the two arrow zones, and a cell needs at least 30. A width of 215 gives
    // 195 / 30, so 6 cells.
    return juce::jlimit (0, 11, (w - 20) / 30);
}

int TrackLoopControl::cellAt (float x, int w) noexcept
{
    const int n = numCellsFor (w);

    if (n == 0)
        return 0;

    // The cells stretch to fill the space left over. At a width of 215 each of the 6 cells is 32.5
    // wide, so x 80 gives 70 / 32.5 and thus cell 2.
    const float c = (float) (w - 20) / (float) n;
    return (int) ((x - 10.0f) / c);
}

juce::String TrackLoopControl::labelFor (float value)
{
    static const char* const labels[] { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16" };

    // An exact comparison works because the values are powers of two, which a float holds without
    // rounding. Step 3 is 1/64 times 8, so 1/8.
    for (int i = 0; i < 11; ++i)
        if (value == std::ldexp (1.0f / 64.0f, i))
            return labels[i];

    return {};
}

void TrackLoopControl::mouseDown (const juce::MouseEvent& e)
{
    const int w = getWidth();
    const int n = numCellsFor (w);

    if (e.x <= 9)
    {
        // The range stops going down once its first cell is 1/64.
        if (baseLength > 1.0f / 64.0f)
            baseLength *= 0.5f;
    }
    else if (e.x > w - 10)
    {
        // Tests the last cell, not the base. With 6 cells a base of 1/4 ends at 8 and may double;
        // a base of 1/2 ends at 16 and stays.
        if (baseLength * std::ldexp (1.0f, juce::jmax (0, n - 1)) < 16.0f)
            baseLength *= 2.0f;
    }
    else
    {
        // Without cells (a narrow strip) a press rolls the base length.
        DeckParamHolder::setWhenDifferent (triggerParam, 1.0f);
        // With a base of 1/16, a press on cell 2 sets 1/16 times 4, so 1/4.
        DeckParamHolder::setWhenDifferent (lengthParam, baseLength * std::ldexp (1.0f, cellAt ((float) e.x, w)));
    }

    repaint();
}

void TrackLoopControl::mouseDrag (const juce::MouseEvent& e)
{
    // Only the length is written; the trigger stays as the press left it.
    DeckParamHolder::setWhenDifferent (lengthParam, baseLength * std::ldexp (1.0f, cellAt ((float) e.x, getWidth())));
    repaint();
}

void TrackLoopControl::mouseUp (const juce::MouseEvent&)
{
    // Sent wherever the mouse is released. After a press on an arrow the trigger is normally 0
    // already, and then nothing is written.
    DeckParamHolder::setWhenDifferent (triggerParam, 0.0f);
}

void TrackLoopControl::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 30 || h < 30)
        return;

    g.fillAll (findColour (baseColourId));
    const auto text = findColour (textColourId);
    const auto accent = findColour (accentColourId);
    g.setColour (text);
    g.drawArrow ({ 10.0f, (float) h / 2.0f, 0.0f, (float) h / 2.0f }, 0.0f, 8.0f, 6.0f);
    g.drawArrow ({ (float) w - 10.0f, (float) h / 2.0f, (float) w, (float) h / 2.0f }, 0.0f, 8.0f, 6.0f);

    const bool over = isMouseOver();

    if (over)
    {
        // The pointer's place is read at paint time, which is why mouseMove asks for a repaint.
        const int mx = juce::roundToInt (getMouseXYRelative().toFloat().x);
        g.setColour (text.withAlpha ((juce::uint8) 0x4C));

        if (mx < 11)
            g.fillRect (0, 0, 10, h);
        else if (mx > w - 10)
            g.fillRect (w - 10, 0, 10, h);
    }

    const int n = numCellsFor (w);
    const bool rolling = valueOf (triggerParam) == 1.0f;
    const float current = valueOf (lengthParam);

    if (w > 49 && n > 0)
    {
        const float c = (float) (w - 20) / (float) n;
        g.setFont (juce::Font (11.0f));

        for (int i = 0; i < n; ++i)
        {
            const float value = baseLength * std::ldexp (1.0f, i);
            const juce::Rectangle<float> cell ((float) (int) (10.0f + (float) i * c), 4.0f, c, (float) h - 8.0f);
            auto labelColour = text;

            // Both sides come from the same doubling rule, so equality finds the cell. A length
            // outside the shown range marks none.
            if (value == current)
            {
                g.setColour (rolling ? accent.withBrightness (0.1f) : text.withAlpha ((juce::uint8) 0x4C));

                // The current cell is filled while the mouse is over the strip or a roll runs, and
                // merely outlined otherwise.
                if (over || rolling)
                    g.fillRoundedRectangle (cell, 6.0f);
                else
                    g.drawRoundedRectangle (cell, 6.0f, 1.0f);

                if (rolling)
                {
                    g.setColour (accent.withBrightness (1.0f));
                    g.drawRoundedRectangle (cell, 6.0f, 1.0f);
                    labelColour = accent;
                }
            }

            g.setColour (labelColour);
            g.drawFittedText (labelFor (value), (int) (10.0f + (float) i * c), 0, (int) c, h, juce::Justification::centred, 1);
        }
    }

    g.setColour (findColour (oppositeColourId));
    g.drawRect (0, 0, w, h, 1);
}
