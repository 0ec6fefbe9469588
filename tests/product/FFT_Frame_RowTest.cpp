/*
 * Tests the row that plots one analysis frame and prints its statistics. The first three tests
 * call the view's static helpers on hand-made data, so the text, the choice of array and the mouse
 * mapping are checked without a running product. The last test puts the row on the desktop with a
 * product that has learned from a loop, copies a frame and then a print into it, and compares the
 * copies with their origins. Its order matters: the empty picture has to be taken before the first
 * frame is shown.
 */
#include "AnalysisViewsFixture.h"

#include "product/FFT_Frame_Row.h"

using gktest::LearnedProduct;
using gktest::ViewOnDesktop;

namespace
{
    // One learned product serves the whole suite and is released in TearDownTestSuite, not left to
    // static destruction at exit. The trailing underscore keeps the suite name apart from the
    // plain TEST cases, since GoogleTest does not allow TEST and TEST_F under one suite name.
    class FFT_Frame_Row_ : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()        { learned = std::make_unique<LearnedProduct>(); }
        static void TearDownTestSuite()     { learned.reset(); }

        GrooveKilnProc& product()           { return learned->product(); }

        static std::unique_ptr<LearnedProduct> learned;
    };

    std::unique_ptr<LearnedProduct> FFT_Frame_Row_::learned;

    const juce::Rectangle<int> rowSize { 0, 0, 640, 353 };
} // namespace

//==============================================================================
// "Input" has no statistics block: its line shows zeros and a flatness of -100; "avg" is the sum
// of the squares over 128 for every source.
TEST (FFT_Frame_Row, StatisticsLineShowsTheBlockAndZerosForInput)
{
    EXPECT_EQ (FFT_Frame_Row::statisticsLine (nullptr),
               "FRAME STATS: energy 0.00,  power 0.00,  variance 0.00,  stdDev 0,  avg 0,  flat -100");

    FFT_Frame::FrameStats s;
    // Every field gets a different value, so a swapped field would show in the text: "energy"
    // prints sum (12.345 becomes 12.35) and "power" prints norm, not the field called power.
    s.sum = 12.345f;
    s.norm = 3.0f;
    s.variance = 0.5f;
    s.stdDev = 0.25f;
    // This is the field behind "avg": 64 / 128 = 0.5.
    s.power = 64.0f;
    s.flatnessDb = -12.5f;
    EXPECT_EQ (FFT_Frame_Row::statisticsLine (&s),
               "FRAME STATS: energy 12.35,  power 3.00,  variance 0.50,  stdDev 0.25,  avg 0.5,  flat -12.5");

    EXPECT_EQ (FFT_Frame_Row::matchText ({}), "m: ");
    EXPECT_EQ (FFT_Frame_Row::matchText ({ 0, 3 }), "m:  0 3");
}

// Each source plots its array of the frame with its own statistics block.
TEST (FFT_Frame_Row, SourcesPlotTheirArraysWithTheirStatistics)
{
    FFT_Frame frame (1024);
    // The resolution has to be set before the table below, which reads the array sizes once as it
    // is built.
    frame.set_FFT_Res (1024, FFT_Frame::numMelBands);

    struct Case { int id; int n; const FFT_Frame::FrameStats* stats; };
    const Case cases[] {
        { FFT_Frame_Row::inputSource,      frame.samples.size() / 2, nullptr },
        { FFT_Frame_Row::fftMagSource,     frame.bins.size() / 2,    &frame.binStats },
        { FFT_Frame_Row::fftChangeSource,  frame.binFlux.size(),     &frame.fluxStats },
        { FFT_Frame_Row::melFFTSource,     128,                      &frame.melStats },
        { FFT_Frame_Row::melChangeSource,  128,                      &frame.melChangeStats },
        { FFT_Frame_Row::mfccSource,       frame.mfcc[0].size(),     &frame.mfccStats[0] },
        { FFT_Frame_Row::mfccChangeSource, frame.mfcc[1].size(),     &frame.mfccStats[1] },
    };

    juce::Array<float> values;

    for (const auto& c : cases)
    {
        // Starts non-null, so the Input case passes only if the call itself writes null.
        const FFT_Frame::FrameStats* stats = &frame.binStats;
        EXPECT_TRUE (FFT_Frame_Row::sourceValues (frame, c.id, values, stats)) << c.id;
        EXPECT_EQ (values.size(), c.n) << c.id;
        EXPECT_EQ (stats, c.stats) << c.id;
    }

    const FFT_Frame::FrameStats* stats = nullptr;
    // An id that belongs to no source is refused.
    EXPECT_FALSE (FFT_Frame_Row::sourceValues (frame, 3, values, stats));

    FFT_Frame_Row row (nullptr);
    EXPECT_EQ (row.sourceBox.getSelectedId(), FFT_Frame_Row::melFFTSource);
    EXPECT_EQ (row.sourceBox.getNumItems(), 7);
}

TEST (FFT_Frame_Row, HoveredIndexStaysInsideTheArray)
{
    struct Case { int x, n, width, index; };
    // In the middle the index is x * n / width cut to a whole number: 320 * 128 / 640 = 64, and
    // 639 gives 127.8, so 127. At 640 the result would be 128, one past the end, and is held at
    // 127; a negative x is held at 0. An empty array or a zero width has no index and gives -1.
    const Case cases[] { { 0, 128, 640, 0 }, { 320, 128, 640, 64 }, { 639, 128, 640, 127 }, { 640, 128, 640, 127 },
                         { 700, 128, 640, 127 }, { -5, 128, 640, 0 }, { 10, 0, 640, -1 }, { 10, 128, 0, -1 } };

    for (const auto& c : cases)
        EXPECT_EQ (FFT_Frame_Row::hoverIndex (c.x, c.n, c.width), c.index) << c.x << " of " << c.width;
}

//==============================================================================
// The row shows copies: an analysis frame taken under the frame-array lock at its resolution, or
// a print's captured frame; an index beyond the array leaves it as it was. A frame without
// cepstrum paints only the background.
TEST_F (FFT_Frame_Row_, ShowsCopiesOfFramesAndPrints)
{
    ViewOnDesktop<FFT_Frame_Row> shown (rowSize, &product().getCorrelator());
    auto& row = shown.view;

    const auto empty = shown.snapshot();
    // Only the rows from 30 to 349 are counted; the strip above them is left out.
    EXPECT_EQ (gktest::countColouredPixels (empty.getClippedImage ({ 0, 30, 640, 320 }), 0), 0) << "nothing but the background";

    const int frameIndex = 64;
    ASSERT_TRUE (row.showAnalysisFrame (product(), frameIndex));

    {
        // Held for the whole comparison, because shownFrame refers to the product's own frame and
        // not to a copy.
        const juce::ScopedLock sl (product().frames.getLock());
        EXPECT_EQ (row.frame.position, product().frames[frameIndex]->position);
        EXPECT_EQ (row.frame.mel, product().frames[frameIndex]->mel);

        // The analysis leaves a frame's spectrum and flux statistics and the flatness of its mel
        // change and cepstrum to the views: the copy takes its own.
        const auto& shownFrame = *product().frames[frameIndex];
        // The expected statistics are worked out into locals, so the product's frame keeps its own
        // values.
        FFT_Frame::FrameStats spectrum, flux, change, cepstrum;
        shownFrame.refreshSpectrumStats (shownFrame.bins, spectrum);
        FFT_Frame::refreshStats (shownFrame.binFlux, flux);
        FFT_Frame::refreshStats (shownFrame.melChange, change);
        FFT_Frame::refreshStats (shownFrame.mfcc[0], cepstrum);
        // A flatness of -100 is also what the line shows without statistics; being above it proves
        // that the equality below compares a computed value.
        EXPECT_GT (change.flatnessDb, -100.0f);
        EXPECT_EQ (row.frame.melChangeStats.flatnessDb, change.flatnessDb);
        EXPECT_EQ (row.frame.mfccStats[0].flatnessDb, cepstrum.flatnessDb);
        // Likewise, two blocks left at zero would match without anything having been computed.
        EXPECT_GT (spectrum.norm, 0.0f);
        EXPECT_GT (flux.power, 0.0f);
        EXPECT_EQ (row.frame.binStats.norm, spectrum.norm);
        EXPECT_EQ (row.frame.binStats.centroid, spectrum.centroid);
        EXPECT_EQ (row.frame.binStats.maxIndex, spectrum.maxIndex);
        EXPECT_EQ (row.frame.fluxStats.power, flux.power);
        EXPECT_EQ (row.frame.fluxStats.powerCentroid, flux.powerCentroid);
        EXPECT_EQ (row.frame.fluxStats.flatnessDb, flux.flatnessDb);
    }

    EXPECT_FALSE (row.showAnalysisFrame (product(), 100000));
    EXPECT_FALSE (row.showAnalysisFrame (product(), -1));

    for (auto [id, name] : { std::pair<int, const char*> { FFT_Frame_Row::melFFTSource, "frame-row-mel.png" },
                             { FFT_Frame_Row::mfccSource, "frame-row-mfcc.png" },
                             { FFT_Frame_Row::inputSource, "frame-row-input.png" } })
    {
        // The selection changes without a callback to listeners. The pictures are saved for
        // viewing; no pixel of them is checked here.
        row.sourceBox.setSelectedId (id, juce::dontSendNotification);
        gktest::saveArtefact (shown.snapshot(), name);
    }

    const int k = learned->firstLearned();
    // A negative index means that no print was learned; stopping here keeps it from reaching
    // getPrint.
    ASSERT_GE (k, 0);
    ASSERT_TRUE (row.showPrintFrame (product(), k));
    // The print's frame has now replaced analysis frame 64 in the row.
    EXPECT_EQ (row.frame.mfcc[0], product().getCorrelator().getPrint (k)->onsetFrame.mfcc[0]);
    row.sourceBox.setSelectedId (FFT_Frame_Row::melChangeSource, juce::dontSendNotification);
    gktest::saveArtefact (shown.snapshot(), "frame-row-print.png");
}
