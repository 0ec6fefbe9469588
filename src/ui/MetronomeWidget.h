#pragma once

#include "core/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The compact tempo control of the editor header: a "Tap" button for tap tempo, an editable
    tempo label in BPM and a bar of beat cells that lights up to the current beat of the bar.

    It reads and writes the shared transport, the position every processor of the process
    follows: a typed or tapped tempo becomes the transport's tempo (the next block of a host that
    supplies a tempo replaces it again). The transport is written through its lock-free edit, so
    the audio thread that copies and reads it never sees a half-written position. Text without a
    number is refused and the label goes back to the tempo in force.

    Message thread only.
*/
class MetronomeWidget : public juce::Component,
                        public juce::Timer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    //==============================================================================
    /** The bar of beat cells: cells up to the current beat of the bar are lit. */
    class MetronomeDisplay : public juce::Component,
                             public juce::Timer
    {
    public:
        /** Starts its 50 ms repaint timer. */
        MetronomeDisplay();
        ~MetronomeDisplay() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        /** What the bar shows for a transport position. */
        struct Cells
        {
            int count = 4;  ///< cells in the bar: the time signature's numerator
            int lit = 0;    ///< cells lit from the left; 0 paints nothing
        };

        /** The cells for position: none while the tempo is exactly 0 or the beat is negative;
            else the beat of the bar (the PPQ position's integer part modulo the numerator, 4
            without a time signature or with a numerator below 1) and the cells up to it. Pure. */
        static Cells cellsFor (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    private:
        juce::SharedResourcePointer<MySharedData> sharedData;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
    };

    //==============================================================================
    /** Builds the button, label and display and starts the 50 ms timer; the label shows "120". */
    MetronomeWidget();
    ~MetronomeWidget() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** A tap of the "Tap" button: the first arms a measurement, the second sets the tempo. */
    void buttonClicked (juce::Button*) override;

    /** A typed tempo: a leading number, limited to 20..300 BPM, becomes the transport's tempo;
        text without a number changes nothing. */
    void labelTextChanged (juce::Label*) override;

    /** Shows the transport's tempo and lets an unfinished tap expire after 2 s. */
    void timerCallback() override;

    //==============================================================================
    /** The tempo two taps at these times (ms) give: 60000 / interval, within 20..300 BPM and
        rounded through single precision. Pure. */
    static double tempoFromTaps (double firstMs, double secondMs) noexcept;

    /** The tempo typed text asks for: its leading number within 20..300 BPM (rounded through
        single precision), or nothing when the text does not start with a number. Pure. */
    static juce::Optional<double> tempoFromText (const juce::String& text);

    /** The label's text for a tempo: its integer part, truncated. Pure. */
    static juce::String textForTempo (double bpm);

    /** Whether a tap armed at lastTapMs has expired at nowMs (more than 2000 ms; 0 = none). Pure. */
    static bool tapHasExpired (double lastTapMs, double nowMs) noexcept;

    /** How long a first tap waits for the second, in milliseconds. */
    static constexpr double tapTimeoutMs = 2000.0;

    juce::Label& getTempoLabel() noexcept                { return tempoLabel; }
    juce::TextButton& getTapButton() noexcept            { return tapButton; }
    MetronomeDisplay& getDisplay() noexcept              { return display; }

    /** True between the first tap of a measurement and its second tap or expiry. */
    bool isTapArmed() const noexcept                     { return lastTapTime != 0.0; }

protected:
    /** The clock taps are measured with: JUCE's high-resolution millisecond counter. */
    virtual double getMillisecondCounter() const;

private:
    void setTransportTempo (double bpm);
    void showTapArmed (bool armed);

    juce::Label tempoLabel;
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay display;
    juce::SharedResourcePointer<MySharedData> sharedData;

    double lastShownBpm = 120.0;  // the tempo last written into the label
    double lastTapTime = 0.0;     // ms of the armed first tap; 0 while none is

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
