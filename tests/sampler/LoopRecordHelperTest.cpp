#include "sampler/RecordingFixture.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using LoopClose = gktest::RecordingFixture;

    /** What the recognisable input becomes at clip index k once faded: zero before the material
        (which starts at `start`), faded in over n samples from there and out over the n before
        `end`. */
    float fadedInput (int k, int start, int end, int n)
    {
        if (k < start || k >= end)
            return 0.0f;

        float gain = 1.0f;

        if (n > 0 && k < start + n)
            gain *= (float) (k - start) / (float) n;

        if (n > 0 && k >= end - n)
            gain *= 1.0f - (float) (k - (end - n)) / (float) n;

        return gain * gktest::RecordingFixture::valueAt (k);
    }
} // namespace

//==============================================================================
TEST_F (LoopClose, TwoMeasuresAndAPartAreCutToTwoMeasuresWithThePartFoldedOntoTheStartAndTheSeamFaded)
{
    struct Row
    {
        const char* transport;
        double sampleRate;
        int numerator;          // 0: no time signature
        int measure, fade;
    };

    const Row rows[] {
        { "44.1 kHz, 4/4 at 120", 44100.0, 4, 88200, 2756 },
        { "no time signature", 44100.0, 0, 44100, 1378 },
        { "a measure of 31 samples or less", 10.0, 4, 20, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.transport);
        setTransport (row.sampleRate, 120.0, row.numerator, 1.0);
        makeDeck();
        setLooping (true);
        ASSERT_EQ (measure(), row.measure);

        deck->recordNewClip();
        const int start = SamplePlayerRecordingSteps::startOffset (*deck);
        const int m = row.measure;
        const int rem = m * 9 / 16;        // 49612 of 88200
        const int end = 2 * m + rem;
        recordUntil (end);

        {
            gktest::ChangeCounter announced (helper());
            deck->stopRecording();
            ASSERT_TRUE (waitForCloser());
            ASSERT_TRUE (gktest::pumpUntil ([&] { return announced.count > 0; }));

            const juce::ScopedLock sl (clip().getLock());
            const auto& b = clip().getBuffer();
            const int loop = 2 * m;
            ASSERT_EQ (b.getNumSamples(), loop);
            EXPECT_FLOAT_EQ (deck->getLoopPoint (0).param->getValue(), (float) rem / (float) loop);
            EXPECT_FLOAT_EQ (deck->getLoopPoint (1).param->getValue(), (float) rem / (float) loop);
            EXPECT_EQ (clip().getRecordCapacity(), 0) << "the reserve is given back";

            // Sample loop + i is one loop after sample i: it lands exactly there.
            int wrong = 0, firstWrong = -1;

            for (int i = 0; i < loop; ++i)
            {
                const float folded = i < end - loop ? fadedInput (loop + i, start, end, row.fade) : 0.0f;
                const float expected = fadedInput (i, start, end, row.fade) + folded;

                for (int c = 0; c < 2; ++c)
                {
                    const float sign = c == 0 ? 1.0f : -1.0f;

                    if (std::abs (b.getSample (c, i) - sign * expected) > 1.0e-5f && wrong++ == 0)
                        firstWrong = i;
                }
            }

            EXPECT_EQ (wrong, 0) << "first wrong sample " << firstWrong;
        }

        dropDeck();
    }
}

TEST_F (LoopClose, TheLoopThatFillsTheMeasureBeforeTheRecordingHasNoRepeatedSample)
{
    // A sine whose period divides the measure, recorded across the seam, must play on without
    // a break where the loop wraps: sample loop - 1 is followed by sample 0.
    setLooping (true);
    deck->recordNewClip();
    const int m = measure();
    const int end = 2 * m + m / 2;
    const double period = m / 100.0;

    while (writePosition() < end)
    {
        const int from = writePosition(), n = juce::jmin (512, end - from);
        juce::AudioBuffer<float> input (2, n);

        for (int k = 0; k < n; ++k)
            for (int c = 0; c < 2; ++c)
                input.setSample (c, k, (float) std::sin (juce::MathConstants<double>::twoPi * (from + k) / period));

        runSteps (input, n);
    }

    deck->stopRecording();
    ASSERT_TRUE (waitForCloser());

    const juce::ScopedLock sl (clip().getLock());
    const auto& b = clip().getBuffer();
    const int loop = b.getNumSamples();
    ASSERT_EQ (loop, 2 * m);

    // Before the recording's start only the folded part sounds, at full level.
    for (int i : { 0, 1, 2, 100, 1000 })
        EXPECT_NEAR (b.getSample (0, i), std::sin (juce::MathConstants<double>::twoPi * i / period), 1.0e-4) << i;

    EXPECT_NEAR (b.getSample (0, loop - 1), std::sin (juce::MathConstants<double>::twoPi * (loop - 1) / period), 1.0e-4);
}

TEST_F (LoopClose, ARecordingClearedBeforeTheWorkerGetsTheClipIsNotClosedAndItsStopEnds)
{
    setLooping (true);
    deck->recordNewClip();
    recordUntil (2 * measure() + 1000);

    gktest::ChangeCounter announced (helper());
    deck->triggerStopRecording();
    ASSERT_TRUE (SamplePlayerRecordingSteps::stopPending (*deck));

    {
        // The worker starts and waits for the clip; the clear is first.
        const AudioClip::ScopedRewrite held (clip());
        deck->stopRecording();
        ASSERT_TRUE (helper().isBusy());
        clip().clear();
    }

    ASSERT_TRUE (waitForCloser());
    ASSERT_TRUE (gktest::settleNotices()); // an announcement would have come by now
    EXPECT_EQ (announced.count, 0);
    EXPECT_EQ (clip().getNumSamples(), 0);

    // Nothing is left waiting for a loop end that will never come.
    EXPECT_FALSE (SamplePlayerRecordingSteps::stopPending (*deck));
}

//==============================================================================
// The record worker, a clip load or clear on another thread and the audio thread's writer all
// touch the clip at once; ThreadSanitizer watches.
TEST_F (LoopClose, TheWorkerALoaderAndTheAudioWriterShareTheClip)
{
    // Short measures, so that loops close often: 2 beats at 2400 BPM, 2205 samples.
    setTransport (44100.0, 2400.0, 2, 1.0);
    makeDeck();
    setLooping (true);

    const auto file = root.getRoot().getChildFile ("take.wav");
    {
        AudioClip source;
        source.setSampleRate (44100.0);
        source.makeSilence (3000);
        ASSERT_TRUE (source.saveClipToFile (file));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> recordings { 0 };
    juce::WaitableEvent recordingStarted;

    std::thread audio ([&]
    {
        const auto input = gktest::constantBlock (256, 0.25f);

        while (! stop)
        {
            runSteps (input, 256);

            if (deck->isRecording() && writePosition() > 2 * measure() + 300)
                deck->stopRecording();   // hands the worker's start to the message thread

            // Between a closed loop and the next recording there is nothing to write: the blocks
            // wait for the message thread to start one (or to stop the test).
            if (! deck->isRecording() && ! helper().isBusy())
                recordingStarted.wait (20000);
        }
    });

    // Once per recording the loader clears or loads the clip: of every three recordings it takes
    // one away while the writer fills it, meets the next one's close as the worker starts it, and
    // leaves the third to close undisturbed.
    std::thread loader ([&]
    {
        const auto waitFor = [&] (auto&& event)
        {
            while (! stop && ! event())
                std::this_thread::yield();

            return ! stop;
        };

        for (int seen = 0, i = 0; waitFor ([&] { return recordings.load() > seen; }); ++i)
        {
            seen = recordings.load();

            if (seen % 3 == 0)
                continue;

            if (seen % 3 == 2 && ! waitFor ([&] { return ! deck->isRecording() || helper().isBusy(); }))
                break;

            if (i % 2 == 0)
                deck->getClip().clear();
            else
                deck->getClip().loadFileToClip (file);
        }
    });

    // Until some loops have closed between the loads and clears (a generous deadline: the real
    // blocks are slow under a sanitizer).
    gktest::ChangeCounter announced (helper());
    const auto until = juce::Time::getMillisecondCounter() + 20000;

    while ((announced.count == 0 || recordings.load() <= 3) && juce::Time::getMillisecondCounter() < until)
    {
        if (! deck->isRecording() && ! helper().isBusy())
        {
            deck->recordNewClip();
            ++recordings;
            recordingStarted.signal();
        }

        gktest::pumpFor (1);
    }

    stop = true;
    recordingStarted.signal();
    audio.join();
    loader.join();
    ASSERT_TRUE (waitForCloser());
    ASSERT_TRUE (gktest::settleNotices());

    EXPECT_GT (recordings.load(), 3);
    EXPECT_GT (announced.count, 0) << "some loops closed";
}
