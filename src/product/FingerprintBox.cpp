/*
 * Draws one print's slot and turns presses and drops on it into changes of that print or its deck.
 * A timer drives the drawing: each tick repaints, and paint() consumes the print's trigger flag,
 * moves the background one step on and refreshes the cell copy before drawing. The print is looked
 * up by index each time, never kept by address, and may be missing. A press waits for the
 * fingerprint lock, while painting only tries it.
 */
#include "FingerprintBox.h"

#include "PluginProcessor.h"
#include "sampler_ui/DeckDrop.h"
#include "ui/Style.h"

FingerprintBox::FingerprintBox (GrooveKilnProc* p, int i)
    : processor (p),
      index (i)
{
    if (auto* style = StyleSheet::findFor (*this))
        enableButton.setImages (&style->powerIcon);

    enableButton.setClickingTogglesState (true);

    if (auto* print = processor->correlator.getPrint (index))
        enableButton.setToggleState (print->enabled.load(), juce::dontSendNotification);

    enableButton.onClick = [this]
    {
        if (auto* print = processor->correlator.getPrint (index))
            print->enabled = enableButton.getToggleState();
    };

    addAndMakeVisible (enableButton);

    // A press takes the keyboard focus, which the re-learn hint follows.
    setWantsKeyboardFocus (true);
    setOpaque (true);
    startTimer (25);
}

FingerprintBox::~FingerprintBox()
{
    stopTimer();
}

//==============================================================================
int FingerprintBox::cellsPerSide (int length) noexcept
{
    // Rounds down, so only complete squares are drawn: a row of 13 values gives 3 cells per side,
    // and its last 4 values have no cell.
    return length > 0 ? (int) std::sqrt ((double) length) : 0;
}

bool FingerprintBox::acceptsDescription (const juce::String& text)
{
    return text == "File Tree" || text.startsWith ("/") || text.startsWith ("~")
        || juce::URL::isProbablyAWebsiteURL (text) || text == "Sample" || text == "drum";
}

juce::Colour FingerprintBox::nextBackground (juce::Colour b, juce::Colour printColour,
                                             bool flash, bool learnedAndEnabled) noexcept
{
    // The fade takes a tenth off per paint until the brightest channel is at or below 0.4 x 255 =
    // 102: 200 becomes 180, then 162, and so on. The floor keeps the slot from fading to black.
    if (flash)
        b = printColour.withLightness (0.9f).withSaturation (0.5f);
    else if ((float) juce::jmax (b.getRed(), b.getGreen(), b.getBlue()) / 255.0f > 0.4f)
        b = b.withMultipliedBrightness (0.9f);

    // The caller stores the result and passes it in again, so the desaturation compounds: 0.6
    // becomes about 0.2, then 0.07, and the slot is grey after a few paints.
    return learnedAndEnabled ? b : b.withMultipliedSaturation (0.33f);
}

//==============================================================================
void FingerprintBox::resized()
{
    enableButton.setBounds (4, getHeight() - 27, 25, 25);
}

void FingerprintBox::timerCallback()
{
    // Counts the children too: otherwise the button, once shown under the mouse, would end the
    // hover that shows it.
    enableButton.setVisible (isMouseOver (true));
    repaint();
}

void FingerprintBox::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();

    auto& correlator = processor->correlator;
    int focused = -1;

    // The focused pointer is only compared with the array's entries. No focus, or a print no
    // longer in the array, leaves -1, so the press just focuses this slot.
    if (auto* f = correlator.focusedPrint.load())
    {
        const juce::ScopedLock sl (correlator.prints.getLock());
        focused = correlator.prints.indexOf (f);
    }

    if (focused != index)
    {
        processor->focusFingerprint (index);
        return;
    }

    // Same half as the hint in paint(), without the middle column: at width 100, x must be 51 or
    // more.
    if (e.getEventRelativeTo (this).getPosition().x > getWidth() / 2)
    {
        // Forget the sound: the print learns anew from the next onset in its band. The worker
        // reads the frame under the fingerprint lock, so it is cleared under it.
        if (auto* print = correlator.getPrint (index))
        {
            const juce::ScopedLock pl (processor->fingerprintLock);
            print->learned = false;
            print->onsetFrame.clear();
        }
    }
}

//==============================================================================
void FingerprintBox::refreshCellCopy()
{
    auto* print = processor->correlator.getPrint (index);

    if (print == nullptr)
    {
        cellsShown = false;
        return;
    }

    // A busy worker keeps the last copy on show.
    const juce::ScopedTryLock tl (processor->fingerprintLock);

    if (! tl.isLocked())
        return;

    const auto& cepstrum = print->filteredPrint;
    // Two frames are involved: the onset frame's deviation decides whether there is a grid, the
    // filtered print supplies its values. paintCells() therefore tests the copied deviation as
    // well.
    cellsShown = print->learned.load() && print->onsetFrame.mfccStats[0].stdDev > 0.0f;
    cellRow.clearQuick();
    cellRow.addArray (cepstrum.mfcc[0]);
    cellNorm = cepstrum.mfccStats[0].norm;
    cellStdDev = cepstrum.mfccStats[0].stdDev;
}

void FingerprintBox::paintCells (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const int length = cellRow.size();
    const int n = cellsPerSide (length);

    // The scores divide by the deviation of the row the cells show: without one there is no grid.
    if (! cellsShown || cellStdDev <= 0.0f || length == 0)
    {
        const float side = h - 8.0f;
        g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0x40));
        g.fillRect (w - side - 4.0f, 4.0f, side, side);
        return;
    }

    const float c = (h - 8.0f) / (float) n;
    const float mean = cellNorm / (float) length;
    const int left = (int) (w - (float) n * c - 4.0f);

    for (int i = 0; i < juce::jmax (n * n, 1); ++i)
    {
        const float x = i < length ? cellRow.getUnchecked (i) : 0.0f;
        // The score's size sets the brightness, clamped at 1, and its sign the direction of the
        // hue shift: with mean 2 and deviation 0.5, a value of 3 scores 2, giving full brightness
        // and hue +0.04.
        const float z = (x - mean) / cellStdDev;
        g.setColour (background.withBrightness (juce::jlimit (0.0f, 1.0f, std::abs (z))).withRotatedHue (0.02f * z));
        g.fillRect ((int) ((float) (i % n) * c) + left, (int) ((float) (i / n) * c) + 4, (int) c, (int) c);
    }
}

void FingerprintBox::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    auto* print = processor->correlator.getPrint (index);

    if (print == nullptr)
    {
        g.fillAll (background);
        return;
    }

    const bool enabled = print->enabled.load();
    const bool learned = print->learned.load();
    // exchange() reads and clears the flag in one step, so a trigger arriving meanwhile is kept
    // for the next paint. A disabled print's trigger is consumed too and cannot flash later.
    const bool flash = print->triggered.exchange (false) && enabled;

    background = nextBackground (background, print->colour, flash, learned && enabled);
    g.fillAll (background);

    g.setColour (learned || enabled ? print->colour : juce::Colours::darkgrey);
    g.drawLine (1.5f, 0.0f, 1.5f, (float) h, 3.0f);

    refreshCellCopy();
    paintCells (g);

    g.setColour (juce::Colours::black);
    g.drawText (print->getName(), juce::Rectangle<int> (8, 4, (int) ((float) w / 2.0f - 4.0f), 20),
                juce::Justification::centredLeft, true);

    if (processor->correlator.focusedPrint.load() == print)
    {
        g.setColour (findColour (accentColourId).withAlpha ((juce::uint8) 0xBF));
        g.drawRect (getLocalBounds(), 2);
    }

    if (hasKeyboardFocus (true) && isMouseOver (true) && getMouseXYRelative().x > w / 2)
    {
        const int s = h - 8;
        const int x = w - s - 4;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xA8));
        g.fillRect (x, 4, s, s);

        if (auto* style = StyleSheet::findFor (*this))
        {
            // Six pixels of inset on each side; jmax keeps the side from going negative in a very
            // low slot.
            const auto side = (float) (juce::jmax (s, 12) - 12);
            style->refreshIcon.drawWithin (g, juce::Rectangle<float> ((float) x + 6.0f, 10.0f, side, side),
                                           juce::RectanglePlacement::centred, 0.66f);
        }
    }
}

//==============================================================================
bool FingerprintBox::isInterestedInDragSource (const SourceDetails& details)
{
    return acceptsDescription (details.description.toString());
}

void FingerprintBox::itemDropped (const SourceDetails& details)
{
    if (auto* deck = processor->getPlayer (index))
        DeckDrop::load (*deck, details);

    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void FingerprintBox::itemDragEnter (const SourceDetails&)                  { repaint(); }
void FingerprintBox::itemDragExit (const SourceDetails&)                   { repaint(); }
void FingerprintBox::fileDragEnter (const juce::StringArray&, int, int)    { repaint(); }
void FingerprintBox::fileDragExit (const juce::StringArray&)               { repaint(); }

void FingerprintBox::filesDropped (const juce::StringArray& files, int, int)
{
    // Of several files only the first is loaded; a slot without a deck ignores the drop.
    if (auto* deck = processor->getPlayer (index))
        deck->loadAudio (juce::File (files.isEmpty() ? juce::String() : files[0]));

    repaint();
}
