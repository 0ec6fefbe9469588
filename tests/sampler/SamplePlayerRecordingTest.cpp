#include "sampler/RecordingFixture.h"

#include "fxhost/PluginContainer.h"
#include "sampler/DeckTestHost.h"
#include "fxhost/PluginEffects.h"
#include "sampler/SamplePlayerAdaptors.h"

#include "support/LockHolder.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Recording = gktest::RecordingFixture;
    using Guard = gktest::RealtimeGuard;

    MidiParam& param (SamplePlayer& deck, int index)    { return *deck.getControlParameter (index); }
    float value (MidiParam& p)                          { return p.param->getValue(); }

    /** Runs job on the stand-in audio thread and expects it to allocate, lock and sleep nothing;
        a job that runs the deck's blocks is not flagged itself (the test host flags them). */
    void expectRealtimeSafe (gktest::AudioThread& audio, const std::function<void()>& job, bool flagged = true)
    {
        Guard::reset();
        audio.run (job, flagged);

        if (Guard::isActive())
        {
            EXPECT_TRUE (Guard::getCounts().isClean()) << Guard::describeOffenders();
        }
    }
} // namespace

//==============================================================================
TEST_F (Recording, ANewRecordingStartsOneHostBlockBeforeTheHostPositionWithinTheMeasure)
{
    struct Row
    {
        int numerator;      // 0: no time signature
        double ppq;
        bool looping;
        int offset, length;
    };

    const Row rows[] {
        { 4, 1.0, true, 21538, 88200 },     // 22050 - 512
        { 4, 0.0, true, 87688, 88200 },     // wraps to the end of the measure
        { 4, -1.0, true, 87688, 88200 },    // a negative phase counts as 0
        { 0, 0.5, true, 10513, 44100 },     // two beats of 0.5 s
        { 4, 1.0, false, 0, 88200 },        // not looping: from the start
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.numerator << "/4 at " << row.ppq << (row.looping ? ", looping" : ""));
        setTransport (44100.0, 120.0, row.numerator, row.ppq);
        makeDeck();
        setLooping (row.looping);
        deck->getStretcher().tempoParam->setParamValue (2.0f);
        deck->getStretcher().syncedLengthMeasures->setParamValue (4.0f);

        deck->recordNewClip();

        EXPECT_TRUE (deck->isRecording());
        EXPECT_EQ (SamplePlayerRecordingSteps::startOffset (*deck), row.offset);
        EXPECT_EQ (writePosition(), row.offset);
        EXPECT_EQ (clip().getNumSamples(), row.length);
        EXPECT_EQ (deck->isPlayRequested(), row.looping);
        EXPECT_FLOAT_EQ (value (*deck->getStretcher().tempoParam), 1.0f);
        EXPECT_FLOAT_EQ (value (*deck->getStretcher().syncedLengthMeasures), 1.0f);
        dropDeck();
    }
}

TEST_F (Recording, RecordingAndStackingAskedForOnTheAudioThreadWaitForTheMessageThread)
{
    gktest::AudioThread audio;

    expectRealtimeSafe (audio, [&] { deck->recordNewClip(); });
    EXPECT_FALSE (deck->isRecording());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return deck->isRecording(); }));
    EXPECT_EQ (clip().getNumSamples(), 88200);

    deck->triggerStopRecording();   // looping off: at once
    clip().clear();

    expectRealtimeSafe (audio, [&] { deck->setStacking (true); });
    EXPECT_FALSE (deck->isStacking());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return deck->isStacking(); }));
    EXPECT_EQ (clip().getNumSamples(), 88200);
}

//==============================================================================
TEST_F (Recording, StoppingWithLoopingOffCutsTheClipWhereTheRecordingStopped)
{
    gktest::AudioThread audio;

    for (const bool onAudioThread : { false, true })
    {
        SCOPED_TRACE (onAudioThread ? "on the audio thread" : "on the message thread");
        makeDeck();
        deck->recordNewClip();
        recordUntil (30000);

        if (onAudioThread)
            expectRealtimeSafe (audio, [&] { deck->triggerStopRecording(); });
        else
            deck->triggerStopRecording();

        EXPECT_FALSE (deck->isRecording());
        EXPECT_FALSE (helper().isBusy());

        const juce::ScopedLock sl (clip().getLock());
        ASSERT_EQ (clip().getBuffer().getNumSamples(), 30000);
        EXPECT_EQ (clip().getNumSamples(), 30000);
        EXPECT_EQ (clip().getBuffer().getSample (0, 29999), valueAt (29999));
        EXPECT_EQ (clip().getBuffer().getSample (1, 0), -valueAt (0));
    }
}

TEST_F (Recording, StoppingWithLoopingOnWaitsForTheHostToPassTheStartPlusASixteenthMeasure)
{
    gktest::AudioThread audio;
    setLooping (true);
    deck->recordNewClip();
    const int m = measure(), start = SamplePlayerRecordingSteps::startOffset (*deck);
    recordUntil (2 * m + 10000, 512, &audio);

    expectRealtimeSafe (audio, [&] { deck->triggerStopRecording(); });
    EXPECT_EQ (deck->getTransportState(), SamplePlayer::RecordStopPending);
    EXPECT_TRUE (deck->isRecording());

    int stoppedAt = -1;

    for (int block = 0; block < 400 && deck->isRecording(); ++block)
    {
        stoppedAt = hostPosition();
        const auto input = inputFrom (writePosition(), 512);
        expectRealtimeSafe (audio, [&] { runSteps (input, 512); }, false);
    }

    ASSERT_FALSE (deck->isRecording());
    const int lo = start + m / 16;
    EXPECT_GE (stoppedAt, lo);
    EXPECT_LE (stoppedAt, lo + 512);

    // The worker's start waits for the message thread; the clip plays nothing meanwhile.
    EXPECT_TRUE (helper().isBusy());
    ASSERT_TRUE (waitForCloser());
    EXPECT_EQ (clip().getNumSamples(), 2 * m);
}

// The block in which the host passes the loop's end finds the clip busy (the loader, a save): the
// recording stops there all the same, not a measure later.
TEST_F (Recording, ALoopRecordingStopsAtItsEndEvenInABusyBlock)
{
    setLooping (true);
    deck->recordNewClip();
    const int m = measure(), start = SamplePlayerRecordingSteps::startOffset (*deck);
    recordUntil (2 * m + 10000);
    deck->triggerStopRecording();
    int stoppedAt = -1;

    {
        gktest::LockHolder<const juce::CriticalSection> busy ({ &clip().getLock() });

        for (int block = 0; block < 400 && deck->isRecording(); ++block)
        {
            stoppedAt = hostPosition();
            runSteps (inputFrom (writePosition(), 512), 512);
        }
    }

    ASSERT_FALSE (deck->isRecording());
    EXPECT_GE (stoppedAt, start + m / 16);
    EXPECT_LE (stoppedAt, start + m / 16 + 512);
    ASSERT_TRUE (waitForCloser());
    EXPECT_EQ (clip().getNumSamples(), 2 * m);
}

TEST_F (Recording, AStopRequestWithoutARecordingLeavesNothingPending)
{
    setLooping (true);
    deck->triggerStopRecording();
    EXPECT_FALSE (SamplePlayerRecordingSteps::stopPending (*deck));
    EXPECT_NE (deck->getTransportState(), SamplePlayer::RecordStopPending);
}

TEST_F (Recording, AStopBeforeAWholeMeasureLeavesTheLoopPointsAndEndsThePendingStop)
{
    setLooping (true);
    deck->getLoopPoint (0).setParamValue (0.1f);
    deck->getLoopPoint (1).setParamValue (0.9f);
    deck->recordNewClip();
    recordUntil (measure() - 1000);     // from 21538: less than a measure

    deck->triggerStopRecording();
    deck->stopRecording();

    EXPECT_FALSE (deck->isRecording());
    EXPECT_FALSE (helper().isBusy());
    EXPECT_FALSE (SamplePlayerRecordingSteps::stopPending (*deck));
    EXPECT_FLOAT_EQ (value (deck->getLoopPoint (0)), 0.1f);
    EXPECT_FLOAT_EQ (value (deck->getLoopPoint (1)), 0.9f);
    EXPECT_EQ (clip().getNumSamples(), measure()) << "the clip is not cut";
}

//==============================================================================
TEST_F (Recording, AShortRecordingBufferGrowsByMeasuresUntilTheBlockFits)
{
    setTransport (44100.0, 120.0, 0, 0.0);     // no time signature: measures of 44100
    deck->recordNewClip();
    ASSERT_EQ (clip().getNumSamples(), 44100);

    recordUntil (100000, 100000);

    {
        const juce::ScopedLock sl (clip().getLock());
        const auto& b = clip().getBuffer();
        EXPECT_EQ (b.getNumSamples(), 3 * 44100);   // 100000 + 100 needs three
        EXPECT_EQ (b.getSample (0, 99999), valueAt (99999));
        EXPECT_EQ (b.getSample (0, 100000), 0.0f);
        EXPECT_EQ (b.getSample (1, 3 * 44100 - 1), 0.0f);
    }

    // The measures begun when a block starts.
    EXPECT_FLOAT_EQ (value (*deck->getStretcher().syncedLengthMeasures), 1.0f);
    recordUntil (100512);
    EXPECT_FLOAT_EQ (value (*deck->getStretcher().syncedLengthMeasures), 3.0f);
}

TEST_F (Recording, ALongRecordingGrowsWithoutAllocatingOnTheAudioThreadAndKeepsEverySample)
{
    // 24 measures in blocks of 4096: the first reserve holds 8, the message thread enlarges it
    // between blocks, as it would while the host plays.
    gktest::AudioThread audio;
    deck->recordNewClip();
    const int m = measure(), end = 24 * m;
    Guard::Counts total;

    while (writePosition() < end)
    {
        const int n = juce::jmin (4096, end - writePosition());
        const auto input = inputFrom (writePosition(), n);
        Guard::reset();
        audio.run ([&] { runSteps (input, n); }, false);

        const auto counts = Guard::getCounts();
        total.allocations += counts.allocations;
        total.locks += counts.locks;
        ASSERT_TRUE (gktest::settleNotices()); // the reserve's growth that the block asked for
    }

    if (Guard::isActive())
    {
        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.locks, 0);
    }

    EXPECT_GT (clip().getRecordCapacity(), 24 * m);

    const juce::ScopedLock sl (clip().getLock());
    const auto& b = clip().getBuffer();
    int lost = 0;

    for (int i = 0; i < end; ++i)
        lost += b.getSample (0, i) != valueAt (i) || b.getSample (1, i) != -valueAt (i);

    EXPECT_EQ (lost, 0);
}

//==============================================================================
// Through the deck's real block in a host: a block that finds the clip busy (the loader, the
// record worker, a move) plays nothing, but its input still goes into the recording, the write
// position moves on with the host and the deck's chain runs (its effects' tails get no gap).
TEST_F (Recording, ABusyClipInTheRealBlockLosesNoInputAndKeepsTheChainRunning)
{
    auto* effect = new gktest::TestProcessor();
    deck->getDeckEffectsHost().getSlot (0)->getEffect().setPlugin (effect);

    deck->recordNewClip();
    ASSERT_TRUE (deck->isRecording());
    const int at = writePosition();

    recordUntil (at + 1024);
    const int callsBefore = effect->processCalls.load();

    for (const auto* held : { &clip().getLock(), &deck->getStretcher().getLock() })
    {
        gktest::LockHolder<const juce::CriticalSection> busy ({ held });
        const int from = writePosition();
        runSteps (inputFrom (from, 512), 512);
        EXPECT_EQ (writePosition(), from + 512) << "the write position moved on";
    }

    EXPECT_EQ (effect->processCalls.load(), callsBefore + 2) << "the chain ran";
    recordUntil (at + 2048);

    const juce::ScopedLock sl (clip().getLock());
    const auto& b = clip().getBuffer();
    ASSERT_GE (b.getNumSamples(), at + 2048);
    int lost = 0;

    for (int i = at; i < at + 2048; ++i)
        lost += b.getSample (0, i) != valueAt (i) || b.getSample (1, i) != -valueAt (i);

    EXPECT_EQ (lost, 0) << "the busy blocks' input is in the clip, where the host was";
}

// A recording's audio thread and the message thread saving it, building its overview and
// enlarging its reserve, all at once; ThreadSanitizer watches. Nothing recorded is lost.
TEST_F (Recording, SavingDrawingAndGrowingARecordingRunBesideItsBlocks)
{
    dropDeck();
    gktest::DeckTestHost t (44100.0, 512);
    t.deck.recordNewClip();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return t.deck.isRecording(); }));

    const auto result = gktest::recordWhileTheClipIsCopied (t, root.getRoot().getChildFile ("take.wav"), 1500);

    EXPECT_GT (result.copies, 3);
    EXPECT_GT (t.deck.getClip().getRecordCapacity(), 8 * 88200) << "the reserve grew";
    EXPECT_EQ (result.lost, 0);

    // What was saved last reads back as the recording's first samples.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (root.getRoot().getChildFile ("take.wav")));
    ASSERT_NE (reader, nullptr);
    const int start = SamplePlayerRecordingSteps::startOffset (t.deck);
    juce::AudioBuffer<float> saved (2, start + 16);
    ASSERT_TRUE (reader->read (&saved, 0, start + 16, 0, true, true));
    EXPECT_EQ (saved.getSample (0, start), valueAt (0));
    EXPECT_EQ (saved.getSample (1, start + 15), -valueAt (15));
}

TEST_F (Recording, StackingOnAnEmptyDeckLoopsAMeasureOfSilenceAndRecordsIntoIt)
{
    deck->setStacking (true);

    EXPECT_TRUE (deck->isStacking());
    EXPECT_TRUE (deck->isPlayRequested());
    EXPECT_EQ (value (param (*deck, SamplePlayer::recordParam)), 1.0f);
    EXPECT_EQ (value (param (*deck, SamplePlayer::stackParam)), 1.0f);
    ASSERT_EQ (clip().getNumSamples(), 88200);

    const int from = writePosition();
    runSteps (gktest::constantBlock (512, 0.5f), 512);
    EXPECT_EQ (writePosition(), from + 512);

    const juce::ScopedLock sl (clip().getLock());
    const auto& b = clip().getBuffer();
    const int first = (from + 88200) % 88200;
    EXPECT_NEAR (b.getSample (0, first), 0.5f * 0.001f, 1.0e-7f) << "the stacking amount ramps from 0";
    EXPECT_NEAR (b.getSample (1, (first + 100) % 88200), 0.5f * 0.101f, 1.0e-6f);
    EXPECT_EQ (b.getSample (0, (first + 600) % 88200), 0.0f);
}

TEST_F (Recording, StackingDuringALoadIsIgnored)
{
    const auto file = root.getRoot().getChildFile ("beat.wav");
    AudioClip source;
    source.setSampleRate (44100.0);
    source.makeSilence (1000);
    ASSERT_TRUE (source.saveClipToFile (file));

    {
        // The loader cannot swap its result in while the lock is held, so the clip stays loading.
        const juce::ScopedLock sl (clip().getLock());
        clip().loadFileToClip (file);
        ASSERT_TRUE (clip().isLoading());
        deck->setStacking (true);
    }

    EXPECT_FALSE (deck->isStacking());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! clip().isLoading(); }));
    ASSERT_TRUE (gktest::settleNotices()); // what the finished load posted has run
    EXPECT_FALSE (deck->isStacking());
}

TEST_F (Recording, AStackingRequestDuringARecordingTurnsStackingOnWhenTheRecordingStops)
{
    for (const bool asked : { true, false })
    {
        SCOPED_TRACE (asked ? "setStacking (true)" : "setStacking (false)");
        makeDeck();
        deck->recordNewClip();
        recordUntil (2048);

        deck->setStacking (asked);
        EXPECT_FALSE (deck->isStacking());

        deck->triggerStopRecording();
        EXPECT_FALSE (deck->isRecording());
        EXPECT_TRUE (deck->isStacking());
    }
}

TEST_F (Recording, StoppingWhileStackingOntoARecordingEndsBothWithoutCuttingOrClosing)
{
    setLooping (true);
    deck->setStacking (true);
    deck->recordNewClip();
    recordUntil (2 * measure() + 5000);
    const int length = clip().getNumSamples();

    deck->triggerStopRecording();

    EXPECT_FALSE (deck->isRecording());
    EXPECT_FALSE (deck->isStacking());
    EXPECT_FALSE (helper().isBusy());
    EXPECT_FALSE (SamplePlayerRecordingSteps::stopPending (*deck));
    EXPECT_EQ (clip().getNumSamples(), length);
}

TEST_F (Recording, StackDecayScalesWhatIsThereOncePerPassAtFullStackingAmount)
{
    struct Row { float decay, afterOnePass, afterTwoPasses; };
    const Row rows[] { { 50.0f, 0.5f, 0.25f }, { 80.0f, 0.8f, 0.64f }, { 100.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 0.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.decay);
        makeDeck();
        param (*deck, SamplePlayer::stackDecayParam).setParamValue (row.decay);
        deck->setStacking (true);
        const int m = clip().getNumSamples();

        {
            const juce::ScopedLock sl (clip().getLock());

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (clip().getBuffer().getWritePointer (c), 1.0f, m);
        }

        const auto silence = gktest::constantBlock (441, 0.0f);
        const int probe = 50000;    // long after the stacking amount has reached 1

        for (const float expected : { row.afterOnePass, row.afterTwoPasses })
        {
            for (int written = 0; written < m; written += 441)
                runSteps (silence, 441);

            const juce::ScopedLock sl (clip().getLock());
            EXPECT_NEAR (clip().getBuffer().getSample (0, probe), expected, 1.0e-5f);
            EXPECT_NEAR (clip().getBuffer().getSample (1, probe), expected, 1.0e-5f);
        }
    }
}

TEST_F (Recording, AStackingPassWritesTempoTimesTheBlockIntoTheClip)
{
    for (const float tempo : { 0.5f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (tempo);
        makeDeck();
        param (*deck, SamplePlayer::stackDecayParam).setParamValue (100.0f);
        deck->setStacking (true);
        deck->getStretcher().tempoParam->setParamValue (tempo);
        deck->getStretcher().setWritePosition (1000.0f);

        // Past the stacking amount's ramp, so the written level equals the input.
        for (int i = 0; i < 8; ++i)
            runSteps (gktest::constantBlock (512, 0.0f), 512);

        const float from = deck->getStretcher().getWritePosition();
        const auto input = inputFrom (0, 512);
        runSteps (input, 512);

        // The stored tempo is the nearest the parameter's range holds.
        const float m = 512.0f * value (*deck->getStretcher().tempoParam);
        ASSERT_NEAR (m, 512.0f * tempo, 0.01f);
        EXPECT_NEAR (deck->getStretcher().getWritePosition(), from + m, 1.0e-3f);

        const int start = (int) from, written = (int) std::ceil (m);
        const juce::ScopedLock sl (clip().getLock());
        const auto& b = clip().getBuffer();
        EXPECT_EQ (b.getSample (0, start + written), 0.0f) << "nothing past the pass";
        EXPECT_NE (b.getSample (0, start + written - 1), 0.0f);

        // Clip sample s takes the input at s / tempo.
        for (int k : { 0, 10, 200 })
        {
            const int s = (int) (k * tempo);
            EXPECT_NEAR (b.getSample (0, start + s), input.getSample (0, k), 2.0e-3f) << k;
        }
    }
}

TEST_F (Recording, TheTrackTitleIsTheMetadataTitle)
{
    deck->getMetaTree().setProperty ("title", "Take 3", nullptr);
    EXPECT_EQ (deck->getTrackTitle(), "Take 3");
}

//==============================================================================
// Through the deck's whole block: a loop recorded in step with the host measure closes into two
// whole measures and plays from the host's bar phase.
TEST_F (Recording, ALoopRecordedInStepWithTheMeasureClosesTheSeamThroughTheBlock)
{
    auto& player = *deck;
    player.getStretcher().looping->setParamValue (1.0f);

    // Let the block copy the host's position into the shared transport before the recording.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    host->process (block);

    player.recordNewClip();
    ASSERT_TRUE (player.isRecording());
    const int m = 88200;
    const double period = m / 100.0;
    juce::int64 t = 0;

    const auto feed = [&]
    {
        for (int k = 0; k < 512; ++k)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, k, (float) std::sin (juce::MathConstants<double>::twoPi * (double) (t + k) / period));

        t += 512;
        host->process (block);
    };

    // Asked to stop before the host passes the start in the third measure: two whole measures.
    while (t < 2 * m - 30000)
        feed();

    player.triggerStopRecording();

    for (int i = 0; i < 400 && player.isRecording(); ++i)
        feed();

    ASSERT_FALSE (player.isRecording());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! SamplePlayerRecordingSteps::helper (player).isBusy(); }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return player.isPlaying(); }));

    const juce::ScopedLock sl (player.getClip().getLock());
    const auto& b = player.getClip().getBuffer();
    ASSERT_EQ (b.getNumSamples(), 2 * m);

    // The material wraps without a step: the sample after the loop's last is its first.
    const float last = b.getSample (0, 2 * m - 1), first = b.getSample (0, 0), second = b.getSample (0, 1);
    EXPECT_NEAR (first - last, second - first, 1.0e-3f);
}
