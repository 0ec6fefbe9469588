/*
 * Shows recent MIDI messages from a ring-shaped history, newest at the top, and highlights those
 * that share a note or controller with the clicked one. Clicking only stores the selected message;
 * the timer's repaint makes it visible. Painting and clicking both map rows through entryForRow,
 * so a click selects the entry drawn in that row.
 */
#include "MidiMonitor.h"

#include "core/MySharedData.h"
#include "ui/Style.h"

// The initialiser reads through sharedData, so that has to be constructed before history.
MidiMonitor::MidiMonitor()
    : history (sharedData->midiHistory)
{
}

MidiMonitor::MidiMonitor (const MidiHistory& h)
    : history (h)
{
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

//==============================================================================
int MidiMonitor::rowAt (float y) noexcept
{
    return juce::roundToInt (y) / rowHeight;
}

// Walks back from the slot before writeIndex, wrapping at the start. With n = 8 and writeIndex =
// 2, rows 0, 1 and 2 give entries 1, 0 and 7. Rows far below the list can give a negative result,
// so callers check the range.
int MidiMonitor::entryForRow (int row, int writeIndex, int n) noexcept
{
    return n > 0 ? (writeIndex - 1 - row + n) % n : -1;
}

// Values are ignored, so a note's on and off light up together. A default-constructed selection is
// neither note nor controller and highlights nothing.
bool MidiMonitor::isHighlighted (const juce::MidiMessage& row, const juce::MidiMessage& selected) noexcept
{
    if (row.isController())
        return selected.isController()
            && selected.getChannel() == row.getChannel()
            && selected.getControllerNumber() == row.getControllerNumber();

    if (row.isNoteOnOrOff())
        return selected.isNoteOnOrOff()
            && selected.getChannel() == row.getChannel()
            && selected.getNoteNumber() == row.getNoteNumber();

    return false;
}

//==============================================================================
void MidiMonitor::timerCallback()
{
    repaint();
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    const int n = history.size();

    if (n == 0)
        return;

    const int i = entryForRow (rowAt (e.position.y), history.getWriteIndex(), n);

    // The next timer tick shows the highlight.
    if (i < 0)
        selectedMessage = juce::MidiMessage();
    else if (i < n)
        selectedMessage = history[i];
}

void MidiMonitor::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    const auto bounds = getLocalBounds();
    const int n = history.size();

    g.fillAll (lf.findColour (darkBaseColourId));
    g.setColour (lf.findColour (textColourId));

    if (n == 0)
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawFittedText (emptyCaption, bounds, juce::Justification::centred, 1);
    }
    else if (getHeight() < listHeight)
    {
        g.drawFittedText (history.getMostRecent (0).getDescription(), bounds, juce::Justification::centred, 1);
    }
    else
    {
        const auto text = lf.findColour (textColourId);
        const auto accent = lf.findColour (accentColourId);
        // Read once, so all rows of this paint count back from the same position.
        const int w = history.getWriteIndex();

        for (int k = 0; k < numRows; ++k)
        {
            const int i = entryForRow (k, w, n);

            if (i < 0 || i >= n)
                continue;

            const auto message = history[i];
            g.setColour (isHighlighted (message, selectedMessage) ? accent : text);
            g.drawFittedText (message.getDescription(), 4, rowHeight * k, getWidth() - 8, 22,
                              juce::Justification::centredLeft, 1);
        }
    }

    g.setColour (lf.findColour (raisedColourId));
    g.drawRect (bounds, 2);
}
