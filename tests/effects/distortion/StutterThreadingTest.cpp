// The Stutter's hand-over between the audio thread and everything else: while blocks run (the
// tempo changing now and then, so the recording empties and its buffers grow), the message thread
// moves the grain parameters, presses the buttons and the pad, and draws and paints the bar view.
// Run under ThreadSanitizer as well (scripts/sanitize.sh thread).
#include "effects/distortion/Stutter.h"
#include "effects/distortion/StutterUI.h"

#include "support/DynamicsFixture.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using StutterThreads = gktest::DynamicsFixture;
} // namespace

TEST_F (StutterThreads, ParameterMovesButtonsAndViewsAgainstTheAudioThread)
{
    using P = StutterProcessor;

    gktest::ProcessorTestHost host (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (stutterType)));
    ASSERT_TRUE (host.waitUntilIdle());
    auto& p = host.as<P>();
    host.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    host.prepare (48000.0, 256);

    StutterUI ui (&p);
    ui.setSize (700, 250);
    auto& view = ui.getBarView();
    juce::Image canvas (juce::Image::ARGB, 700, 250, true);

    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        auto block = noise (2, 256, 5, 0.5f);

        for (int i = 0; i < 400; ++i)
        {
            if (i % 100 == 50)
                host.playHead.setPosition (gktest::TestPlayHead::makePosition (i % 200 == 50 ? 50.0 : 120.0, 4, 4, 0.0, true));

            auto copy = block;
            host.process (copy);

            if (! std::isfinite (copy.getMagnitude (0, 256)))
                finite = false;
        }

        done = true;
    });

    juce::Random random (9);
    const int moved[] = { P::grainPositionIndex, P::grainLengthIndex, P::grainWindowIndex, P::grainFreqIndex,
                          P::grainMoveIndex, P::fadeLengthIndex };

    for (int k = 0; ! done.load(); ++k)
    {
        p.params[moved[k % 6]]->setValue (random.nextFloat());

        if (k % 5 == 0)
        {
            p.liveParam.setParamValue (k % 20 < 10 ? 1.0f : 0.0f);
            view.mouseDown (gktest::mouseAt (view, { random.nextFloat() * 690.0f, random.nextFloat() * 115.0f }));
            ui.getGateButton().setToggleState (! ui.getGateButton().getToggleState(), juce::sendNotificationSync);
            p.setDynamics (k % 3 == 0);
            view.mouseUp (gktest::mouseAt (view, { 10.0f, 10.0f }));
        }

        view.timerCallback();
        {
            juce::Graphics g (canvas);
            ui.paintEntireComponent (g, false);
        }
        gktest::pumpFor (1);   // notices and timers run between the moves; no check waits on it
    }

    audio.join();
    EXPECT_TRUE (finite.load());
    p.liveParam.setParamValue (0.0f);
}
