#pragma once

#include "sampler/SamplePlayer.h"

#include "support/LockHolder.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace gktest
{
    /** Writes a 16-bit WAV file of the given audio. */
    inline bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(), 16, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Runs blocks on a thread of their own (as a host's audio thread) while this, the message
        thread, keeps its messages flowing; returns once they are done. */
    inline void runBlocksOnAudioThread (const std::function<void()>& blocks)
    {
        std::atomic<bool> done { false };
        std::thread audioThread ([&]
        {
            blocks();
            done = true;
        });

        while (! done)
            pumpFor (2);

        audioThread.join();
    }

    /**
        A deck in the test host as the top-level processor, prepared and with a playing host at
        120 BPM in 4/4 from the start of the timeline. A clip is put straight into the deck's
        clip buffer (no file), and blocks are run with the deck's output, its channel strip,
        collected.
    */
    class DeckTestHost
    {
    public:
        explicit DeckTestHost (double sampleRate = 44100.0, int maxBlock = 512)
            : host (std::make_unique<SamplePlayer>()), deck (host.as<SamplePlayer>()), rate (sampleRate)
        {
            host.waitUntilIdle();
            host.prepare (sampleRate, maxBlock);
            setHost (120.0, 4, 0.0, true);
        }

        void setHost (double bpm, int numerator, double ppq, bool playing)
        {
            host.playHead.setPosition (TestPlayHead::makePosition (bpm, numerator, 4, ppq, playing));
        }

        void setHostTempo (double bpm)
        {
            auto p = *host.playHead.getPosition();
            p.setBpm (bpm);
            host.playHead.setPosition (p);
        }

        /** Puts length samples of f (both channels) into the clip and lets the deck see them. */
        void setClip (int length, const std::function<float (int)>& f = {})
        {
            {
                const juce::ScopedLock sl (deck.getClip().getLock());
                auto& b = deck.getClip().getBuffer();
                b.setSize (2, length);
                b.clear();

                if (f)
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < length; ++i)
                            b.setSample (c, i, f (i));
            }

            deck.getClip().sendChangeMessage();
            deck.getClip().dispatchPendingMessages();
        }

        /** A clip of silence with a single full-scale click at `at`. */
        void setClickClip (int length, int at)
        {
            setClip (length, [at] (int i) { return i == at ? 1.0f : 0.0f; });
        }

        /** Runs blocks of the given sizes and returns what the deck's strip held after each. */
        juce::AudioBuffer<float> run (const std::vector<int>& blocks, const juce::MidiBuffer& midi = {},
                                      const std::function<void (int blockStart)>& beforeBlock = {})
        {
            int total = 0;

            for (auto b : blocks)
                total += b;

            juce::AudioBuffer<float> out (2, total);
            out.clear();
            int start = 0;

            for (auto n : blocks)
            {
                if (beforeBlock)
                    beforeBlock (start);

                juce::AudioBuffer<float> buffer (2, n);
                buffer.clear();
                juce::MidiBuffer blockMidi;
                blockMidi.addEvents (midi, start, n, -start);
                host.process (buffer, blockMidi);

                for (int c = 0; c < 2 && n > 0; ++c)
                    out.copyFrom (c, start, deck.audioNode.audioBuffer, c, 0, n);

                start += n;
            }

            return out;
        }

        juce::AudioBuffer<float> run (int numSamples, int blockSize = 512)
        {
            std::vector<int> blocks;

            for (int left = numSamples; left > 0; left -= blockSize)
                blocks.push_back (juce::jmin (blockSize, left));

            return run (blocks);
        }

        /** A click on Launch: pressed and released at once. A Launch held for two seconds empties
            a loop deck, and a slow run on a loaded machine can outlast that. */
        void clickLaunch()
        {
            set (SamplePlayer::launchParam, 1.0f);
            set (SamplePlayer::launchParam, 0.0f);
        }

        /** Sets a deck parameter's real value, notifying, at time 0 (as the interface does). */
        void set (int index, float realValue)
        {
            auto& p = *deck.getControlParameter (index);
            p.updateValue (p.convertTo0to1 (realValue), true, 0.0);
        }

        void setLooping (bool on)
        {
            auto& looping = *deck.getStretcher().looping;
            looping.updateValue (on ? 1.0f : 0.0f, true, 0.0);
        }

        /** The first sample at or after from whose magnitude exceeds threshold; -1 if none. */
        static int firstAbove (const juce::AudioBuffer<float>& b, float threshold, int from = 0)
        {
            for (int i = from; i < b.getNumSamples(); ++i)
                if (std::abs (b.getSample (0, i)) > threshold)
                    return i;

            return -1;
        }

        ProcessorTestHost host;
        SamplePlayer& deck;
        double rate;
    };

    //==============================================================================
    struct CopiesDuringARecording
    {
        int copies = 0;     ///< rounds of save and overview build
        int lost = 0;       ///< input samples that are not in the recording
    };

    /**
        Runs `blocks` blocks of 512 of a recognisable input through the recording deck's real block
        on a thread of its own while this, the message thread, saves the clip to `file`, builds its
        overview, lets the recording's reserve grow and now and then holds the clip's lock (as the
        loader or the record worker would). `warm` is called on the audio thread after a few blocks
        (a guard's reset). The blocks wait between them for the reserve to be enlarged ahead, as
        real time would let the message thread do. Returns what was copied and what was lost.
    */
    inline CopiesDuringARecording recordWhileTheClipIsCopied (DeckTestHost& t, const juce::File& file, int blocks,
                                                              const std::function<void()>& warm = {})
    {
        const auto valueAt = [] (juce::int64 k) { return 0.01f + 0.001f * (float) (k % 997); };
        auto& clip = t.deck.getClip();
        const int start = (int) t.deck.getStretcher().getWritePosition();
        const int measure = t.deck.getMeasureLength();
        std::atomic<int> done { 0 }, copies { 0 };
        std::atomic<bool> warmed { false }, waiting { false };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            for (int i = 0; i < blocks; ++i)
            {
                for (int k = 0; k < 512; ++k)
                {
                    block.setSample (0, k, valueAt ((juce::int64) i * 512 + k));
                    block.setSample (1, k, -valueAt ((juce::int64) i * 512 + k));
                }

                midi.clear();

                if (i == 4)
                {
                    if (warm)
                        warm();

                    warmed = true;
                }

                t.host.process (block, midi);
                done = i + 1;

                // Every 250 blocks the message thread has had its turn at a copy, however loaded
                // the machine.
                const auto until = juce::Time::getMillisecondCounter() + 20000;

                while ((clip.getRecordCapacity() - (start + (i + 2) * 512) < measure || copies.load() < (i + 1) / 250)
                       && juce::Time::getMillisecondCounter() < until)
                {
                    waiting = true;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }

                waiting = false;
            }
        });

        CopiesDuringARecording result;

        while (done.load() < blocks)
        {
            if (! warmed.load())
            {
                pumpFor (1);
                continue;
            }

            if (result.copies % 3 == 2)
            {
                // Held until a block has met the busy clip, the recording has ended, or the audio
                // thread waits for this thread (a reserve to grow, a copy to be made), which it
                // cannot do while it holds the clip.
                LockHolder<const juce::CriticalSection> busy ({ &clip.getLock() });
                const int from = done.load();
                const auto until = juce::Time::getMillisecondCounter() + 20000;

                while (done.load() == from && ! waiting.load() && done.load() < blocks
                       && juce::Time::getMillisecondCounter() < until)
                    std::this_thread::yield();
            }

            if (! clip.saveClipToFile (file))
                ++result.lost;

            clip.buildCachedArray (512.0f);
            result.copies = ++copies;
            pumpFor (1); // the reserve's growth is the message thread's
        }

        audio.join();

        // A last block that met the busy clip leaves the buffer's length to the next block, as a
        // host's next block would take it up: one more block of silence, the clip now free.
        std::thread ([&]
        {
            juce::AudioBuffer<float> silence (2, 512);
            juce::MidiBuffer midi;
            silence.clear();
            t.host.process (silence, midi);
        }).join();

        const juce::ScopedLock sl (clip.getLock());
        const auto& b = clip.getBuffer();

        if (b.getNumSamples() < start + blocks * 512)
            return { result.copies, blocks * 512 };

        for (int i = 0; i < blocks * 512; ++i)
            result.lost += b.getSample (0, start + i) != valueAt (i) || b.getSample (1, start + i) != -valueAt (i);

        return result;
    }
} // namespace gktest
