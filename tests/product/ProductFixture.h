#pragma once

#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/SyntheticDrums.h"
#include "support/TempUserRoot.h"

#include "product/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace gktest
{
    /** One host set-up of the product: tempo, time signature, sample rate. */
    struct ProductSetup
    {
        double bpm;
        int numerator;
        double sampleRate;

        int loopLength() const   { return GrooveKilnProc::loopLengthFor (bpm, numerator, sampleRate); }

        std::string describe() const
        {
            return std::to_string ((int) bpm) + " BPM " + std::to_string (numerator) + "/4 "
                 + std::to_string ((int) sampleRate) + " Hz";
        }
    };

    /** A drum hit in the loop: the sound, its sample within the loop and how loud it is played. */
    struct Hit
    {
        SyntheticDrums::Sound sound;
        int sample;
        float gain = 1.0f;
    };

    /** How a host runs the blocks. */
    enum class HostMode
    {
        waiting,    ///< after each block until the worker has caught up (as gk_render does by default)
        live,       ///< paced to the wall clock, as live playback; no waiting
        exporting   ///< as fast as they go, the host saying it renders offline; no waiting
    };

    inline const char* nameOf (HostMode mode)
    {
        return mode == HostMode::waiting ? "waiting" : (mode == HostMode::live ? "live" : "export");
    }

    /** The product as the plug-in creation entry makes it, in the test host, prepared and playing. */
    class ProductRun
    {
    public:
        explicit ProductRun (const ProductSetup& s, int blockSize = 512, HostMode hostMode = HostMode::waiting)
            : setup (s), block (blockSize), mode (hostMode),
              host (std::make_unique<ProcessorTestHost> (std::unique_ptr<InternalPlugin> (dynamic_cast<InternalPlugin*> (createPluginFilter()))))
        {
            host->waitUntilIdle();
            host->playHead.setPosition (TestPlayHead::makePosition (s.bpm, s.numerator, 4, 0.0, true));
            product().setNonRealtime (mode == HostMode::exporting);
            host->prepare (s.sampleRate, blockSize);
        }

        GrooveKilnProc& product() const     { return host->as<GrooveKilnProc>(); }

        int numFrames() const
        {
            const juce::ScopedLock sl (product().frames.getLock());
            return product().frames.size();
        }

        /** Waits until the worker has built its frames. */
        bool waitForFrames (int timeoutMs = 10000) const
        {
            return pumpUntil ([this] { return numFrames() > 0; }, timeoutMs);
        }

        /** The drum loop of this set-up: kick on even beats, snare on odd beats, a hat between
            beats, each one analysis window long; with bass, a sustained 55 Hz tone under them. */
        std::vector<Hit> makeHits() const
        {
            std::vector<Hit> hits;
            const int length = setup.loopLength();
            const int beats = juce::jlimit (2, 20, setup.numerator);

            for (int b = 0; b < beats; ++b)
            {
                hits.push_back ({ b % 2 == 0 ? SyntheticDrums::Sound::kick : SyntheticDrums::Sound::snare,
                                  (int) std::lround ((double) b / beats * length) });
                hits.push_back ({ SyntheticDrums::Sound::hat, (int) std::lround ((b + 0.5) / beats * length) });
            }

            return hits;
        }

        juce::AudioBuffer<float> makeLoop (int numLoops, bool withBass) const
        {
            return makeLoopOf (makeHits(), numLoops, withBass);
        }

        /** numLoops bars of the hits (each at its sample in the bar). A hit pulled before the
            bar's start sounds at the end of the last bar; what passes the end is cut. */
        juce::AudioBuffer<float> makeLoopOf (const std::vector<Hit>& hits, int numLoops, bool withBass) const
        {
            const int length = setup.loopLength();
            juce::AudioBuffer<float> audio (2, length * numLoops);
            audio.clear();

            SyntheticDrums drums;
            drums.sampleRate = setup.sampleRate;
            drums.length = product().spectrumFFT.getFFTSize();

            for (int loop = 0; loop < numLoops; ++loop)
            {
                for (size_t h = 0; h < hits.size(); ++h)
                {
                    const auto sound = drums.make (hits[h].sound, 1 + (int) h + loop * 17, hits[h].gain);

                    for (size_t i = 0; i < sound.size(); ++i)
                    {
                        int at = loop * length + hits[h].sample + (int) i;

                        if (at < 0)
                            at += audio.getNumSamples();

                        if (at < audio.getNumSamples())
                            for (int c = 0; c < 2; ++c)
                                audio.addSample (c, at, sound[i]);
                    }
                }
            }

            if (withBass)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    for (int c = 0; c < 2; ++c)
                        audio.addSample (c, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 55.0 * i / setup.sampleRate));

            return audio;
        }

        /** Plays input block by block the way the host mode runs them: letting the worker keep up
            after every block, paced to the wall clock, or as fast as they go. Returns the output;
            MIDI out is collected with absolute positions. */
        juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, juce::MidiBuffer* midiOut = nullptr)
        {
            juce::AudioBuffer<float> output (2, input.getNumSamples());
            const int total = input.getNumSamples();
            const double startMs = juce::Time::getMillisecondCounterHiRes();

            for (int at = 0; at < total; at += block)
            {
                if (mode == HostMode::live)
                {
                    const double dueMs = startMs + 1000.0 * at / setup.sampleRate;

                    while (juce::Time::getMillisecondCounterHiRes() < dueMs)
                        std::this_thread::sleep_for (std::chrono::microseconds (200));

                    mostBlocksNotAnalysed = juce::jmax (mostBlocksNotAnalysed, product().getNumBlocksNotAnalysed());
                }

                const int n = juce::jmin (block, total - at);
                juce::AudioBuffer<float> b (2, n);

                for (int c = 0; c < 2; ++c)
                    b.copyFrom (c, 0, input, c, at, n);

                juce::MidiBuffer midi;
                host->process (b, midi);

                for (int c = 0; c < 2; ++c)
                    output.copyFrom (c, at, b, c, 0, n);

                if (midiOut != nullptr)
                    for (const auto meta : midi)
                        midiOut->addEvent (meta.getMessage(), meta.samplePosition + at + playedBefore);

                if (mode == HostMode::waiting)
                    waitForWorker();
            }

            playedBefore += total;
            return output;
        }

        /** Plays loop round and round in blocks of 512 until stop is set, switching the tempo
            between 120 and 100 BPM every 150 blocks (the worker rebuilds its frames once it has
            settled); counts the blocks played. For the host's audio thread of a threads test. */
        void playRoundUntil (const juce::AudioBuffer<float>& loop, const std::atomic<bool>& stop, std::atomic<int>& blocks)
        {
            juce::AudioBuffer<float> b (2, 512);
            int at = 0;

            while (! stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    b.copyFrom (c, 0, loop, c, at, 512);

                at = (at + 512) % (loop.getNumSamples() - 512);
                juce::MidiBuffer midi;
                host->process (b, midi);

                if (++blocks % 150 == 0)
                {
                    auto position = *host->playHead.getPosition();
                    position.setBpm (blocks % 300 == 0 ? 120.0 : 100.0);
                    host->playHead.setPosition (position);
                }
            }
        }

        /** Waits until a whole pass of the worker has run after the last block: it has analysed
            all the audio recorded so far. */
        void waitForWorker() const
        {
            auto& worker = product().allocator;

            if (numFrames() == 0 || ! worker.isThreadRunning())
                return;

            worker.waitForPasses (2, 20000);
        }

        /** The loop samples at which row 64 + k of the pattern starts its notes. */
        std::vector<int> noteStarts (int k) const
        {
            std::vector<int> starts;
            auto* row = product().getMidiClip().getBeatSequence (GrooveKilnProc::loNote + k);

            if (row == nullptr)
                return starts;

            const juce::ScopedLock sl (row->getLock());

            for (int e = 0; e < row->getNumEvents(); ++e)
                if (auto event = row->getEvent (e))
                    starts.push_back ((int) std::lround (event->start / 4.0 * setup.loopLength()));

            return starts;
        }

        /** The distance in samples around the loop between two loop positions. */
        int loopDistance (int a, int b) const
        {
            const int length = setup.loopLength();
            const int d = ((a - b) % length + length) % length;
            return juce::jmin (d, length - d);
        }

        ProductSetup setup;
        int block;
        HostMode mode;
        int playedBefore = 0;   ///< samples played by earlier calls of play

        /** Live: the most blocks the worker had not yet analysed as a block began. With frames
            less than two blocks apart, more than one when a loaded machine held it up longer
            than a block. */
        int mostBlocksNotAnalysed = 0;
        TempUserRoot root;  // before the host: the processor's folders are the temporary ones
        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace gktest
