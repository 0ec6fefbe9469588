/*
 * Checks an oscillator's graph: the scrolling trace of its output, the pad that turns mouse
 * positions into rate and depth, and the waveform chooser. The fixture ties one graph to its own
 * oscillator and to two parameters registered with a test host; a test queues values or sends
 * mouse events, then reads the graph, the oscillator and the host's recorded events. Painting
 * moves queued values into the trace image, so the trace test queues first and paints second.
 * Chooser choices and gesture ends may arrive through the message queue, so tests pump messages
 * before checking them.
 */
#include "dsp/WaveGeneratorUI.h"

#include "params/ParameterReferencer.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/TestParameterHost.h"
#include "ui/Style.h"

#include <vector>

using Event = gktest::TestParameterHost::Event;

namespace
{
    /** Pixels of image within area whose channels each lie within 30 of colour. */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        // The channels are unsigned bytes that widen to int before the subtraction, so a darker
        // pixel gives a negative difference and std::abs works as intended.
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                n += std::abs (p.getRed() - colour.getRed()) <= 30 && std::abs (p.getGreen() - colour.getGreen()) <= 30
                         && std::abs (p.getBlue() - colour.getBlue()) <= 30 ? 1 : 0;
            }

        return n;
    }

    /** A graph on its own oscillator, 400 x 100 (so its trace image is 400 x 100), with a rate
        and a depth parameter registered with a test host. */
    class LfoGraph : public gktest::ParamTestFixture
    {
    protected:
        LfoGraph()
        {
            // Registration order fixes the indices used by the gesture counts: the rate is
            // parameter 0, the depth parameter 1. Values are passed normalised, so the 1.0 set
            // below is full depth, not 1 on the 0 to 100 scale.
            rate = host.add (new MidiParam ("Freq", juce::NormalisableRange<float> (0.0f, 10.0f)));
            depth = host.add (new MidiParam ("Amp", juce::NormalisableRange<float> (0.0f, 100.0f)));
            depth->updateValue (1.0f, false);

            graph.rateParam = rate;
            graph.depthParam = depth;
            graph.setSize (400, 100);
        }

        void queueValues (float value, int n)
        {
            const std::vector<float> values ((size_t) n, value);
            osc.displayQueue.write (values.data(), n);
        }

        // The canvas is thrown away. The call matters for its effect on the graph, which takes the
        // queued values and draws them into waveImage.
        void paintGraph()
        {
            juce::Image canvas (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
            juce::Graphics g (canvas);
            graph.paintEntireComponent (g, false);
        }

        /** The row of a trace column whose colour lies farthest from the background. */
        int traceRowAt (int x) const
        {
            const auto background = graph.findColour (darkBaseColourId);
            // Starting at -1 lets row 0 win even when it equals the background, so a blank column
            // gives 0 and only an image without rows gives -1. Ties keep the upper row.
            int best = -1, bestDistance = -1;

            for (int y = 0; y < graph.waveImage.getHeight(); ++y)
            {
                const auto c = graph.waveImage.getPixelAt (x, y);
                const int d = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                              + std::abs (c.getBlue() - background.getBlue());

                if (d > bestDistance)
                {
                    bestDistance = d;
                    best = y;
                }
            }

            return best;
        }

        // The second pair is where the button went down, which differs from the first during a
        // drag.
        juce::MouseEvent at (float x, float y, float downX, float downY)
        {
            return gktest::mouseAt (graph, { x, y }, { downX, downY });
        }

        gktest::TestParameterHost host;
        MidiParam* rate = nullptr;
        MidiParam* depth = nullptr;
        // The graph keeps a pointer to osc, so osc must stay declared before it: it is then built
        // first and destroyed last.
        WaveGenerator osc;
        WaveGeneratorGraph graph { &osc };
    };
} // namespace

//==============================================================================
TEST (LfoGraphMaths, TraceScrollAndPadArithmetic)
{
    // The step is width * values / history length, rounded down: 400 * 128 / 512 = 100, and 400 *
    // 11 / 512 = 8.59 gives 8. A history length of 0 must give 0, not a division by zero.
    EXPECT_EQ (WaveGeneratorGraph::scrollStep (400, 128, 512), 100);
    EXPECT_EQ (WaveGeneratorGraph::scrollStep (400, 11, 512), 8);
    EXPECT_EQ (WaveGeneratorGraph::scrollStep (400, 11, 0), 0);

    struct Case { float value, depth, y; };
    // Value 0 lies at half the height and full scale swings a quarter of it, upwards being smaller
    // y: 50 - value * depth * 25. So -1 at depth 0.5 gives 50 + 12.5 = 62.5.
    const Case traces[] = { { 1.0f, 1.0f, 25.0f }, { -1.0f, 1.0f, 75.0f }, { 0.0f, 1.0f, 50.0f },
                            { 1.0f, 0.0f, 50.0f }, { -1.0f, 0.5f, 62.5f } };

    for (const auto& c : traces)
        EXPECT_FLOAT_EQ (WaveGeneratorGraph::traceY (c.value, c.depth, 100), c.y) << c.value << " at " << c.depth;

    // The pair is x / width and 1 - y / height, each clamped to 0..1: x = 300 on a width of 200
    // stops at 1, y = 150 on a height of 100 stops at 0.
    EXPECT_EQ (WaveGeneratorGraph::padValues ({ 0, 0 }, 200, 100), juce::Point<float> (0.0f, 1.0f));
    EXPECT_EQ (WaveGeneratorGraph::padValues ({ 300, 50 }, 200, 100), juce::Point<float> (1.0f, 0.5f));
    EXPECT_EQ (WaveGeneratorGraph::padValues ({ -5, 150 }, 200, 100), juce::Point<float> (0.0f, 0.0f));
    // The inverse of the pad's mapping: 0.25 * 200 = 50 and (1 - 0.75) * 100 = 25.
    EXPECT_EQ (WaveGeneratorGraph::markerCentre (0.25f, 0.75f, 200, 100), juce::Point<float> (50.0f, 25.0f));
}

TEST_F (LfoGraph, ChooserKeepsHalfItsWidthAndTracesItsIconsOnce)
{
    WaveformComboBox chooser;
    chooser.setBounds (0, 0, 40, 30);
    // The requested height of 30 gives way to half the width, 40 / 2.
    EXPECT_EQ (chooser.getHeight(), 20);
    ASSERT_EQ (chooser.getNumIcons(), 6);

    const auto firstPoint = [&chooser] (int icon)
    {
        // The iterator holds no element until next() is called; the first one carries the path's
        // start point in x1 and y1.
        juce::Path::Iterator it (chooser.getIcon (icon)->getPath());
        it.next();
        return juce::Point<float> (it.x1, it.y1);
    };

    EXPECT_EQ (firstPoint (WaveGenerator::square), juce::Point<float> (0.0f, -20.0f)) << "the square starts at the top";
    EXPECT_NEAR (firstPoint (WaveGenerator::sine).y, 0.0f, 1.0e-4f);
    EXPECT_NEAR (firstPoint (WaveGenerator::sawDown).y, 0.0f, 1.0e-4f);

    // Four cycles across the width: the square is back at the top after a quarter of it.
    const auto bounds = chooser.getIcon (WaveGenerator::square)->getPath().getBounds();
    EXPECT_FLOAT_EQ (bounds.getY(), -20.0f);
    EXPECT_FLOAT_EQ (bounds.getBottom(), 20.0f);
    EXPECT_FLOAT_EQ (bounds.getWidth(), 39.0f);

    auto* icon = chooser.getIcon (0);
    chooser.setSize (80, 40);
    EXPECT_EQ (chooser.getIcon (0), icon) << "built once";
}

TEST_F (LfoGraph, TraceScrollsByTheNewValuesAtTheDepth)
{
    queueValues (1.0f, 128);
    paintGraph();

    // 128 values move the image by 100 px, so they fill columns 300 to 399 and column 350 lies in
    // their middle.
    EXPECT_EQ (graph.historyWritePos, 128);
    EXPECT_EQ (osc.displayQueue.getNumReady(), 0);
    EXPECT_NEAR (traceRowAt (350), 25, 2) << "+1 at full depth lies a quarter down";
    EXPECT_NEAR (graph.lastPlotY, 25.0f, 1.0e-3f);

    // The next 128 values scroll the first ones 100 px to the left.
    depth->updateValue (0.0f, false);
    queueValues (1.0f, 128);
    paintGraph();

    // The depth counts at the moment a value is drawn. The older columns, now 200 to 299, keep
    // their row although the depth has since dropped to 0.
    EXPECT_NEAR (traceRowAt (250), 25, 2);
    EXPECT_NEAR (traceRowAt (350), 50, 2) << "at depth 0 the trace lies on the centre line";

    // Fewer than 11 values leave the image as it was.
    const auto before = graph.waveImage.createCopy();
    // The values stay queued for a later paint instead of being lost. The reference image needs
    // createCopy, because a plain juce::Image copy shares its pixels with the original.
    queueValues (-1.0f, 10);
    paintGraph();

    EXPECT_EQ (graph.historyWritePos, 256);
    EXPECT_EQ (osc.displayQueue.getNumReady(), 10);

    // The sampled rows include 25 and 50, about where the two parts of the trace lie, so a scroll
    // would show as a shift of the jump near column 300.
    for (int x = 0; x < 400; x += 7)
        for (int y = 0; y < 100; y += 5)
            ASSERT_EQ (graph.waveImage.getPixelAt (x, y), before.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (LfoGraph, PadSetsRateAndDepthInsideOneGesture)
{
    graph.mouseDown (at (0, 0, 0, 0));
    EXPECT_FLOAT_EQ (rate->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (depth->getValue(), 1.0f);
    EXPECT_EQ (host.count (Event::gestureBegin, 0), 1);
    EXPECT_EQ (host.count (Event::gestureBegin, 1), 1);

    graph.mouseDrag (at (500, 50, 0, 0));
    EXPECT_FLOAT_EQ (rate->getValue(), 1.0f) << "beyond the right edge the rate stops at 1";
    EXPECT_FLOAT_EQ (depth->getValue(), 0.5f);
    EXPECT_EQ (host.count (Event::gestureBegin), 2) << "a drag opens no new gesture";

    graph.mouseUp (at (500, 50, 0, 0));
    // The wait accepts one end or more for each parameter; the exact counts after it catch a
    // gesture closed twice.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return host.count (Event::gestureEnd, 0) >= 1 && host.count (Event::gestureEnd, 1) >= 1; }));
    EXPECT_EQ (host.count (Event::gestureEnd, 0), 1);
    EXPECT_EQ (host.count (Event::gestureEnd, 1), 1);

    // The marker's ring shows where the pad put the values.
    graph.mouseDown (at (100, 50, 100, 50));
    graph.mouseUp (at (100, 50, 100, 50));
    const auto image = graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);
    const auto accent = graph.findColour (accentColourId);
    // The click at x = 100 of 400 and y = 50 of 100 gives 0.25 and 0.5, so the marker is centred
    // on (100, 50), the middle of this square. The same square 200 px further right must hold no
    // accent colour.
    EXPECT_GT (countNear (image, { 92, 42, 16, 16 }, accent), 8);
    EXPECT_EQ (countNear (image, { 292, 42, 16, 16 }, accent), 0);

    // Without a rate parameter the pad does nothing.
    graph.rateParam = nullptr;
    graph.mouseDown (at (100, 10, 100, 10));
    graph.mouseUp (at (100, 10, 100, 10));
    // The rate is still 100 / 400 from the earlier click, and the gesture count stays at two
    // presses times two parameters.
    EXPECT_FLOAT_EQ (rate->getValue(), 0.25f);
    EXPECT_EQ (host.count (Event::gestureBegin), 4);
}

TEST_F (LfoGraph, ChooserFadesWithTheMouse)
{
    // Leaving asks where the real pointer is: it waits off the window, wherever an earlier test
    // left it.
    const juce::Rectangle<int> area (50, 50, 400, 100);
    juce::Desktop::setMousePosition (area.getBottomRight() + juce::Point<int> (20, 20));
    ASSERT_TRUE (gktest::pumpUntil ([area] { return ! area.contains (juce::Desktop::getMousePosition()); }));

    juce::Component window;
    window.setBounds (area);
    window.addAndMakeVisible (graph);
    window.addToDesktop (0);
    window.setVisible (true);
    // The chooser has to start out shown, or the press below could not be seen to hide it.
    graph.waveChooser.setVisible (true);

    graph.mouseDown (at (100, 50, 100, 50));
    EXPECT_FALSE (graph.waveChooser.isVisible()) << "hidden while dragging";

    graph.mouseUp (at (100, 50, 100, 50));
    EXPECT_TRUE (graph.waveChooser.isVisible());
    // The visible flag returns at once while the opacity is still climbing, so the alpha is
    // checked only after the animator has finished.
    EXPECT_TRUE (graph.chooserAnimator.isAnimating (&graph.waveChooser)) << "it fades back in";
    ASSERT_TRUE (gktest::pumpUntil ([this] { return ! graph.chooserAnimator.isAnimating(); }));
    EXPECT_FLOAT_EQ (graph.waveChooser.getAlpha(), 1.0f);

    graph.mouseExit (at (500, 500, 500, 500));
    // The flag is already false when mouseExit returns, so no wait is needed here.
    EXPECT_FALSE (graph.waveChooser.isVisible()) << "leaving the graph fades it out";

    graph.mouseEnter (at (100, 50, 100, 50));
    EXPECT_TRUE (graph.waveChooser.isVisible());

    graph.hideChooserWhileDragging = false;
    ASSERT_TRUE (gktest::pumpUntil ([this] { return ! graph.chooserAnimator.isAnimating(); }));
    graph.mouseDown (at (100, 50, 100, 50));
    EXPECT_TRUE (graph.waveChooser.isVisible());
    graph.mouseUp (at (100, 50, 100, 50));

    window.removeFromDesktop();
}

TEST_F (LfoGraph, ChooserAndOscillatorFollowEachOther)
{
    EXPECT_EQ (graph.waveChooser.selected, WaveGenerator::square);

    // A choice in the chooser becomes the wave type; the old wave's steps are dropped by the
    // audio side, without the editor waiting for them.
    osc.blepGenerator.addBlep (osc.blepGenerator.makeStep (-3.0f, 1.0f, 0.0f));
    ASSERT_EQ (osc.blepGenerator.getNumPendingBleps(), 1);

    // Menu results count from 1, since 0 stands for a menu dismissed without a choice; hence the +
    // 1.
    ZS_IconComboBox::myMenuCallback (WaveGenerator::triangle + 1, &graph.waveChooser);
    EXPECT_TRUE (gktest::pumpUntil ([this] { return osc.getWaveType() == WaveGenerator::triangle; }));
    EXPECT_EQ (osc.blepGenerator.getNumPendingBleps(), 1) << "left for the audio side";

    // The block starts silent, so anything the pending step added would show as a non-zero sample.
    float block[16] = {};
    osc.blepGenerator.processBlock (block, 16);
    EXPECT_EQ (osc.blepGenerator.getNumPendingBleps(), 0);

    for (float v : block)
        EXPECT_EQ (v, 0.0f) << "the old wave's step is not applied";

    // A type set elsewhere reaches the chooser, and its echo changes nothing.
    osc.setWaveType (WaveGenerator::sawUp);
    graph.refreshUI();
    EXPECT_EQ (graph.waveChooser.selected, WaveGenerator::sawUp);
    // The type changes again before any message is pumped. If a notification left over from
    // refreshUI wrote sawUp back, the pumping below would bring that to light.
    osc.setWaveType (WaveGenerator::sine);
    ASSERT_TRUE (gktest::pumpForAbsence (10));
    EXPECT_EQ (osc.getWaveType(), WaveGenerator::sine) << "the chooser's echo does not undo a later type";
}

TEST_F (LfoGraph, WithoutAGeneratorOnlyTheBackgroundAndMarkerShow)
{
    WaveGeneratorGraph empty (nullptr);
    empty.rateParam = rate;
    empty.depthParam = depth;
    empty.setSize (200, 100);
    rate->updateValue (0.5f, false);
    depth->updateValue (0.5f, false);

    ZS_IconComboBox::myMenuCallback (3, &empty.waveChooser); // goes nowhere
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    const auto image = empty.createComponentSnapshot (empty.getLocalBounds(), true, 1.0f);
    const auto accent = empty.findColour (accentColourId);
    // Both values at 0.5 put the marker at (100, 50), the middle of the 200 x 100 graph.
    EXPECT_GT (countNear (image, { 92, 42, 16, 16 }, accent), 8) << "the marker";

    const auto background = empty.findColour (darkBaseColourId);
    const auto far = image.getPixelAt (40, 80);
    EXPECT_NEAR (far.getRed(), background.getRed(), 40);
    EXPECT_NEAR (far.getBlue(), background.getBlue(), 40);
}
