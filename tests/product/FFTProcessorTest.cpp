/*
 * Checks the FFT processor's contract from outside: audio and MIDI leave as they came in, while a
 * copy of channel 0 goes into a lock-free queue for the view. Most tests wrap the processor in a
 * host, prepare it, process blocks in place and then drain the queue to see what arrived; a few
 * build the bare processor to look at its state before any prepare. Preparing chooses the
 * transform size from the sample rate, so a test that wants another size sets it afterwards. Each
 * test makes its own processor, so no queue content or flag carries over from one to the next.
 */
#include "product/FFTGraphView.h"
#include "product/FFTKiss.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using gktest::ProcessorTestHost;

    class FFTProcessorTest : public gktest::ParamTestFixture
    {
    protected:
        // Takes ownership of the processor and passes it on to the host. A nested host should
        // leave the signal alone, while a top-level one adds the frame's own stages, so the two
        // need different expected outputs.
        static std::unique_ptr<ProcessorTestHost> makeHost (std::unique_ptr<InternalPlugin> processor, bool topLevel)
        {
            ProcessorTestHost::Options options;
            options.topLevel = topLevel;
            options.loadSettings = false;
            return std::make_unique<ProcessorTestHost> (std::move (processor), options);
        }

        static std::unique_ptr<ProcessorTestHost> makeFFTHost (bool topLevel = false)
        {
            return makeHost (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (fftProcessorType)), topLevel);
        }

        /** Different sines on the two channels, so a swapped or altered channel shows. */
        static juce::AudioBuffer<float> stereoSines (int numSamples, double sampleRate)
        {
            juce::AudioBuffer<float> b (2, numSamples);

            // Channel 0 gets 220 Hz and channel 1 gets 220 + 110 = 330 Hz, both at half of full
            // scale. The phase starts from zero on each call, so two results do not join into one
            // continuous signal.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    b.setSample (c, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * i / sampleRate)));

            return b;
        }

        /** A block of 0, 1, 2, ...: the samples that reach the queue show which ones they were. */
        static juce::AudioBuffer<float> ramp (int numSamples)
        {
            juce::AudioBuffer<float> b (2, numSamples);

            for (int i = 0; i < numSamples; ++i)
            {
                b.setSample (0, i, (float) i);
                // The negated copy shows by its sign if samples came from channel 1. Whole numbers
                // of this size are exact in a float, so a value identifies its sample index.
                b.setSample (1, i, -(float) i);
            }

            return b;
        }

        // Empties the queue as well as returning its content, so some callers use it just to
        // discard what is waiting. The vector is sized from the ready count, then cut to the
        // number of samples actually read.
        static std::vector<float> drain (LockFreeQueue& queue)
        {
            std::vector<float> out ((size_t) queue.getNumReady());
            out.resize ((size_t) queue.readFrom (out.data(), (int) out.size()));
            return out;
        }

        static void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const juce::String& where)
        {
            // A failed assertion here leaves only this helper; the calling test carries on.
            ASSERT_EQ (a.getNumChannels(), b.getNumChannels()) << where;
            ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << where;

            // The comparison is exact, with no tolerance: a gain stage or a rounding step in the
            // path would fail it.
            for (int c = 0; c < a.getNumChannels(); ++c)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    if (a.getSample (c, i) != b.getSample (c, i))
                    {
                        ADD_FAILURE() << where << ": channel " << c << " sample " << i << ": "
                                      << a.getSample (c, i) << " != " << b.getSample (c, i);
                        // One report is enough: a shifted signal would otherwise log a failure for
                        // nearly every sample.
                        return;
                    }
        }
    };
} // namespace

//==============================================================================
TEST_F (FFTProcessorTest, FactoryMakesTheEnabledFFTProcessorForTypeTwelve)
{
    // The literal 12 pins the type number itself; the other tests go through the named constant
    // and would not notice if it changed.
    std::unique_ptr<InternalPlugin> created (InternalPlugin::CreatePluginInstance (12));
    auto* fft = dynamic_cast<FFTProcessor*> (created.get());
    ASSERT_NE (fft, nullptr);

    EXPECT_EQ (fft->getName(), "FFT Processor");
    EXPECT_EQ (fft->pluginType, 12);
    EXPECT_TRUE (fft->hasEditor());
    EXPECT_EQ (fft->getPlatformSpecificData(), nullptr);
    EXPECT_FALSE (fft->loadsDefaultPreset);
    ASSERT_NE (fft->enabledParam.param, nullptr);
    EXPECT_FLOAT_EQ (fft->enabledParam.param->getValue(), 1.0f);
    // The enabled parameter exists, yet it is not in the processor's own parameter list.
    EXPECT_TRUE (fft->getParameters().isEmpty());

    // These values come from construction alone, with no prepare call. Index 1024 is the middle of
    // a 2048-sample window, where it should reach 1.
    EXPECT_EQ (fft->getFFTSize(), 2048);
    EXPECT_FLOAT_EQ (fft->window[1024], 1.0f);
    EXPECT_FLOAT_EQ (fft->hop.load(), 1024.0f);

    const auto* in = fft->getBus (true, 0);
    const auto* out = fft->getBus (false, 0);
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (in->getName(), "In");
    EXPECT_EQ (out->getName(), "Out");
    EXPECT_EQ (in->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (out->getCurrentLayout(), juce::AudioChannelSet::stereo());

    juce::PluginDescription description;
    fft->fillInPluginDescription (description);
    EXPECT_EQ (description.uniqueId, 12);
    EXPECT_EQ (description.name, "FFT Processor");
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (FFTProcessorTest, PanelIsTheSpectrumView)
{
    FFTProcessor fft;
    // Declared after the processor, so the panel is destroyed first, while the processor it was
    // made from still exists.
    std::unique_ptr<juce::Component> panel (fft.createNativeUI());
    ASSERT_NE (dynamic_cast<FFTGraphView*> (panel.get()), nullptr);
    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_EQ (panel->getHeight(), 300);
}

TEST_F (FFTProcessorTest, PassesAudioThroughUnchangedOverTheSetupMatrix)
{
    for (const auto& setup : gktest::getTestSetups())
    {
        // At 44100 Hz this is 11025 samples: more than the transform size of 8192, but less than
        // the queue's 16384, so the whole run can be checked at the end.
        const int total = (int) (setup.sampleRate / 4); // over a size of N = rate / 10
        const auto blocks = gktest::makeBlockSizes (setup, total);
        const auto input = stereoSines (total, setup.sampleRate);

        // Nested, as in an effect slot: the output is the input, bit for bit.
        auto nested = makeFFTHost (false);
        nested->prepare (setup.sampleRate, gktest::getLongestBlock (blocks));
        expectIdentical (nested->processInBlocks (input, blocks), input, "nested " + setup.describe());

        // At top level the frame's own stages apply, exactly as they do to a processor that does nothing.
        auto top = makeFFTHost (true);
        auto reference = makeHost (std::make_unique<gktest::TestProcessor>(), true);
        top->prepare (setup.sampleRate, gktest::getLongestBlock (blocks));
        reference->prepare (setup.sampleRate, gktest::getLongestBlock (blocks));
        expectIdentical (top->processInBlocks (input, blocks), reference->processInBlocks (input, blocks),
                         "top level " + setup.describe());

        // The view's copy arrived: blocks shorter than N go in whole, and nothing drains the
        // queue here, so it holds all of channel 0 (less than the queue's room).
        const auto queued = drain (nested->as<FFTProcessor>().inputQueue);
        ASSERT_EQ ((int) queued.size(), total) << setup.describe();

        // A step of 97 shares no factor with power-of-two block lengths, so the samples checked
        // fall at varying offsets within such blocks.
        for (int i = 0; i < total; i += 97)
            ASSERT_EQ (queued[(size_t) i], input.getSample (0, i)) << setup.describe() << " sample " << i;
    }
}

TEST_F (FFTProcessorTest, MidiPassesThroughUnchanged)
{
    auto host = makeFFTHost (false);
    host->prepare (44100.0, 512);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 200);
    // Sample 511 is the last position in a 512-sample block, so the events cover both ends and a
    // point between.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 511);

    auto block = stereoSines (512, 44100.0);
    auto midiOut = midi;
    host->process (block, midiOut);

    // The loop below advances both iterators but tests only the first for its end, so the counts
    // must match before it runs.
    ASSERT_EQ (midiOut.getNumEvents(), midi.getNumEvents());

    for (auto a = midi.cbegin(), b = midiOut.cbegin(); a != midi.cend(); ++a, ++b)
    {
        EXPECT_EQ ((*a).samplePosition, (*b).samplePosition);
        EXPECT_EQ ((*a).getMessage().getDescription(), (*b).getMessage().getDescription());
    }
}

TEST_F (FFTProcessorTest, PrepareSizesTheRecordingAndTheTransformFromTheRate)
{
    struct Case { double rate; int size; int recordLength; };

    auto host = makeFFTHost (false);
    auto& fft = host->as<FFTProcessor>();

    // The sizes fit a tenth of the rate rounded up to a power of two: 44100 gives 4410, then 8192;
    // 88200 gives 8820, then 16384. The recording holds two seconds and the queue twice the
    // transform size. One host is prepared repeatedly, so each later case also covers preparing
    // over earlier state.
    for (auto c : { Case { 44100.0, 8192, 88200 }, Case { 48000.0, 8192, 96000 },
                    Case { 88200.0, 16384, 176400 }, Case { 96000.0, 16384, 192000 } })
    {
        host->prepare (c.rate, 256);

        EXPECT_EQ (fft.getFFTSize(), c.size) << c.rate;
        EXPECT_EQ (fft.recordBuffer.getNumChannels(), 2) << c.rate;
        EXPECT_EQ (fft.recordBuffer.getNumSamples(), c.recordLength) << c.rate;
        EXPECT_EQ (fft.inputQueue.getTotalSize(), 2 * c.size) << c.rate;
        EXPECT_DOUBLE_EQ (fft.getSampleRate(), c.rate);
        EXPECT_EQ (fft.getBlockSize(), 256);
        EXPECT_EQ (fft.getTotalNumInputChannels(), 2);
        EXPECT_EQ (fft.getTotalNumOutputChannels(), 2);
    }

    // The first size change set the hop; preparing keeps it.
    EXPECT_FLOAT_EQ (fft.hop.load(), 1024.0f);

    // Below 10 Hz there is no size to take: the last one stays.
    host->prepare (5.0, 256);
    // 16384 is left from the 96000 Hz case, so this check depends on that case running last.
    EXPECT_EQ (fft.getFFTSize(), 16384);
}

TEST_F (FFTProcessorTest, BlockThroughTheFramePushesItsNewestSamplesBelowTheSize)
{
    auto host = makeFFTHost (false);
    auto& fft = host->as<FFTProcessor>();
    host->prepare (44100.0, 16384);
    // Must follow prepare, which would otherwise replace 4096 with the size for 44100 Hz.
    fft.setResolution (4096, true);

    auto block = ramp (16384);
    host->process (block);

    const auto pushed = drain (fft.inputQueue);
    // A block four times the size is cut to size - 1 = 4095 samples, the newest ones: indices
    // 12289 to 16383. This has to be an assertion, since front and back are undefined on an empty
    // vector.
    ASSERT_EQ (pushed.size(), 4095u);
    EXPECT_FLOAT_EQ (pushed.front(), 16384.0f - 4095.0f);
    EXPECT_FLOAT_EQ (pushed.back(), 16383.0f);
}

TEST_F (FFTProcessorTest, DisabledProcessorFeedsNothingAndKeepsItsSignalFlag)
{
    auto host = makeFFTHost (false);
    auto& fft = host->as<FFTProcessor>();
    host->prepare (44100.0, 512);

    auto loud = stereoSines (512, 44100.0);
    host->process (loud);
    ASSERT_TRUE (fft.signalPresent.load());
    // With the queue emptied here, a ready count of zero later proves that the disabled block
    // pushed nothing.
    drain (fft.inputQueue);
    const auto stamp = fft.lastBlockTime.load();

    fft.enabledParam.updateValue (0.0f);
    juce::Thread::sleep (2); // a later stamp would show a block that ran

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    // Processing works in place, so the comparison needs a copy taken beforehand.
    auto copy = silence;
    host->process (silence);

    EXPECT_EQ (fft.inputQueue.getNumReady(), 0);
    EXPECT_TRUE (fft.signalPresent.load());
    EXPECT_EQ (fft.lastBlockTime.load(), stamp);
    expectIdentical (silence, copy, "disabled");

    // On again, the silent block is seen as silence.
    fft.enabledParam.updateValue (1.0f);
    host->process (silence);
    // The flag was still true from the loud block, so only a block that really ran can have
    // cleared it. The silent samples are queued all the same.
    EXPECT_FALSE (fft.signalPresent.load());
    EXPECT_GT (fft.inputQueue.getNumReady(), 0);
}

TEST_F (FFTProcessorTest, SizeChangeWaitsForTheBlockInProgress)
{
    FFTProcessor fft;
    std::atomic<bool> resized { false };
    // Declared outside the locked scope so that the join can come after the lock is released;
    // joining while holding it would deadlock, as the resize waits for that lock.
    std::thread resizer;

    {
        // Holding the callback lock stands for an audio block in progress.
        const juce::ScopedLock blockInProgress (fft.getCallbackLock());

        juce::WaitableEvent started;
        // The flag is set only after setResolution returns, so while it is false the call has not
        // finished.
        resizer = std::thread ([&] { started.signal(); fft.setResolution (512, true); resized = true; });

        // A resize that does not wait would end soon after its thread starts: a fixed wait from
        // then on gives it the time to show.
        ASSERT_TRUE (started.wait (20000));
        juce::Thread::sleep (50);

        EXPECT_FALSE (resized.load());
        // The storage still has its constructed length, two floats for each of 2048 points, so the
        // resize has not touched it ahead of getting the lock.
        EXPECT_EQ (fft.fftData.size(), 2 * 2048);
    }

    resizer.join();
    EXPECT_TRUE (resized.load());
    EXPECT_EQ (fft.getFFTSize(), 512);
}
