#include "ProductFixture.h"

#include "support/NoticeRecorder.h"
#include "support/RealtimeGuard.h"

#include "ui/DisplayWindow.h"

using gktest::ProductRun;
using gktest::ProductSetup;

namespace
{
    const ProductSetup standard { 120.0, 4, 44100.0 };

    /** Plays numBlocks blocks of silence; returns the MIDI the product sent. */
    juce::MidiBuffer playBlocks (ProductRun& run, int numBlocks)
    {
        juce::MidiBuffer sent;

        for (int i = 0; i < numBlocks; ++i)
        {
            juce::AudioBuffer<float> audio (2, run.block);
            audio.clear();
            juce::MidiBuffer midi;
            run.host->process (audio, midi);
            sent.addEvents (midi, 0, -1, i * run.block);
        }

        return sent;
    }

    int countNoteOns (const juce::MidiBuffer& midi, int note)
    {
        int count = 0;

        for (const auto meta : midi)
            if (const auto m = meta.getMessage(); m.isNoteOn() && m.getNoteNumber() == note)
                ++count;

        return count;
    }

    /** Moves the host to a position (tempo, numerator, quarter notes), playing. */
    void moveHost (ProductRun& run, double bpm, int numerator, double ppq)
    {
        run.host->playHead.setPosition (gktest::TestPlayHead::makePosition (bpm, numerator, 4, ppq, true));
    }
} // namespace

//==============================================================================
// A tempo ramp changes the loop length on every block: the analysis restarts once, when the tempo
// has stayed, not on every block of the ramp.
TEST (GrooveKilnProc, ATempoRampRestartsTheAnalysisOnceItSettles)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames (20000));

    // With the worker stopped, the rebuild requests stay where the block leaves them.
    auto& product = run.product();
    product.allocator.stopThread (GrooveKilnProc::GK_Allocator::workerStopMs);
    product.allocator.rebuildRequested = false;
    const int restarts = product.getNumLoopRestarts();

    for (int i = 0; i < 40; ++i)
    {
        moveHost (run, 120.0 + 0.5 * i, 4, 0.1 * i);
        playBlocks (run, 1);
        ASSERT_FALSE (product.allocator.rebuildRequested.load()) << "block " << i << " of the ramp";
    }

    EXPECT_EQ (product.getNumLoopRestarts(), restarts);

    // A tenth of a second at the last tempo: the one restart.
    playBlocks (run, (int) (0.1 * standard.sampleRate) / run.block + 2);
    EXPECT_TRUE (product.allocator.rebuildRequested.load());
    EXPECT_EQ (product.getNumLoopRestarts(), restarts + 1);
}

//==============================================================================
// A loop longer than the room made at prepare (20/4 at 90 BPM: 13.3 s) keeps the decks, the pattern
// and the strips running and says why the analysis pauses; the worker makes a larger room, the block
// takes it over and the analysis records again.
TEST (GrooveKilnProc, ALoopLongerThanItsRoomPausesOnlyTheAnalysis)
{
    gktest::NoticeRecorder notices;
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames (20000));

    auto& product = run.product();
    product.getMidiClip().setRecMidi (false);
    product.getMidiClip().getBeatSequence (GrooveKilnProc::loNote)->addNoteOn (0.2f, 0.125f, 1.0f);

    // The worker held back, so the long loop's first blocks run without the larger room.
    product.allocator.stopThread (GrooveKilnProc::GK_Allocator::workerStopMs);
    moveHost (run, 90.0, 20, 0.95); // pattern time 0.2 lies 0.05 quarter notes ahead

    const auto sent = playBlocks (run, 8);
    EXPECT_TRUE (product.isWaitingForLoopRoom());
    EXPECT_EQ (countNoteOns (sent, GrooveKilnProc::loNote), 1);

    EXPECT_TRUE (gktest::pumpUntil ([&notices] { DisplayWindow::deliverQueuedNotices(); return notices.get().size() > 0; }, 20000));
    EXPECT_TRUE (notices.get()[0].contains ("longer than 12 seconds")) << notices.get()[0];

    // The worker makes the room; the next block takes it, and once the loop has stayed the
    // recording runs on it.
    product.allocator.startThread();
    gktest::RealtimeGuard::reset();
    EXPECT_TRUE (gktest::pumpUntil ([&] { playBlocks (run, 1); return ! product.isWaitingForLoopRoom(); }, 20000));
    EXPECT_TRUE (gktest::pumpUntil ([&] { playBlocks (run, 1); return product.spectrumFFT.recordPos.load() > 0; }, 20000));

    // The hand-over itself swaps buffers: the blocks neither allocated nor freed.
    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
}
