#include "AnalysisViewsFixture.h"

#include "product/SmokeGraph.h"
#include "support/MouseEvents.h"

using gktest::LearnedProduct;
using gktest::ViewOnDesktop;

namespace
{
    class SmokeGraph_ : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()        { learned = std::make_unique<LearnedProduct>(); }
        static void TearDownTestSuite()     { learned.reset(); }

        void SetUp() override
        {
            learned->stop();
            product().focusFingerprint (-1);
        }

        GrooveKilnProc& product()           { return learned->product(); }
        BeatCorrelator::Fingerprint& print (int k) { return *product().getCorrelator().getPrint (k); }

        /** Plays a few ticks as the bins graph would show them: the display position walks on. */
        void playTicks (SmokeGraph& graph, int ticks)
        {
            learned->setTransport (true);
            const int frames = learned->run.numFrames();

            for (int t = 0; t < ticks; ++t)
            {
                product().setDisplayPosition ((t * 3) % frames);
                graph.timerCallback();
            }
        }

        static std::unique_ptr<LearnedProduct> learned;
    };

    std::unique_ptr<LearnedProduct> SmokeGraph_::learned;

    const juce::Rectangle<int> graphSize { 0, 0, 634, 330 };
} // namespace

//==============================================================================
// One playing tick moves the image: slightly enlarged about the bottom centre, then 4 px right
// and 4 px up for bars, 3.5 px up with a sideways jitter of at most a pixel for dots.
TEST (SmokeGraph, ShiftsTheSmokeUpAndSideways)
{
    struct Case { int mode; float r; float dx, dy; };
    const Case cases[] { { 1, 0.3f, 4.0f, -4.0f }, { 0, 0.0f, -1.0f, -3.5f }, { 0, 0.5f, 0.0f, -3.5f }, { 0, 1.0f, 1.0f, -3.5f } };

    for (const auto& c : cases)
    {
        const auto t = SmokeGraph::smokeShift (600, 300, c.mode, c.r);
        auto anchor = juce::Point<float> (300.0f, 300.0f).transformedBy (t);
        EXPECT_NEAR (anchor.x, 300.0f + c.dx, 1.0e-3f) << "mode " << c.mode << " r " << c.r;
        EXPECT_NEAR (anchor.y, 300.0f + c.dy, 1.0e-3f);

        auto corner = juce::Point<float> (0.0f, 0.0f).transformedBy (t);
        EXPECT_NEAR (corner.x, -0.6f + c.dx, 1.0e-3f);
        EXPECT_NEAR (corner.y, -0.3f + c.dy, 1.0e-3f);
    }
}

// The selector is drawn, edited and sent through one mapping, and a band always lies inside the
// spectrum with a width of 0.05 .. 0.9.
TEST (SmokeGraph, MapsBandsOneWayAndKeepsThemInsideTheSpectrum)
{
    struct MapCase { float fraction; int width; float x; };
    const MapCase maps[] { { 0.0f, 620, 10.0f }, { 1.0f, 620, 610.0f }, { 0.25f, 620, 160.0f }, { 0.5f, 120, 60.0f } };

    for (const auto& m : maps)
    {
        EXPECT_FLOAT_EQ (SmokeGraph::bandToX (m.fraction, m.width), m.x);
        EXPECT_FLOAT_EQ (SmokeGraph::xToBand (m.x, m.width), m.fraction);
    }

    EXPECT_EQ (SmokeGraph::xToBand (0.0f, 620), 0.0f);
    EXPECT_EQ (SmokeGraph::xToBand (700.0f, 620), 1.0f);

    struct BandCase { const char* what; float centre, width, lo, hi; };
    const BandCase bands[] {
        { "plain",                   0.5f,  0.2f,  0.4f,   0.6f },
        { "narrowest",               0.5f,  0.01f, 0.475f, 0.525f },
        { "widest",                  0.5f,  1.5f,  0.05f,  0.95f },
        { "slides in at the bottom", 0.1f,  0.9f,  0.0f,   0.9f },
        { "slides in at the top",    0.95f, 0.2f,  0.8f,   1.0f },
        { "negative width",          0.3f,  -0.4f, 0.275f, 0.325f },
    };

    for (const auto& b : bands)
    {
        SCOPED_TRACE (b.what);
        const auto band = SmokeGraph::bandAround (b.centre, b.width);
        EXPECT_NEAR (band.getStart(), b.lo, 1.0e-6f);
        EXPECT_NEAR (band.getEnd(), b.hi, 1.0e-6f);
    }
}

TEST (SmokeGraph, PlayLineFollowsTheBarAndScanDotsTheClock)
{
    using gktest::TestPlayHead;
    struct Case { double bpm; int numerator; double ppq; float p; };
    const Case cases[] { { 120.0, 4, 1.0, 0.25f }, { 120.0, 4, 6.0, 0.5f }, { 0.0, 4, 1.0, 0.0f },
                         { 120.0, 1, 1.0, 0.5f }, { 120.0, 3, 3.0, 0.0f }, { 120.0, 0, 0.5, 0.25f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (SmokeGraph::playPosition (TestPlayHead::makePosition (c.bpm, c.numerator, 4, c.ppq, true)), c.p)
            << c.bpm << " BPM " << c.numerator << " at " << c.ppq;

    EXPECT_EQ (SmokeGraph::scanText (0), " scan ");
    EXPECT_EQ (SmokeGraph::scanText (450), ". scan .");
    EXPECT_EQ (SmokeGraph::scanText (1349), ".. scan ..");
    EXPECT_EQ (SmokeGraph::scanText (1350), " scan ");
}

//==============================================================================
// The toggle switches bars and dots and tells the editor's "Spectrum" tab what it showed; the
// smoke rises while the host plays, in the focused print's colour, and while stopped with
// nothing held the image only fades.
TEST_F (SmokeGraph_, DrawsTheShownFramesAsRisingSmoke)
{
    ViewOnDesktop<SmokeGraph> shown (graphSize, &product());
    auto& graph = shown.view;
    graph.stopTimer();

    graph.modeToggle.triggerClick();
    gktest::pumpQueuedMessages();
    EXPECT_EQ (graph.displayMode, 0);
    EXPECT_FALSE (graph.chartFlag);
    graph.modeToggle.triggerClick();
    gktest::pumpQueuedMessages();
    EXPECT_EQ (graph.displayMode, 1);
    EXPECT_TRUE (graph.chartFlag);

    const int k = learned->firstLearned();
    ASSERT_GE (k, 0);
    product().focusFingerprint (k);
    playTicks (graph, 40);
    const auto bars = shown.snapshot();
    gktest::saveArtefact (bars, "smoke-graph-bars.png");
    EXPECT_GT (gktest::countColouredPixels (bars), 500);

    graph.displayMode = 0;
    playTicks (graph, 40);
    gktest::saveArtefact (shown.snapshot(), "smoke-graph-dots.png");

    product().focusFingerprint (-1);
    learned->stop();

    for (int t = 0; t < 150; ++t)
        graph.timerCallback();

    EXPECT_LT (gktest::countColouredPixels (graph.smokeImage, 12), 50) << "stopped with nothing held, the smoke fades away";
}

// A display position left beyond the frame array (a rebuild to fewer frames) draws at most one
// pass of frames and leaves the next frame to draw inside the array.
TEST_F (SmokeGraph_, StaysInsideTheFramesWhateverThePositionSays)
{
    ViewOnDesktop<SmokeGraph> shown (graphSize, &product());
    auto& graph = shown.view;
    graph.stopTimer();
    learned->setTransport (true);

    const int frames = learned->run.numFrames();
    graph.lastDrawnFrame = frames + 40;
    product().setDisplayPosition (frames + 7);
    graph.timerCallback();
    EXPECT_EQ (graph.lastDrawnFrame, 7);

    product().setDisplayPosition (-3);
    graph.timerCallback();
    EXPECT_EQ (graph.lastDrawnFrame, frames - 3);
}

// A focused print that waits for a sound shows a grey selector with the " scan " hint; once
// learned the selector takes its colour, dimmed while its note is not sounding. Dragging the
// selector moves the print's band at once, never outside the spectrum, and a drag whose centre
// would leave it changes nothing.
TEST_F (SmokeGraph_, SelectorShowsAndEditsTheFocusedBand)
{
    ViewOnDesktop<SmokeGraph> shown (graphSize, &product());
    auto& graph = shown.view;
    graph.stopTimer();

    const int k = learned->firstLearned();
    ASSERT_GE (k, 0);
    auto& p = print (k);
    p.setScanLo (0.2f);
    p.setScanHi (0.4f);
    product().focusFingerprint (k);
    p.sounding = false;
    graph.timerCallback();

    const auto expected = p.colour.withMultipliedBrightness (0.66f);
    EXPECT_EQ (graph.centroidAdjust.findColour (raisedColourId).getARGB(), expected.getARGB());
    EXPECT_EQ (graph.centroidAdjust.getX(), (int) SmokeGraph::bandToX (0.2f, graphSize.getWidth()));

    auto& selector = graph.centroidAdjust;
    const juce::Point<float> down (20.0f, 6.0f);
    graph.mouseDown (gktest::mouseAt (selector, down));
    graph.mouseDrag (gktest::mouseAt (selector, down + juce::Point<float> (400.0f, -300.0f), down));
    EXPECT_GE (p.getScanLo(), 0.0f);
    EXPECT_LE (p.getScanHi(), 1.0f);
    EXPECT_NEAR (p.getScanHi() - p.getScanLo(), 0.9f, 1.0e-4f) << "the width is at most 0.9";

    const float lo = p.getScanLo();
    graph.mouseDrag (gktest::mouseAt (selector, down + juce::Point<float> (900.0f, 0.0f), down));
    EXPECT_EQ (p.getScanLo(), lo) << "a centre beyond the spectrum leaves the band where it is";

    // The print forgets its sound: grey, with the hint.
    p.learned = false;
    graph.timerCallback();
    EXPECT_EQ (graph.centroidAdjust.findColour (raisedColourId), juce::Colours::grey);
    gktest::saveArtefact (shown.snapshot(), "smoke-graph-scan.png");
    p.learned = true;
}

// "Send to k" without a pinned frame moves print k's band to the selector's and focuses it; with a
// pinned frame the print also takes that frame's sound and is learned.
TEST_F (SmokeGraph_, SendsTheBandAndThePinnedFrameToAPrint)
{
    ViewOnDesktop<SmokeGraph> shown (graphSize, &product());
    auto& graph = shown.view;
    graph.stopTimer();
    graph.timerCallback();

    const int w = graphSize.getWidth();
    graph.centroidAdjust.setBounds ((int) SmokeGraph::bandToX (0.5f, w), graph.centroidAdjust.getY(),
                                    (int) (SmokeGraph::bandToX (0.75f, w) - SmokeGraph::bandToX (0.5f, w)), 12);
    const auto band = juce::Range<float> (SmokeGraph::xToBand ((float) graph.centroidAdjust.getX(), w),
                                          SmokeGraph::xToBand ((float) graph.centroidAdjust.getRight(), w));

    auto& target = print (2);
    const bool wasLearned = target.learned.load();
    myMenuCallback (3, &graph);
    EXPECT_FLOAT_EQ (target.getScanLo(), band.getStart());
    EXPECT_FLOAT_EQ (target.getScanHi(), band.getEnd());
    EXPECT_EQ (target.learned.load(), wasLearned);
    EXPECT_EQ (product().getCorrelator().focusedPrint.load(), &target);
    EXPECT_NEAR (target.onsetFrame.melChangeStats.powerCentroid, (band.getStart() + band.getEnd()) / 2.0f * 128.0f, 1.0e-3f);

    graph.setPinnedFrame (64);
    ASSERT_TRUE (graph.hasPinnedFrame());
    float pinnedAt = 0.0f;

    {
        const juce::ScopedLock sl (product().frames.getLock());
        pinnedAt = product().frames[64]->position;
    }

    myMenuCallback (4, &graph);
    EXPECT_TRUE (print (3).learned.load());
    EXPECT_FLOAT_EQ (print (3).onsetFrame.position, pinnedAt);

    myMenuCallback (0, &graph);     // dismissed
    myMenuCallback (2, nullptr);    // the graph is gone
}

// The send menu answers asynchronously: closing the graph after "Send to 6" was chosen, before the
// answer arrives, leaves the answer with nothing to write into.
TEST_F (SmokeGraph_, SendMenuOutlivedByItsGraphDoesNothing)
{
    // A popup menu stays open only while its process has the focus: the window takes it first.
    // The pointer waits in a far corner, so it highlights no item the keys then start from.
    const auto focus = [] (juce::Component& view)
    {
        juce::Desktop::setMousePosition ({ 1279, 1023 });
        view.getTopLevelComponent()->toFront (true);
        return gktest::pumpUntil ([] { return juce::Process::isForegroundProcess(); });
    };

    auto shown = std::make_unique<ViewOnDesktop<SmokeGraph>> (graphSize, &product());
    shown->view.timerCallback();
    ASSERT_TRUE (focus (shown->view));
    const float lo = print (5).getScanLo();

    shown->view.sendButton.triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 60000));
    auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);

    for (int i = 0; i < 6; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    shown.reset();
    gktest::pumpQueuedMessages();
    EXPECT_EQ (print (5).getScanLo(), lo);

    // The same choice with the graph still there does send (once the first menu has gone).
    ASSERT_TRUE (gktest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    ViewOnDesktop<SmokeGraph> kept (graphSize, &product());
    kept.view.timerCallback();
    ASSERT_TRUE (focus (kept.view));
    kept.view.sendButton.triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 60000));
    menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);

    for (int i = 0; i < 6; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return product().getCorrelator().focusedPrint.load() == &print (5); }));
}

// The threshold plot: the upper half drags the magnitude threshold, the lower half the variance
// threshold, half the graph's height spanning the range; with a focused print only its own
// thresholds move, without one the parameters do.
TEST_F (SmokeGraph_, ThresholdDragsMoveThePrintsOwnThresholdsOnly)
{
    ViewOnDesktop<SmokeGraph> shown (graphSize, &product());
    auto& graph = shown.view;
    graph.stopTimer();
    graph.displayMode = 2;
    graph.timerCallback();
    gktest::saveArtefact (shown.snapshot(), "smoke-graph-thresholds.png");
    EXPECT_FALSE (graph.centroidAdjust.isVisible());

    auto* mag = product().getMidiParam (GrooveKilnProc::magThresholdIndex);
    auto* var = product().getMidiParam (GrooveKilnProc::varThresholdIndex);
    const int h = graphSize.getHeight();

    auto drag = [&] (float y, float dy)
    {
        const juce::Point<float> down (200.0f, y);
        graph.mouseDown (gktest::mouseAt (graph, down));
        graph.mouseDrag (gktest::mouseAt (graph, down + juce::Point<float> (0.0f, dy), down));
    };

    const int k = learned->firstLearned();
    product().focusFingerprint (k);
    auto& p = print (k);
    const float magParam = mag->getValue(), varParam = var->getValue();
    const float printMag = p.magnitudeThreshold.load(), printVar = p.varianceThreshold.load();

    drag ((float) h * 0.25f, -(float) h * 0.1f);
    EXPECT_NEAR (mag->convertTo0to1 (p.magnitudeThreshold.load()), mag->convertTo0to1 (printMag) + 0.2f, 0.01f);
    EXPECT_EQ (mag->getValue(), magParam);

    drag ((float) h * 0.75f, -(float) h * 0.1f);
    EXPECT_NEAR (var->convertTo0to1 (p.varianceThreshold.load()), var->convertTo0to1 (printVar) + 0.2f, 0.01f);
    EXPECT_EQ (var->getValue(), varParam) << "the global variance threshold stays";

    product().focusFingerprint (-1);
    drag ((float) h * 0.75f, (float) h * 0.05f);
    EXPECT_NEAR (var->getValue(), juce::jlimit (0.0f, 1.0f, varParam - 0.1f), 0.01f);

    p.magnitudeThreshold = printMag;
    p.varianceThreshold = printVar;
    var->updateValue (varParam);
}

// On the "Thresholds" page the graph leaves room below it for the two threshold sliders.
TEST_F (SmokeGraph_, LeavesRoomForTheThresholdSliders)
{
    SmokeGraph graph (&product());
    graph.setGraphBounds ({ 13, 160, 634, 386 }, true);
    EXPECT_EQ (graph.getBottom() + 4 + 25, 546 - 4 + 4);
    graph.setGraphBounds ({ 13, 160, 634, 386 }, false);
    EXPECT_EQ (graph.getBottom(), 546);
}

// "Refresh" and "Test" are debug tools: shown only once the debug view was asked for, "Refresh"
// only for a focused print while the host plays; the threshold plot hides both and the selector.
TEST_F (SmokeGraph_, DebugButtonsShowOnlyInDebugMode)
{
    ViewOnDesktop<SmokeGraph> shown (graphSize, &product());
    auto& graph = shown.view;
    graph.stopTimer();
    const bool wasDebug = InternalPlugin::debugMode.load();

    InternalPlugin::debugMode = false;
    product().focusFingerprint (0);
    learned->setTransport (true);
    graph.timerCallback();
    EXPECT_FALSE (graph.testButton.isVisible());
    EXPECT_FALSE (graph.refreshButton.isVisible());

    InternalPlugin::debugMode = true;
    graph.timerCallback();
    EXPECT_TRUE (graph.testButton.isVisible());
    EXPECT_TRUE (graph.refreshButton.isVisible());

    learned->stop();
    graph.timerCallback();
    EXPECT_FALSE (graph.refreshButton.isVisible()) << "only while the host plays";

    graph.displayMode = 2;
    graph.timerCallback();
    EXPECT_FALSE (graph.testButton.isVisible());
    EXPECT_FALSE (graph.centroidAdjust.isVisible());
    EXPECT_FALSE (graph.modeToggle.isVisible());

    InternalPlugin::debugMode = wasDebug;
}
