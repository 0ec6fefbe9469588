/*
 * Shows the tempo and beat of the shared transport and lets the user change the tempo by typing or
 * tapping. Two 50 ms timers poll the transport: one repaints the beat cells, the other copies the
 * tempo into the label and ends stale taps. Typed text and tap pairs pass through the same limits
 * into setTransportTempo, and the label then follows from the transport on a later tick.
 */
#include "MetronomeWidget.h"

#include "Style.h"

namespace
{
    constexpr float minimumTempo = 20.0f;
    constexpr float maximumTempo = 300.0f;
    constexpr int timerIntervalMs = 50;

    double limitTempo (double bpm) noexcept
    {
        // The cast gives jlimit three arguments of one type. An infinite tempo ends at 300, a
        // negative one at 20.
        return (double) juce::jlimit (minimumTempo, maximumTempo, (float) bpm);
    }
} // namespace

//==============================================================================
MetronomeWidget::MetronomeDisplay::MetronomeDisplay()
{
    startTimer (timerIntervalMs);
}

MetronomeWidget::MetronomeDisplay::~MetronomeDisplay()
{
    stopTimer();
}

void MetronomeWidget::MetronomeDisplay::timerCallback()
{
    repaint();
}

MetronomeWidget::MetronomeDisplay::Cells MetronomeWidget::MetronomeDisplay::cellsFor (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    Cells cells;

    // Only a reported tempo of 0 leaves the bar dark; a missing tempo goes on to the beat
    // calculation.
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return cells;

    // A numerator of 0 (or less) cannot divide the bar; such a bar is shown as four cells.
    if (const auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator >= 1)
        cells.count = signature->numerator;

    const auto ppq = position.getPpqPosition();
    // The cast truncates: PPQ 5.7 is beat 5, and 5 % 4 = 1 lights two of four cells. The remainder
    // keeps the sign of the beat, so beat -3 gives -3 and lights none.
    const int beat = ppq.hasValue() ? (int) (float) *ppq : 0;
    const int beatOfBar = beat % cells.count; // negative before the start: nothing is lit

    if (beatOfBar >= 0)
        cells.lit = beatOfBar + 1;

    return cells;
}

void MetronomeWidget::MetronomeDisplay::paint (juce::Graphics& g)
{
    // One snapshot supplies both the cell count and the lit cells, so the two cannot come from
    // different positions.
    const auto cells = cellsFor (sharedData->playHead.getPositionInfo());

    if (cells.lit == 0)
        return;

    const float cellWidth = (float) getWidth() / (float) cells.count;
    const bool lightScheme = juce::LookAndFeel::getDefaultLookAndFeel().findColour (seedColourId).getBrightness() >= 0.5f;
    auto colour = findColour (accentColourId);

    for (int i = 0; i < cells.lit; ++i)
    {
        // Each cell starts from the colour of the one before, so the change adds up: the third
        // cell is turned by 0.06 in hue and dimmed to about 0.86.
        colour = colour.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        // Cells are one pixel narrower than their spacing, which leaves a gap: four cells in 100
        // pixels start 25 apart and are 24 wide.
        const juce::Rectangle<float> cell (cellWidth * (float) i, 0.0f, cellWidth - 1.0f, (float) getHeight());

        g.setColour (colour);
        g.fillRect (cell);

        if (lightScheme)
        {
            g.setColour (colour.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget()
{
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::buttonColourId, findColour (baseColourId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (textColourId));
    tapButton.addListener (this);
    addAndMakeVisible (tapButton);

    addAndMakeVisible (display);

    // Agrees with the initial lastShownBpm, so a transport that already reports 120 needs no new
    // text.
    tempoLabel.setText ("120", juce::dontSendNotification);
    // A single click opens the editor, and losing the focus keeps the typed text instead of
    // discarding it.
    tempoLabel.setEditable (true, false, false);
    tempoLabel.addListener (this);
    addAndMakeVisible (tempoLabel);

    startTimer (timerIntervalMs);
}

MetronomeWidget::~MetronomeWidget()
{
    stopTimer();
    tempoLabel.removeListener (this);
    tapButton.removeListener (this);
}

double MetronomeWidget::getMillisecondCounter() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (baseColourId));

    g.setColour (findColour (panelColourId));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("BPM", juce::Rectangle<int> (3, 0, 25, getHeight()), juce::Justification::centredLeft, true);
}

void MetronomeWidget::resized()
{
    const int h = getHeight();

    tapButton.setBounds (25, 2, 30, h - 4);
    tempoLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);

    const int left = tempoLabel.getRight();
    // The display takes what the fixed parts leave: at width 200 it starts at 95 and is 200 - 95 -
    // 3 = 102 wide. A narrower header gives it width 0, not a negative one.
    display.setBounds (left, 4, juce::jmax (0, getWidth() - left - 3), juce::jmax (0, h - 8));
}

//==============================================================================
double MetronomeWidget::tempoFromTaps (double firstMs, double secondMs) noexcept
{
    // Taps 500 ms apart give 120 BPM; 100 ms apart would give 600 and are limited to 300. Equal
    // times divide by zero in floating point, and the infinite result also ends at 300.
    return limitTempo (60000.0 / (secondMs - firstMs));
}

juce::Optional<double> MetronomeWidget::tempoFromText (const juce::String& text)
{
    // A number may start with a sign and a point, as String::getDoubleValue reads it; anything
    // else before the first digit means the text holds no tempo.
    const auto t = text.trimStart();
    // The index moves only past a character it has matched, so it gets no further than the
    // terminating null, which is not a digit and leads to refusal.
    int i = 0;

    if (t[i] == '+' || t[i] == '-')
        ++i;

    if (t[i] == '.')
        ++i;

    if (! juce::CharacterFunctions::isDigit (t[i]))
        return {};

    // Text after the number is ignored, so "128 bpm" gives 128; "-5" also counts as a number and
    // is raised to 20.
    return limitTempo (t.getDoubleValue());
}

juce::String MetronomeWidget::textForTempo (double bpm)
{
    return juce::String ((int) bpm);
}

bool MetronomeWidget::tapHasExpired (double lastTapMs, double nowMs) noexcept
{
    // The comparison is strict: a tap exactly 2000 ms old is still armed.
    return lastTapMs != 0.0 && nowMs - lastTapMs > tapTimeoutMs;
}

//==============================================================================
void MetronomeWidget::buttonClicked (juce::Button* button)
{
    if (button != &tapButton)
        return;

    const double now = getMillisecondCounter();

    if (lastTapTime == 0.0)
    {
        lastTapTime = now;
        showTapArmed (true);
        return;
    }

    // The second tap closes the measurement, so a third one arms a new pair instead of refining
    // this tempo. Expiry is left to the timer and not tested here.
    setTransportTempo (tempoFromTaps (lastTapTime, now));
    lastTapTime = 0.0;
    showTapArmed (false);
}

void MetronomeWidget::labelTextChanged (juce::Label* label)
{
    if (label != &tempoLabel)
        return;

    // On refusal the text is put back without a notification, so the correction does not call this
    // method again.
    if (const auto bpm = tempoFromText (tempoLabel.getText()))
        setTransportTempo (*bpm);
    else
        tempoLabel.setText (textForTempo (lastShownBpm), juce::dontSendNotification);
}

void MetronomeWidget::setTransportTempo (double bpm)
{
    // The audio thread copies the host's position into the transport every block and reads it
    // anywhere: the tempo is stored as a whole new copy, and kept by the block frame's next copy.
    sharedData->playHead.requestTempo (bpm);
}

void MetronomeWidget::showTapArmed (bool armed)
{
    tapButton.setColour (juce::TextButton::buttonColourId, armed ? juce::Colours::gold : findColour (panelColourId));
    tapButton.setColour (juce::TextButton::textColourOffId, armed ? juce::Colours::black : findColour (textColourId));
}

void MetronomeWidget::timerCallback()
{
    const auto tempo = sharedData->playHead.getPositionInfo().getBpm();
    // The 0 only fills the gap for the comparison; a missing tempo is replaced by 120 before it is
    // stored or shown.
    double bpm = tempo.orFallback (0.0);

    // Not while the user types: setting the text would close the editor on what they typed.
    if ((! tempo.hasValue() || bpm != lastShownBpm) && ! tempoLabel.isBeingEdited())
    {
        if (! tempo.hasValue())
            bpm = 120.0;

        // The exact tempo is kept, not the truncated text: a change from 120.2 to 120.7 is noted
        // although both read "120".
        lastShownBpm = bpm;
        tempoLabel.setText (textForTempo (bpm), juce::dontSendNotification);
    }

    // Outside the label's condition, so a tap also expires while the user is typing.
    if (tapHasExpired (lastTapTime, getMillisecondCounter()))
    {
        lastTapTime = 0.0;
        showTapArmed (false);
    }
}
