/*
 * Checks the envelope follower, limiter and multiband compressor editors against real processors.
 * Where a picture is saved, a second of test audio goes through the processor first, so the editor
 * opened afterwards has levels to draw. Mouse events are then handed straight to the graphs and
 * the resulting parameter values read back in their 0 to 1 range. The limiter tests also depend on
 * the fixture's shared play head, which they switch between playing and stopped. Static helpers
 * that turn values into pixels are checked with plain numbers.
 */
#include "effects/dynamics/EnvFollower_UI.h"
#include "effects/dynamics/Envelope_Follower.h"
#include "effects/dynamics/Limiter.h"
#include "effects/dynamics/LimiterGraph.h"
#include "effects/dynamics/LimiterUI.h"
#include "effects/dynamics/MultibandCompressor.h"
#include "effects/dynamics/MultibandCompressorUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using EnvFollowerEditor = gktest::DynamicsFixture;
    using LimiterEditor = gktest::DynamicsFixture;
    using MBandCompressorEditor = gktest::DynamicsFixture;
    using P = CompressorProcessor;

    /** Loud and quiet stretches of a sine, a second long. */
    juce::AudioBuffer<float> material()
    {
        auto in = gktest::DynamicsFixture::sine (2, 48000, 110.0, 48000.0, 0.9f);

        // Stretches of 6000 samples, an eighth of a second, alternate from loud to quiet: samples
        // 0 to 5999 keep the 0.9 peak, 6000 to 11999 drop to 0.9 x 0.02 = 0.018.
        for (int i = 0; i < 48000; ++i)
            if ((i / 6000) % 2 == 1)
                for (int c = 0; c < 2; ++c)
                    in.setSample (c, i, in.getSample (c, i) * 0.02f);

        // Added after the quiet stretches are scaled and to the first channel only, so the 3 kHz
        // tone stays at 0.05 throughout and the two channels differ.
        in.addFrom (0, 0, gktest::DynamicsFixture::sine (1, 48000, 3000.0, 48000.0, 0.05f), 0, 0, 48000);
        return in;
    }

    void playing (MySharedData& shared, bool on)
    {
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, on));
    }
} // namespace

//==============================================================================
TEST_F (EnvFollowerEditor, GraphShowsLevelAndEnvelopeAndSetsItsParameter)
{
    // Blocks of 480 divide the 48000 samples into exactly 100, the write position expected below.
    auto host = makeNested<EnvFollowerProcessor> (48000.0, 480);
    auto& f = host->as<EnvFollowerProcessor>();
    f.params[EnvFollowerProcessor::attackIndex]->setParamValue (40.0f);
    f.params[EnvFollowerProcessor::sustainIndex]->setParamValue (60.0f);
    f.params[EnvFollowerProcessor::releaseIndex]->setParamValue (150.0f);
    ASSERT_TRUE (gktest::settleNotices());
    // Prepared again once the parameter changes have settled, so the run starts with these times
    // in place.
    host->prepare (48000.0, 480);
    run (*host, material(), 480);

    EnvFollowerUI ui (&f);
    gktest::EditorOnDesktop shown (ui);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "EnvFollowerUI.png").existsAsFile());
    EXPECT_EQ (ui.graph.getLevelWritePosition(), 100);   // one value per block
    EXPECT_FLOAT_EQ (ui.graph.getFloor(), -100.0f);

    EnvGraph bound (&f, f.params[EnvFollowerProcessor::thresholdIndex]);
    bound.setSize (300, 100);
    // Binding the graph to the threshold raises its floor from -100 to -55; the top edge then sets
    // the parameter to 1 and the bottom edge, y = 100, to 0.
    EXPECT_FLOAT_EQ (bound.getFloor(), -55.0f);
    bound.mouseDown (gktest::mouseAt (bound, { 10.0f, 0.0f }));
    EXPECT_FLOAT_EQ (f.params[EnvFollowerProcessor::thresholdIndex]->getValue(), 1.0f);
    bound.mouseDrag (gktest::mouseAt (bound, { 10.0f, 100.0f }, { 10.0f, 0.0f }));
    EXPECT_FLOAT_EQ (f.params[EnvFollowerProcessor::thresholdIndex]->getValue(), 0.0f);
}

//==============================================================================
TEST_F (LimiterEditor, RendersBothGraphModesBesideTwelveKnobs)
{
    auto host = makeNested<LimiterProcessor>();
    auto& l = host->as<LimiterProcessor>();
    playing (*shared, true);
    run (*host, material());

    LimiterUI ui (&l);
    EXPECT_EQ (ui.getWidth(), 650);
    EXPECT_EQ (ui.getHeight(), 350);

    int shownKnobs = 0;

    // Only visible sliders count, since the controls may hold some that the layout hides.
    for (auto* s : ui.controls.sliders)
        shownKnobs += s->isVisible() ? 1 : 0;

    EXPECT_EQ (shownKnobs, 12);

    gktest::EditorOnDesktop shown (ui);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "LimiterUI-trails.png").existsAsFile());

    // More audio passes before the switch, so the second picture follows blocks processed since
    // the first.
    run (*host, material());
    ui.graph.viewButton.setToggleState (true, juce::sendNotification);
    ASSERT_TRUE (gktest::settleNotices());   // the button tells its listeners by a posted message
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "LimiterUI-stages.png").existsAsFile());
    playing (*shared, false);

    // With a height of 300, index 1 covers y = 100 to 200, the middle third: a value of 1 lies on
    // its upper edge and 0 on its lower.
    EXPECT_FLOAT_EQ (LimiterGraph::thresholdY (1, 1.0f, 300.0f), 100.0f);
    EXPECT_FLOAT_EQ (LimiterGraph::thresholdY (1, 0.0f, 300.0f), 200.0f);
}

//==============================================================================
// The graph's timer repaints it while the transport plays and leaves it alone while stopped.
TEST_F (LimiterEditor, GraphRepaintsOnlyWhileTheHostPlays)
{
    // Counts the graph's own repaint requests (a cached image hears each one), so paints the
    // window system asks for on a busy display do not count.
    struct RepaintRequests : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        // Returning false makes JUCE stop the request here instead of passing it on to the parent
        // or window, so it is counted but leads to no paint.
        bool invalidateAll() override                               { ++asked; return false; }
        bool invalidate (const juce::Rectangle<int>&) override      { ++asked; return false; }
        void releaseResources() override {}
        std::atomic<int> asked { 0 };
    };

    LimiterProcessor limiter;
    LimiterGraph graph (&limiter);
    graph.setSize (400, 300);
    // JUCE ignores repaint requests on an invisible component, so without this the count could not
    // rise.
    graph.setVisible (true);
    auto* requests = new RepaintRequests();
    graph.setCachedComponentImage (requests); // the graph owns it
    playing (*shared, false);

    // Requests made while setting up, such as the one from installing the cached image, fall into
    // this baseline and do not disturb the comparisons.
    const int stopped = requests->asked;
    // A wait for something not to happen: ten ticks of a timer of the graph's period, started
    // after the graph's, so the graph's timer has fired at least nine times however late.
    ASSERT_TRUE (gktest::pumpTimerTicks (40, 10));
    EXPECT_EQ (requests->asked, stopped);

    playing (*shared, true);
    // Three further requests show that the repainting repeats, where a single one could come from
    // the change of transport state.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return requests->asked >= stopped + 3; }));
    playing (*shared, false);
}

TEST_F (MBandCompressorEditor, BandDisplayDragsEachBandsThresholdByThirds)
{
    auto host = makeNested<MBandCompressorProcessor>();
    auto& m = host->as<MBandCompressorProcessor>();
    run (*host, material());

    MBandCompressorUI ui (&m);
    EXPECT_EQ (ui.getWidth(), 400);
    gktest::EditorOnDesktop shown (ui);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "MBandCompressorUI.png").existsAsFile());

    auto& bands = ui.bands;
    const float w = (float) bands.getWidth(), h = (float) bands.getHeight();
    // Heights of 0.1, 0.5 and 0.9 fall in the top, middle and bottom thirds, which belong to the
    // high, mid and low bands.
    const std::pair<float, MBandCompressorProcessor::Band> rows[] = { { 0.1f, MBandCompressorProcessor::hi },
                                                                       { 0.5f, MBandCompressorProcessor::mid },
                                                                       { 0.9f, MBandCompressorProcessor::lo } };

    for (const auto& [y, band] : rows)
    {
        // The height picks the band and the horizontal position sets the value, so a quarter of
        // the width gives 0.25. No mouseDown comes first: the drag alone must find its band.
        bands.mouseDrag (gktest::mouseAt (bands, { 0.25f * w, y * h }));
        EXPECT_NEAR (m.getBand (band).getParam (P::thresholdIndex)->getValue(), 0.25f, 1.0e-3f) << y;
    }

    // A full level ends 10 pixels short of the 200 wide area, while silence gives a negative end,
    // so no bar reaches into view.
    EXPECT_FLOAT_EQ (BandedAudioLevelIndicators::barEnd (1.0f, 200.0f), 190.0f);
    EXPECT_LT (BandedAudioLevelIndicators::barEnd (0.0f, 200.0f), 0.0f);
}
