/*
 * Stresses the deck widgets against a running audio thread. One thread runs blocks of 256 samples
 * without pause, while the test thread paints the viewer, launch button, cue page and rack, edits
 * cues, switches recording and loads or empties an effect slot. The two sides share the deck, an
 * atomic stop flag and an atomic block counter.
 */
#include "fxhost/EffectHost.h"
#include "fxhost/EffectsRack.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "sampler_ui/CueControl.h"
#include "sampler_ui/LaunchButton.h"
#include "sampler_ui/WaveformViewer.h"
#include "support/DeckUiFixture.h"
#include "support/MouseEvents.h"
#include "support/SlotLoading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using DeckWidgetsThreads = gktest::DeckUiFixture;

    void paintInto (juce::Component& c)
    {
        // The cue page and the rack are painted without a size set here, so each side is held to
        // at least one pixel to keep the image valid.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    }
} // namespace

// The widgets read the deck while its blocks run on another thread, which plays, records and
// runs a chain whose slot is loaded and emptied meanwhile; ThreadSanitizer watches the run.
TEST_F (DeckWidgetsThreads, RepaintAndEditWhileTheDeckPlaysRecordsAndItsSlotsChange)
{
    decks.setClip (88200, [] (int i) { return 0.3f * std::sin ((float) i * 0.02f); });
    auto& deckRef = deck();
    auto& host = deckRef.getDeckEffectsHost();

    WaveformViewer viewer (&deckRef);
    viewer.setSize (300, 100);
    LaunchButton launch (&deckRef);
    launch.setSize (60, 60);
    CueControl cues (&deckRef);
    EffectsRack rack (&host);
    auto& slot = *host.getExistingSlot (1);

    deckRef.play (0, 1.0f);

    std::atomic<bool> done { false };
    std::atomic<int> blocksRun { 0 };
    std::thread audio ([&]
    {
        while (! done.load())
        {
            decks.run (256);
            ++blocksRun;
        }
    });

    auto& wave = cues.getCueWaveform();
    int rounds = 0;

    // Both limits must be met: sixty rounds reach the recording switches at 20 and 40, and 200
    // blocks prove that the audio thread really ran alongside.
    while (rounds < 60 || blocksRun.load() < 200)
    {
        paintInto (viewer);
        paintInto (launch);
        paintInto (cues);
        paintInto (rack);
        viewer.timerCallback();

        wave.mouseDown (gktest::mouseAt (wave, { (float) (rounds % 300), 20.0f }));
        wave.buttonClicked (&wave.addButton);
        wave.mouseDown (gktest::mouseAt (*wave.markers[rounds % 8], { 1.0f, 5.0f }));
        wave.buttonClicked (&wave.removeButton);

        // Rounds 0, 10, 20 load the gain effect and rounds 5, 15, 25 remove it, so the slot
        // changes every fifth round.
        if (rounds % 10 == 0)
        {
            auto gain = gktest::gainEffectDescription();
            slot.loadPlugin (gain, true);
        }
        else if (rounds % 10 == 5)
            slot.removePlugin();

        if (rounds == 20)
            decks.set (SamplePlayer::recordParam, 1.0f);
        else if (rounds == 40)
            decks.set (SamplePlayer::recordParam, 0.0f);

        gktest::pumpFor (2);   // notices and timers run between the rounds; the loop waits on the blocks
        ++rounds;

        ASSERT_LT (rounds, 20000) << "the audio thread ran " << blocksRun.load() << " blocks";
    }

    // The flag must be set before the join, or the audio loop would never end.
    done = true;
    audio.join();
    EXPECT_GE (blocksRun.load(), 200);
}
