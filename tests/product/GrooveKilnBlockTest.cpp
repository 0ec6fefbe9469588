#include "ProductFixture.h"

#include "support/LockHolder.h"
#include "support/NoticeRecorder.h"
#include "support/RealtimeGuard.h"

#include "ui/DisplayWindow.h"

#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "effects/filters/MultiBandEQ.h"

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

//==============================================================================
// A pattern row that the worker or the editor holds while the block passes its note is read again
// from where it was missed once it is free: the note comes late, not never.
TEST (GrooveKilnProc, APatternNoteMissedOnABusyRowPlaysInTheNextBlock)
{
    ProductRun run (standard);
    ASSERT_TRUE (run.waitForFrames (20000));

    auto& product = run.product();
    product.getMidiClip().setRecMidi (false);
    auto* row = product.getMidiClip().getBeatSequence (GrooveKilnProc::loNote + 1);
    row->addNoteOn (0.1f, 0.125f, 1.0f); // loop sample 2205: the fifth block of 512
    moveHost (run, 120.0, 4, 0.0);

    juce::MidiBuffer sent;

    {
        gktest::LockHolder<juce::CriticalSection> editor ({ const_cast<juce::CriticalSection*> (&row->getLock()) });
        sent = playBlocks (run, 6);
        editor.release();
        EXPECT_FALSE (editor.timedOut());
    }

    EXPECT_EQ (countNoteOns (sent, GrooveKilnProc::loNote + 1), 0);

    sent = playBlocks (run, 1);
    EXPECT_EQ (countNoteOns (sent, GrooveKilnProc::loNote + 1), 1);

    // Once only: the rest of the loop plays the row as usual.
    sent = playBlocks (run, 20);
    EXPECT_EQ (countNoteOns (sent, GrooveKilnProc::loNote + 1), 0);
}

//==============================================================================
// A pattern note's end releases its deck when the deck plays drums: the envelope enters its release
// from its level. A one-shot still inside its clip plays on.
TEST (GrooveKilnProc, APatternNoteOffReleasesADrumDeckAndLetsAOneShotPlayOn)
{
    for (const int mode : { (int) SamplePlayer::drumMode, (int) SamplePlayer::sampleMode })
    {
        SCOPED_TRACE (mode == SamplePlayer::drumMode ? "drum" : "one-shot");
        ProductRun run (standard);
        ASSERT_TRUE (run.waitForFrames (20000));

        auto& product = run.product();
        product.getMidiClip().setRecMidi (false);
        product.getMidiClip().getBeatSequence (GrooveKilnProc::loNote)->addNoteOn (0.1f, 0.125f, 1.0f);

        auto& deck = *product.getPlayer (0);

        {
            const juce::ScopedLock sl (deck.getClip().getLock());
            auto& clip = deck.getClip().getBuffer();
            clip.setSize (2, 4 * 88200);
            juce::FloatVectorOperations::fill (clip.getWritePointer (0), 0.5f, clip.getNumSamples());
            juce::FloatVectorOperations::fill (clip.getWritePointer (1), 0.5f, clip.getNumSamples());
        }

        deck.getClip().sendChangeMessage();
        deck.getClip().dispatchPendingMessages();
        deck.setPlayMode (mode);
        moveHost (run, 120.0, 4, 0.0);

        // The note starts in block 5 and ends in block 10 (loop sample 4961); the release is short.
        playBlocks (run, 8);
        ASSERT_TRUE (deck.isPlaying());
        EXPECT_EQ (deck.getStretcher().envelope.phase, ADSR_Generator::Sustain);

        playBlocks (run, 2);
        const auto& envelope = deck.getStretcher().envelope;

        if (mode == SamplePlayer::drumMode)
        {
            EXPECT_TRUE (envelope.phase == ADSR_Generator::Release || (envelope.phase == ADSR_Generator::Idle && envelope.level.load() == 0.0f))
                << "phase " << (int) envelope.phase << ", level " << envelope.level.load();
            EXPECT_FALSE (deck.isPlayRequested());
        }
        else
        {
            EXPECT_EQ (envelope.phase, ADSR_Generator::Sustain);
            EXPECT_TRUE (deck.isPlaying());
        }
    }
}

//==============================================================================
// A second instance prepared at a larger block (every top-level prepare writes the process-wide
// block size) changes nothing of this one's buffers: its strips and its decks' strips keep the size
// of its own prepare while its blocks run, so no view the block holds can be left dangling.
TEST (GrooveKilnProc, AnotherInstancesPrepareLeavesThisOnesStripsAlone)
{
    ProductRun run (standard, 512);
    ASSERT_TRUE (run.waitForFrames (20000));

    auto& product = run.product();
    product.getMidiClip().setRecMidi (false);
    product.getMidiClip().getBeatSequence (GrooveKilnProc::loNote)->addNoteOn (0.05f, 0.125f, 1.0f);
    playBlocks (run, 4);

    ProductRun other (standard, 4096);
    ASSERT_TRUE (other.waitForFrames (20000));

    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    juce::MidiBuffer midi;
    run.host->process (audio, midi);

    EXPECT_EQ (product.getThruNode().audioBuffer.getNumSamples(), 512);
    EXPECT_EQ (product.getBeatsNode().audioBuffer.getNumSamples(), 512);

    for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
        EXPECT_EQ (product.getPlayer (k)->audioNode.audioBuffer.getNumSamples(), 512) << "deck " << k;

    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (std::isfinite (audio.getMagnitude (c, 0, 512)));
}

//==============================================================================
namespace
{
    /** A short stereo burst for deck k: a decaying tone of its own pitch, a little apart per side. */
    void fillDeckClip (SamplePlayer& deck, int k, double sampleRate)
    {
        {
            const juce::ScopedLock sl (deck.getClip().getLock());
            auto& clip = deck.getClip().getBuffer();
            clip.setSize (2, (int) (0.15 * sampleRate));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < clip.getNumSamples(); ++i)
                    clip.setSample (c, i, 0.4f * std::exp (-(float) i / (1500.0f + 400.0f * (float) k))
                                              * std::sin (0.01f * (float) (k + 2) * (float) i + 0.3f * (float) c));
        }

        deck.getClip().sendChangeMessage();
        deck.getClip().dispatchPendingMessages();
    }

    /** For each run of `window` samples of each channel, the sum of its samples each taken with a
        sign of a fixed random sequence: a change of any stretch of the output moves its run's sum. */
    std::vector<double> signatureOf (const juce::AudioBuffer<float>& audio, int window)
    {
        std::vector<double> sums;

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            juce::Random signs (7 + c);

            for (int start = 0; start + window <= audio.getNumSamples(); start += window)
            {
                double sum = 0.0;

                for (int i = start; i < start + window; ++i)
                    sum += (signs.nextBool() ? 1.0 : -1.0) * (double) audio.getSample (c, i);

                sums.push_back (sum);
            }
        }

        return sums;
    }
} // namespace

// The whole block with every deck playing its clip from the pattern (one read faster, one slower,
// one time-stretched), the input passing, the Thru and Beats EQs and two EQ slots set off neutral:
// its output is held to what it was when measured, within -120 dB of its peak per sample, so that
// no change made for speed can change the sound. The worker is stopped, so nothing is learned.
TEST (GrooveKilnProc, ABlockWithItsDecksPlayingKeepsItsOutput)
{
    const ProductSetup setup { 120.0, 4, 48000.0 };
    ProductRun run (setup, 512);
    ASSERT_TRUE (run.waitForFrames (20000));

    auto& product = run.product();
    product.allocator.stopThread (5000);
    product.getMidiClip().setRecMidi (false);

    for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
    {
        auto& deck = *product.getPlayer (k);
        fillDeckClip (deck, k, setup.sampleRate);
        product.getMidiClip().getBeatSequence (GrooveKilnProc::loNote + k)->addNoteOn (0.3f + 0.55f * (float) k, 0.25f, 0.5f + 0.08f * (float) k);
        product.getMidiClip().getBeatSequence (GrooveKilnProc::loNote + k)->addNoteOn (2.1f + 0.3f * (float) k, 0.25f, 0.9f);
    }

    product.getPlayer (1)->getControlParameter (SamplePlayer::speedParam)->setParamValue (3.0f);
    product.getPlayer (2)->getControlParameter (SamplePlayer::speedParam)->setParamValue (-5.0f);
    product.getPlayer (3)->getControlParameter (SamplePlayer::tempoParam)->setParamValue (1.25f);

    auto* host = product.findEffectsHost();
    ASSERT_NE (host, nullptr);

    for (int slot = 0; slot < 2; ++slot)
    {
        host->getSlot (slot)->getEffect().setPlugin (InternalPlugin::CreatePluginInstance (multiBandEQType));
        auto* eq = dynamic_cast<MultiBandEQProcessor*> (host->getSlot (slot)->getEffect().getPlugin());
        ASSERT_NE (eq, nullptr);
        eq->getBandGainParameter (1 + slot)->setParamValue (-9.0f);
    }

    for (const char* id : { "ThruLo", "ThruMidHi", "BeatszLo", "BeatsHi" })
        for (int i = 0; i < product.getNumParams(); ++i)
            if (product.getControlParameter (i)->getId().toString() == id)
                product.getControlParameter (i)->setParamValue (id[0] == 'T' ? -12.0f : 4.0f);

    // Two bars of quiet noise under a low tone at the input.
    const int length = 2 * setup.loopLength();
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (11);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, 0.05f * (random.nextFloat() - 0.5f) + 0.2f * std::sin (0.006f * (float) i));

    const auto output = run.play (input);
    const auto got = signatureOf (output, 12000);

    // Measured before the block was made faster.
    const std::vector<double> want {
        // channel 0
        -0.803925582, 1.76503845, 0.103538527, -0.433753208,
        -1.09274061, -9.8630849, -4.6919227, -2.80953642,
        1.10917229, 1.89617467, 4.19097659, -0.140328509,
        2.25348221, -6.42695416, -2.12970793, 4.77786919,
        // channel 1
        0.248509911, 5.69745247, 1.92998914, -0.54923567,
        -0.453425666, 4.62253357, -0.0755912431, -2.78258895,
        -1.09602643, 1.11919441, 1.29316784, 3.02718479,
        -5.65895422, 2.24467388, 3.92978332, 1.99036832
    };

    const double peak = juce::jmax (output.getMagnitude (0, 0, length), output.getMagnitude (1, 0, length));
    EXPECT_NEAR (peak, 0.1538, 0.001);
    ASSERT_EQ (got.size(), want.size());

    // -120 dB of the peak on every sample of a run, the errors adding as noise.
    const double tolerance = 1.0e-6 * peak * std::sqrt (12000.0);

    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR (got[i], want[i], tolerance) << "channel " << i / (got.size() / 2) << ", run " << i % (got.size() / 2);
}

// A block wakes the worker only when it completed a frame: two bars in blocks of 512, with a
// frame every 689 samples, post the worker's signal no more often than frames complete.
TEST (GrooveKilnProc, ABlockWakesTheWorkerOnlyForTheFramesItCompleted)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the sanitizer build does not count";

    const ProductSetup setup { 120.0, 4, 44100.0 };
    ProductRun run (setup, 512); // the host, not the block, waits for the worker after each block
    const auto loop = run.makeLoop (2, false);

    gktest::RealtimeGuard::reset();
    run.play (loop);
    const int posts = gktest::RealtimeGuard::getCounts().posts;

    EXPECT_GT (posts, 0);
    EXPECT_LE (posts, 2 * run.numFrames() + 1) << "in " << loop.getNumSamples() / 512 << " blocks";
}
