#pragma once

#include "sampler/LoopRecordHelper.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "support/RealtimeGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

/** The deck's recording steps as its block calls them, and the state tests look at. */
struct SamplePlayerRecordingSteps
{
    static void writeInput (SamplePlayer& d, const juce::AudioBuffer<float>& in, int n)
    {
        d.clipLength = d.clip->getNumSamples(); // the block's mirror of the length, as it keeps it
        d.writeInputToClip (in, n);
    }

    static void checkStop (SamplePlayer& d, int q, int m, int n, double a)              { d.checkLoopRecordStop (q, m, n, a); }
    static LoopRecordHelper& helper (SamplePlayer& d)                                   { return *d.recordHelper; }
    static float stackAmount (SamplePlayer& d)                                          { return d.stackAmount; }
    static bool stopPending (SamplePlayer& d)                                           { return d.stopRecordAtLoopEnd.load(); }
    static int startOffset (SamplePlayer& d)                                            { return d.recordStartOffset.load(); }
    static int measure (SamplePlayer& d)                                                { return d.getMeasureLength(); }
};

namespace gktest
{
    //==============================================================================
    /** A thread that stands in for the host's audio thread: run() hands it a job, flagged for the
        real-time guard, and returns once it is done. */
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

        void run (const std::function<void()>& job)
        {
            current = &job;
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

                {
                    const RealtimeGuard::ScopedAudioThread flagged;
                    (*current)();
                }

                done.signal();
            }
        }

        juce::WaitableEvent start, done;
        std::atomic<bool> quit { false };
        const std::function<void()>* current = nullptr;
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
            deck = std::make_unique<SamplePlayer>();
            deck->setRateAndBufferSizeDetails (44100.0, 512); // the rate the block would run at
        }

        ~RecordingFixture() override
        {
            waitForCloser();
            deck.reset();
            shared->deviceSetup.sampleRate = 0.0;
            shared->playHead.setPosition ({});
        }

        /** numerator 0: no time signature. */
        void setTransport (double sampleRate, double bpm, int numerator, double ppq)
        {
            shared->deviceSetup.sampleRate = sampleRate;
            juce::AudioPlayHead::PositionInfo p;
            p.setBpm (bpm);
            p.setPpqPosition (ppq);
            p.setIsPlaying (true);

            if (numerator > 0)
                p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });

            shared->playHead.setPosition (p);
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

        /** The host position within the measure, as the deck's block reckons it. */
        int hostPosition() const
        {
            const auto p = shared->playHead.getPositionInfo();
            const double beats = p.getTimeSignature().hasValue() ? juce::jlimit (2, 20, p.getTimeSignature()->numerator) : 2;
            double phase = std::fmod (p.getPpqPosition().orFallback (0.0), beats) / beats;

            if (phase < 0.0 || phase >= 1.0)
                phase = 0.0;

            return (int) (phase * measure());
        }

        /** The block's steps 7 and 14 for one block, then the transport moves on by n. */
        void runSteps (const juce::AudioBuffer<float>& input, int n)
        {
            SamplePlayerRecordingSteps::checkStop (*deck, hostPosition(), measure(), n, 1.0);
            SamplePlayerRecordingSteps::writeInput (*deck, input, n);

            shared->playHead.edit ([this, n] (auto& p)
            {
                p.setPpqPosition (*p.getPpqPosition() + n / shared->deviceSetup.sampleRate * *p.getBpm() / 60.0);
            });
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
                    audio->run ([&] { runSteps (input, n); });
                else
                    runSteps (input, n);

                MessageThreadNotifier::dispatchPendingUpdates();
            }
        }

        bool waitForCloser()
        {
            return pumpUntil ([this] { return deck == nullptr || ! helper().isBusy(); });
        }

        std::unique_ptr<SamplePlayer> deck;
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
