#include "AnalysisViewsFixture.h"

#include "product/FFT_BinsGraph.h"
#include "support/ChangeCounter.h"
#include "support/MouseEvents.h"

using gktest::LearnedProduct;
using gktest::ViewOnDesktop;

namespace
{
    const juce::Array<juce::Colour> printColours { juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                                   juce::Colours::yellow, juce::Colours::cyan, juce::Colours::magenta };

    class FFT_BinsGraph_ : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()        { learned = std::make_unique<LearnedProduct>(); }
        static void TearDownTestSuite()     { learned.reset(); }

        GrooveKilnProc& product()           { return learned->product(); }

        static std::unique_ptr<LearnedProduct> learned;
    };

    std::unique_ptr<LearnedProduct> FFT_BinsGraph_::learned;
} // namespace

//==============================================================================
// A step's colour: an onset alone is grey unless a matched colour carries over it from the step
// before; matched prints mix their colours from grey, or with a focused print only its own match
// colours the step; an empty step breaks the carry-over.
TEST (FFT_BinsGraph, StepColoursCarryMatchedColoursOverOnsets)
{
    struct Case
    {
        const char* what;
        bool onset;
        juce::Array<int> matched;
        int focused;
        bool previous;
        bool drawn, coloured;
        juce::Colour colour;
        bool next;
    };

    const auto mixed = juce::Colours::grey.interpolatedWith (juce::Colours::red, 0.5f).interpolatedWith (juce::Colours::blue, 0.5f);

    const Case cases[] {
        { "empty step",                    false, {},     -1, true,  false, false, {},                    false },
        { "onset after an empty step",     true,  {},     -1, false, true,  true,  juce::Colours::grey,   false },
        { "onset after a matched step",    true,  {},     -1, true,  true,  false, {},                    true },
        { "onset with a focused print",    true,  {},      2, false, true,  true,  juce::Colours::grey,   false },
        { "one print",                     false, { 1 },  -1, false, true,  true,  juce::Colours::grey.interpolatedWith (juce::Colours::green, 1.0f), true },
        { "two prints mix from grey",      true,  { 0, 2 }, -1, false, true, true, mixed,                 true },
        { "the focused print matched",     true,  { 0, 2 }, 2, false, true,  true,  juce::Colours::blue,   true },
        { "another print matched",         true,  { 0 },   2, false, true,  false, {},                    false },
        { "another print, carry kept",     true,  { 0 },   2, true,  true,  false, {},                    true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto step = FFT_BinsGraph::stepFor (c.onset, c.matched, c.focused, c.previous, printColours);
        EXPECT_EQ (step.drawn, c.drawn);
        EXPECT_EQ (step.coloured, c.coloured);
        EXPECT_EQ (step.fromPrints, c.next);

        if (c.coloured)
        {
            EXPECT_EQ (step.colour.getARGB(), c.colour.getARGB());
        }
    }
}

// The loop length L the step widths come from, and the width sw of one step's marks.
TEST (FFT_BinsGraph, LoopLengthAndStepWidthFollowTheTransport)
{
    using Position = juce::AudioPlayHead::PositionInfo;

    auto position = [] (juce::Optional<double> bpm, int numerator)
    {
        Position p;

        if (bpm.hasValue())
            p.setBpm (*bpm);

        if (numerator > 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });

        return p;
    };

    struct Case { const char* what; Position p; double rate; int length; };

    const Case cases[] {
        { "no sample rate",          position (120.0, 4), 0.0,     44100 },
        { "no time signature",       position (120.0, 0), 44100.0, 44100 },
        { "120 BPM 4/4",             position (120.0, 4), 44100.0, 88200 },
        { "90 BPM 3/4 at 48 kHz",    position (90.0, 3),  48000.0, 96000 },
        { "numerator clamped to 2",  position (120.0, 1), 44100.0, 44100 },
        { "numerator clamped to 20", position (120.0, 32), 44100.0, 441000 },
        { "no tempo: half a second", position ({}, 4),    44100.0, 88200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (FFT_BinsGraph::loopLengthFor (c.p, c.rate), c.length);
    }

    // 88200 samples, hop 689.0625 (128 frames): 128 frames over 640 px are 5 px, less one.
    EXPECT_FLOAT_EQ (FFT_BinsGraph::stepWidthFor (640.0f, 88200, 689.0625f), 4.0f);
    EXPECT_GE (FFT_BinsGraph::stepWidthFor (640.0f, 88200, 0.0f), 0.0f);
}

// The frame under the mouse: x = 0 picks the last frame and every index stays inside the array;
// no frames (before the worker's first rebuild) pick none.
TEST (FFT_BinsGraph, PicksTheFrameUnderTheMouseAndNoneWithoutFrames)
{
    struct Case { int x, width, frames, index; };

    const Case cases[] { { 0, 640, 128, 127 }, { 5, 640, 128, 0 }, { 320, 640, 128, 63 }, { 639, 640, 128, 126 },
                         { 640, 640, 128, 127 }, { 100, 640, 0, -1 }, { 100, 0, 128, -1 }, { 1000, 640, 128, 71 } };

    for (const auto& c : cases)
        EXPECT_EQ (FFT_BinsGraph::frameIndexAt (c.x, c.width, c.frames), c.index) << c.x << " of " << c.width << ", F " << c.frames;
}

TEST (FFT_BinsGraph, ListeningShowsUpToThreeDotsAQuarterSecondEach)
{
    EXPECT_EQ (FFT_BinsGraph::listeningText (0), "  Listening  ");
    EXPECT_EQ (FFT_BinsGraph::listeningText (260), ".  Listening  .");
    EXPECT_EQ (FFT_BinsGraph::listeningText (1999), "...  Listening  ...");
}

//==============================================================================
// On the learned product: while the host is stopped a paint moves the display position to the
// analysis position at once; a press clears the focused print and tells the editor; the graph is
// drawn (onset marks in the prints' colours) and saved to be looked at.
TEST_F (FFT_BinsGraph_, ShowsTheLearnedLoopAndClearsTheFocusOnAPress)
{
    auto& p = product();
    ViewOnDesktop<FFT_BinsGraph> shown ({ 0, 0, 640, 247 }, &p);
    auto& graph = shown.view;

    // The worker goes on analysing meanwhile: the position lands between the two reads.
    p.setDisplayPosition (-5);
    const int before = p.analysisPos.load();
    const auto image = shown.snapshot();
    const int after = p.analysisPos.load();
    const int shownAt = p.getDisplayPosition();
    EXPECT_TRUE (before <= after ? (shownAt >= before && shownAt <= after) : (shownAt >= before || shownAt <= after))
        << before << " " << shownAt << " " << after;

    gktest::saveArtefact (image, "fft-bins-graph.png");
    EXPECT_GT (gktest::countColouredPixels (image), 200) << "the matched steps are coloured";

    p.focusFingerprint (learned->firstLearned());
    gktest::pumpQueuedMessages();
    gktest::ChangeCounter changes (p);
    graph.mouseDown (gktest::mouseAt (graph, { 100.0f, 50.0f }));
    EXPECT_EQ (p.getCorrelator().focusedPrint.load(), nullptr);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return changes.get() > 0; }));
}

// A pin is the frame's index and the array it belongs to: after the worker has rebuilt the
// frames (here on a new spacing) the pin stands for nothing, and the graph paints without it. A
// display position left beyond a smaller array draws inside it.
TEST_F (FFT_BinsGraph_, ForgetsAPinWhenTheFramesAreRebuilt)
{
    auto& p = product();
    ViewOnDesktop<FFT_BinsGraph> shown ({ 0, 0, 640, 247 }, &p);
    auto& graph = shown.view;

    graph.setPinnedFrame (40);
    EXPECT_EQ (graph.getPinnedFrameIndex(), 40);
    const auto pinnedImage = shown.snapshot();
    gktest::saveArtefact (pinnedImage, "fft-bins-graph-pinned.png");

    const int swaps = p.getFrameSwapCount();

    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.setFFTSpacing (1.0f / 64.0f);
    }

    ASSERT_TRUE (gktest::pumpUntil ([&] { return p.getFrameSwapCount() != swaps && learned->run.numFrames() == 64; }));
    EXPECT_EQ (graph.getPinnedFrameIndex(), -1);

    p.setDisplayPosition (120);
    shown.snapshot();
    EXPECT_LT (p.getDisplayPosition(), 64);
}
