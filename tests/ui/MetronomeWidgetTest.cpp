/*
 * Checks how a metronome widget turns taps and typed text into a tempo on the shared transport,
 * and how it shows the transport back. Static functions are tested first with tables of cases,
 * then whole widgets: a label edit or a second tap writes the tempo to the play head, and
 * timerCallback, called here by hand, copies the tempo to the label and drops a late tap. The play
 * head is shared state, so the fixture resets it before and after its tests.
 */
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "support/PeerMouse.h"
#include "ui/MetronomeWidget.h"

#include <atomic>
#include <thread>

using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
    /** A widget whose tap clock the test sets. */
    class ClockedMetronome : public MetronomeWidget
    {
    public:
        // tapHasExpired takes a tap time of 0 as no tap, so the clock starts well above 0.
        double now = 10000.0;

    protected:
        double getMillisecondCounter() const override { return now; }
    };

    class Metronome : public gktest::ParamTestFixture
    {
    protected:
        Metronome()   { resetTransport(); }
        ~Metronome() override { resetTransport(); }

        void resetTransport()
        {
            PositionInfo p;
            p.setBpm (120.0);
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            shared->playHead.setPosition (p);
        }

        double transportTempo() const
        {
            // -1 lies outside the 20 to 300 that the widget writes, so a missing tempo cannot pass
            // for a real one.
            return shared->playHead.getPositionInfo().getBpm().orFallback (-1.0);
        }
    };

    PositionInfo position (juce::Optional<double> bpm, juce::Optional<int> numerator, juce::Optional<double> ppq)
    {
        PositionInfo p;
        p.setBpm (bpm);

        // A numerator of 0 still has a value and builds 0/8, which is a different input from no
        // signature.
        if (numerator.hasValue())
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { *numerator, 8 });

        p.setPpqPosition (ppq);
        return p;
    }
} // namespace

//==============================================================================
TEST (MetronomeArithmetic, TwoTapsGiveTheTempoOfTheirInterval)
{
    struct Case { double intervalMs; double bpm; };

    // The tempo is 60000 / interval, held to 20 to 300: 500 ms gives 120, 50 ms gives 1200 and is
    // cut to 300, 4000 ms gives 15 and is raised to 20. The 333 ms row goes through float because
    // the result has float precision.
    for (const auto c : { Case { 500.0, 120.0 }, Case { 100.0, 300.0 }, Case { 50.0, 300.0 },
                          Case { 1000.0, 60.0 }, Case { 2000.0, 30.0 }, Case { 4000.0, 20.0 },
                          Case { 333.0, (double) (float) (60000.0 / 333.0) } })
        EXPECT_DOUBLE_EQ (MetronomeWidget::tempoFromTaps (1000.0, 1000.0 + c.intervalMs), c.bpm) << c.intervalMs;

    EXPECT_FALSE (MetronomeWidget::tapHasExpired (0.0, 1.0e9)) << "no tap armed";
    EXPECT_FALSE (MetronomeWidget::tapHasExpired (1000.0, 3000.0)) << "2000 ms is still in time";
    EXPECT_TRUE (MetronomeWidget::tapHasExpired (1000.0, 3000.5));
}

TEST (MetronomeArithmetic, TypedTextGivesItsLeadingNumberOrNothing)
{
    struct Case { const char* text; double bpm; }; // bpm < 0: no tempo

    // Leading spaces and a sign are accepted, and reading stops at the first character that is not
    // part of the number. The limits come after that, so -5 gives 20, while a lone sign or point,
    // having no digit, gives no tempo.
    for (const auto c : { Case { "95.7", (double) 95.7f }, Case { "120", 120.0 }, Case { "  140 bpm", 140.0 },
                          Case { "+130", 130.0 }, Case { "10", 20.0 }, Case { "0", 20.0 }, Case { "-5", 20.0 },
                          Case { "400", 300.0 }, Case { ".5", 20.0 }, Case { "abc", -1.0 }, Case { "", -1.0 },
                          Case { "bpm 90", -1.0 }, Case { "-", -1.0 }, Case { ".", -1.0 } })
    {
        const auto bpm = MetronomeWidget::tempoFromText (c.text);
        EXPECT_EQ (bpm.hasValue(), c.bpm >= 0.0) << c.text;

        if (bpm.hasValue())
        {
            EXPECT_DOUBLE_EQ (*bpm, c.bpm) << c.text;
        }
    }

    // The text drops the fraction instead of rounding: 95.7 shows 95, not 96.
    EXPECT_EQ (MetronomeWidget::textForTempo (95.7), "95");
    EXPECT_EQ (MetronomeWidget::textForTempo (120.0), "120");
}

TEST (MetronomeArithmetic, DisplayLightsTheCellsUpToTheBeatOfTheBar)
{
    using Display = MetronomeWidget::MetronomeDisplay;
    struct Case { PositionInfo p; int count; int lit; const char* what; };

    // The lit count fits (int) ppq % count + 1: 9.5 in seven gives 9 % 7 = 2, so 3 cells; -5 in
    // four gives -1, so none. A tempo of 0 lights nothing, but a missing tempo does not stop the
    // first cell.
    const Case cases[] = {
        { position ({}, {}, {}), 4, 1, "nothing from the host: beat 0 of four" },
        { position (120.0, 4, 0.0), 4, 1, "the first beat" },
        { position (120.0, 4, 3.99), 4, 4, "the last beat" },
        { position (120.0, 4, 4.0), 4, 1, "the next bar" },
        { position (120.0, 7, 9.5), 7, 3, "9 modulo 7" },
        { position (0.0, 4, 2.0), 4, 0, "a tempo of 0" },
        { position (120.0, 4, -5.0), 4, 0, "before the start" },
        { position (120.0, 4, -0.5), 4, 1, "the integer part of -0.5 is 0" },
        { position (120.0, 0, 2.0), 4, 3, "a numerator of 0 counts as four" },
    };

    for (const auto& c : cases)
    {
        const auto cells = Display::cellsFor (c.p);
        EXPECT_EQ (cells.count, c.count) << c.what;
        EXPECT_EQ (cells.lit, c.lit) << c.what;
    }
}

//==============================================================================
TEST_F (Metronome, TypedTempoReachesTheTransportAndTextWithoutANumberChangesNothing)
{
    MetronomeWidget widget;
    auto& label = widget.getTempoLabel();

    // The synchronous notification runs the widget's handler before setText returns, so the
    // transport can be read on the next line.
    label.setText ("95.7", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (transportTempo(), (double) 95.7f);
    widget.timerCallback();
    EXPECT_EQ (label.getText(), "95");

    label.setText ("fast", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (transportTempo(), (double) 95.7f) << "the tempo stays";
    EXPECT_EQ (label.getText(), "95") << "the label goes back to the tempo in force";

    label.setText ("1000", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (transportTempo(), 300.0);

    // A position without a tempo shows 120, and the host's tempo shows once it comes.
    shared->playHead.setPosition (PositionInfo());
    widget.timerCallback();
    EXPECT_EQ (label.getText(), "120");
    shared->playHead.edit ([] (PositionInfo& p) { p.setBpm (87.9); });
    widget.timerCallback();
    EXPECT_EQ (label.getText(), "87");
}

TEST_F (Metronome, TapsThroughTheWindowSetTheTempoAndAnUnfinishedTapExpires)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 40);
    ClockedMetronome widget;
    window.addAndMakeVisible (widget);
    widget.setBounds (window.getLocalBounds());
    // addToDesktop creates the window's peer, so it comes before the PeerMouse built on this
    // window.
    window.addToDesktop (0);
    window.setVisible (true);

    auto& tap = widget.getTapButton();
    EXPECT_EQ (tap.getBounds(), juce::Rectangle<int> (25, 2, 30, 36));
    gktest::PeerMouse mouse (window);

    mouse.click (tap);
    ASSERT_TRUE (widget.isTapArmed()) << "the first tap arms a measurement";
    EXPECT_EQ (tap.findColour (juce::TextButton::buttonColourId), juce::Colours::gold);
    EXPECT_EQ (tap.findColour (juce::TextButton::textColourOffId), juce::Colours::black);

    widget.now += 500.0;
    mouse.click (tap);
    EXPECT_FALSE (widget.isTapArmed());
    EXPECT_DOUBLE_EQ (transportTempo(), 120.0);
    EXPECT_NE (tap.findColour (juce::TextButton::buttonColourId), juce::Colours::gold);

    // A first tap left alone for more than 2 s expires; the next tap arms a new measurement.
    mouse.click (tap);
    widget.now += 2001.0;
    widget.timerCallback();
    EXPECT_FALSE (widget.isTapArmed());
    EXPECT_NE (tap.findColour (juce::TextButton::buttonColourId), juce::Colours::gold);
    // Measured from the expired tap, this one would give 60000 / 2001, about 30 BPM; arming anew
    // leaves the tempo at 120.
    mouse.click (tap);
    EXPECT_TRUE (widget.isTapArmed());
    EXPECT_DOUBLE_EQ (transportTempo(), 120.0) << "an expired tap sets nothing";

    widget.now += 100.0;
    mouse.click (tap);
    EXPECT_DOUBLE_EQ (transportTempo(), 300.0);

    window.removeFromDesktop();
}

TEST_F (Metronome, TypedTempoReachesTheTransportWhileTheAudioThreadReadsIt)
{
    MetronomeWidget widget;
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, torn { 0 };

    // The audio thread's readers: each position must be one whole write.
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            const auto p = shared->playHead.getPositionInfo();
            const double bpm = p.getBpm().orFallback (-1.0);
            const auto ts = p.getTimeSignature();

            // The fields are checked on one copy: a tempo outside 20 to 300 or a signature without
            // its 4 means a position caught half written.
            if (bpm < 20.0 || bpm > 300.0 || ! ts.hasValue() || ts->numerator != 4)
                ++torn;

            ++reads;
        }
    });

    // Runs through 60 to 259 ten times, inside the limits, so no value is clamped.
    for (int i = 0; i < 2000; ++i)
        widget.getTempoLabel().setText (juce::String (60 + i % 200), juce::sendNotificationSync);

    widget.getTempoLabel().setText ("133", juce::sendNotificationSync);
    // Writing may be over before the thread has read much; waiting for more than 1000 reads gives
    // the torn count something to rest on.
    gktest::pumpUntil ([&] { return reads.load() > 1000; });
    stop = true;
    audio.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_DOUBLE_EQ (transportTempo(), 133.0);
}
