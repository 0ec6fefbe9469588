#pragma once

#include "sampler/LoopRecordHelper.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/RealtimeGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

/** The deck's recording state that tests look at. */
struct SamplePlayerRecordingSteps
{
    static LoopRecordHelper& helper (SamplePlayer& d)                                   { return *d.recordHelper; }
    static float stackAmount (SamplePlayer& d)                                          { return d.stackAmount; }
    static bool stopPending (SamplePlayer& d)                                           { return d.stopRecordAtLoopEnd.load(); }
    static int startOffset (SamplePlayer& d)                                            { return d.recordStartOffset.load(); }
    static int measure (SamplePlayer& d)                                                { return d.getMeasureLength(); }
};

namespace gktest
{
    //==============================================================================
    /** A thread that stands in for the host's audio thread: run() hands it a job and returns once
        it is done. The job is flagged for the real-time guard unless it runs the deck's blocks,
        which the test host flags itself (and only there, not its own callback lock). */
    class AudioThread
    {
    public:
        AudioThread() : worker ([this] { loop(); }) {}

        ~AudioThread()
        {
            quit = true;
            start.signal();
            worker.join();
        }

        void run (const std::function<void()>& job, bool flagged = true)
        {
            current = &job;
            flagCurrent = flagged;
            start.signal();
            done.wait();
        }

    private:
        void loop()
        {
            for (;;)
            {
                start.wait();

                if (quit)
                    return;

                if (flagCurrent)
                {
                    const RealtimeGuard::ScopedAudioThread flagged;
                    (*current)();
                }
                else
                {
                    (*current)();
                }

                done.signal();
            }
        }

        juce::WaitableEvent start, done;
        std::atomic<bool> quit { false };
        const std::function<void()>* current = nullptr;
        bool flagCurrent = true;
        std::thread worker;
    };

    //==============================================================================
    /** A deck on the shared transport (44.1 kHz, 4/4 at 120 BPM, playing, at 1.0 quarter notes,
        512-sample host blocks), with the block's recording steps and a recognisable input: the
        sample written at clip index k is valueAt (k) on the left and its negative on the right. */
    class RecordingFixture : public ParamTestFixture
    {
    public:
        /** The recognisable input at clip index k (the left channel; the right is its negative). */
        static float valueAt (int index)            { return 0.01f + 0.001f * (float) (index % 997); }

    protected:
        RecordingFixture()
        {
            setTransport (44100.0, 120.0, 4, 1.0);
            shared->deviceSetup.bufferSize = 512;
            makeDeck();
        }

        ~RecordingFixture() override
        {
            dropDeck();
            shared->deviceSetup.sampleRate = 0.0;
            shared->playHead.setPosition ({});
        }

        /** A new deck in the test host as the top-level processor, prepared at the transport's
            rate for 512-sample blocks, its host at the transport's position. */
        void makeDeck()
        {
            dropDeck();
            host = std::make_unique<ProcessorTestHost> (std::make_unique<SamplePlayer>());
            deck = &host->as<SamplePlayer>();
            host->waitUntilIdle();

            // Room for the longest block a test runs; the recording still reckons with the
            // host's usual 512-sample blocks, and with the transport's rate even where that is too
            // low for the deck's filters (a measure of a few samples).
            host->prepare (juce::jmax (rate, 8000.0), maxBlock);
            shared->deviceSetup.sampleRate = rate;
            shared->deviceSetup.bufferSize = 512;
            host->playHead.setPosition (position);
            shared->playHead.setPosition (position);
        }

        void dropDeck()
        {
            if (host == nullptr)
                return;

            waitForCloser();
            deck = nullptr;
            host.reset();
        }

        /** numerator 0: no time signature. Both the host (for the blocks) and the shared transport
            (for what the deck does between blocks) are set. */
        void setTransport (double sampleRate, double bpm, int numerator, double ppq)
        {
            rate = sampleRate;
            shared->deviceSetup.sampleRate = sampleRate;
            position = TestPlayHead::makePosition (bpm, numerator, 4, ppq, true);
            shared->playHead.setPosition (position);

            if (host != nullptr)
                host->playHead.setPosition (position);
        }

        void setLooping (bool on)                   { deck->getStretcher().looping->setParamValue (on ? 1.0f : 0.0f); }
        int measure() const                         { return SamplePlayerRecordingSteps::measure (*deck); }
        int writePosition() const                   { return (int) deck->getStretcher().getWritePosition(); }
        LoopRecordHelper& helper() const            { return SamplePlayerRecordingSteps::helper (*deck); }
        AudioClip& clip() const                     { return deck->getClip(); }


        /** n samples of the recognisable input for clip indices from `from` on. */
        static juce::AudioBuffer<float> inputFrom (int from, int n)
        {
            juce::AudioBuffer<float> b (2, n);

            for (int k = 0; k < n; ++k)
            {
                b.setSample (0, k, valueAt (from + k));
                b.setSample (1, k, -valueAt (from + k));
            }

            return b;
        }

        /** The host position within the measure that the next block reckons with. */
        int hostPosition() const
        {
            const auto p = host->playHead.getPosition().orFallback (juce::AudioPlayHead::PositionInfo());
            const double beats = p.getTimeSignature().hasValue() ? juce::jlimit (2, 20, p.getTimeSignature()->numerator) : 2;
            double phase = std::fmod (p.getPpqPosition().orFallback (0.0), beats) / beats;

            if (phase < 0.0 || phase >= 1.0)
                phase = 0.0;

            return (int) (phase * measure());
        }

        /** One of the deck's real blocks (at most maxBlock samples) with the given input; the host
            moves on by n. Allocates nothing, so that it may run under the real-time guard. */
        void runSteps (const juce::AudioBuffer<float>& input, int n)
        {
            juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), 2, n);

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), 0, n);

            scratchMidi.clear();
            host->process (block, scratchMidi);
        }

        /** Records the recognisable input until the write position reaches `end`, in blocks of
            up to blockSize; each block on `audio` when given. */
        void recordUntil (int end, int blockSize = 512, AudioThread* audio = nullptr)
        {
            while (writePosition() < end)
            {
                const int n = juce::jmin (blockSize, end - writePosition());
                const auto input = inputFrom (writePosition(), n);

                if (audio != nullptr)
                    audio->run ([&] { runSteps (input, n); }, false);
                else
                    runSteps (input, n);

                MessageThreadNotifier::dispatchPendingUpdates();
            }
        }

        bool waitForCloser()
        {
            return pumpUntil ([this] { return deck == nullptr || ! helper().isBusy(); });
        }

        static constexpr int maxBlock = 100352;

        std::unique_ptr<ProcessorTestHost> host;
        SamplePlayer* deck = nullptr;
        juce::AudioBuffer<float> scratch { 2, maxBlock };
        juce::MidiBuffer scratchMidi;
        double rate = 44100.0;
        juce::AudioPlayHead::PositionInfo position;
    };

    /** Counts the change messages of one broadcaster. */
    struct ChangeCounter : public juce::ChangeListener
    {
        explicit ChangeCounter (juce::ChangeBroadcaster& b) : source (b)    { source.addChangeListener (this); }
        ~ChangeCounter() override                                           { source.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override     { ++count; }

        juce::ChangeBroadcaster& source;
        int count = 0;
    };
} // namespace gktest
