#include "ProductFixture.h"

#include "support/MessagePump.h"
#include "support/RealtimeGuard.h"

#include <cmath>
#include <functional>

using gktest::ProductRun;
using gktest::ProductSetup;
using Position = juce::AudioPlayHead::PositionInfo;

namespace
{
    const ProductSetup standard { 120.0, 4, 44100.0 };

    /** The product as a plug-in wrapper of the given kind makes it, prepared for blocks of
        preparedBlock samples and played in blocks of playedBlock. */
    std::unique_ptr<ProductRun> makeRun (juce::AudioProcessor::WrapperType wrapper, int preparedBlock = 512,
                                         int playedBlock = 512)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        auto run = std::make_unique<ProductRun> (standard, preparedBlock);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        run->block = playedBlock;
        return run;
    }

    /** The position JUCE's LV2 wrapper makes of the time:Position that Ardour and jalv send:
        bar, frame, meter, tempo and speed, no beat. */
    Position lv2Position (juce::int64 frame, bool rolling)
    {
        Position p;
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setBarCount (frame / (4 * 22050));
        p.setTimeInSamples (frame);
        p.setTimeInSeconds ((double) frame / 44100.0);
        p.setIsPlaying (rolling);
        return p;
    }

    /** A click at sample 700 of 8 blocks of 512, the Crossfade all on Thru. */
    juce::AudioBuffer<float> clickInput (ProductRun& run)
    {
        run.product().getControlParameter (GrooveKilnProc::crossfadeIndex)->setParamValue (-100.0f);
        juce::AudioBuffer<float> input (2, 8 * 512);
        input.clear();
        input.setSample (0, 700, 1.0f);
        input.setSample (1, 700, 1.0f);
        return input;
    }

    /** Plays input in the run's blocks, letting setPosition set the host's position before each
        block (by its index), and returns the output. */
    juce::AudioBuffer<float> playWith (ProductRun& run, const juce::AudioBuffer<float>& input,
                                       const std::function<void (int block)>& setPosition)
    {
        juce::AudioBuffer<float> output (2, input.getNumSamples());

        for (int at = 0, index = 0; at < input.getNumSamples(); at += run.block, ++index)
        {
            const int n = juce::jmin (run.block, input.getNumSamples() - at);
            juce::AudioBuffer<float> b (2, n);

            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, 0, input, c, at, n);

            setPosition (index);
            run.host->process (b);
            run.waitForWorker();

            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, at, b, c, 0, n);
        }

        return output;
    }

    int peakOf (const juce::AudioBuffer<float>& out, float& peak)
    {
        int at = -1;
        peak = 0.0f;

        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > peak)
                peak = std::abs (out.getSample (0, (at = i)));

        return at;
    }
}

//==============================================================================
// Whatever position the host gives, or none, rolling or stopped, the input comes through the Thru
// layer one latency late, and a rolling transport records the loop from one block to the next. A host's pre-roll
// (Ardour runs one latency of the track before an export's start) keeps the first hit.
TEST (GrooveKilnTransport, TheInputPassesOneLatencyLateWhateverPositionTheHostGives)
{
    using W = juce::AudioProcessor::WrapperType;

    struct Case
    {
        const char* host;
        W wrapper;
        std::function<void (gktest::TestPlayHead&, int)> position;
        bool recordsOn;     // the loop is recorded on from block to block
    };

    const Case cases[] {
        { "LV2 as Ardour and jalv send it, once as the transport starts", W::wrapperType_LV2,
          [] (gktest::TestPlayHead& h, int block) { h.setPosition (block == 0 ? juce::Optional<Position> (lv2Position (0, true)) : juce::nullopt); },
          true },
        { "LV2 that sends no position at all", W::wrapperType_LV2,
          [] (gktest::TestPlayHead& h, int) { h.setPosition ({}); }, true },
        { "a host that gives no position", W::wrapperType_Undefined,
          [] (gktest::TestPlayHead& h, int) { h.setPosition ({}); }, true },
        { "VST3 with only a tempo and a sample position", W::wrapperType_VST3,
          [] (gktest::TestPlayHead& h, int block)
          {
              Position p;
              p.setBpm (120.0);
              p.setTimeInSamples ((juce::int64) block * 512);
              p.setIsPlaying (true);
              h.setPosition (p);
          },
          true },
        { "VST3 as Ardour sends it: the PPQ position rounded to its 1920 ticks a beat", W::wrapperType_VST3,
          [] (gktest::TestPlayHead& h, int block)
          {
              const double exact = block * 512 / 22050.0;
              auto p = gktest::TestPlayHead::makePosition (120.0, 4, 4, std::round (exact * 1920.0) / 1920.0, true);
              p.setTimeInSamples ((juce::int64) block * 512);
              h.setPosition (p);
          },
          true },
        { "VST3 in an export's pre-roll: five blocks before the timeline's start, then rolling", W::wrapperType_VST3,
          [] (gktest::TestPlayHead& h, int block)
          {
              h.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, (block - 5) * 512 / 22050.0, true));
          },
          false },
        { "a pre-roll held stopped at the start, then rolling", W::wrapperType_LV2,
          [] (gktest::TestPlayHead& h, int block)
          {
              if (block <= 5)
                  h.setPosition (lv2Position (0, block == 5));
              else
                  h.setPosition ({});
          },
          false },
        { "LV2 with the transport stopped throughout, as jalv under JACK's dummy driver", W::wrapperType_LV2,
          [] (gktest::TestPlayHead& h, int) { h.setPosition (lv2Position (0, false)); },
          false },
        { "a host that jumps back to the start after every block", W::wrapperType_Undefined,
          [] (gktest::TestPlayHead& h, int) { h.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true)); },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        auto run = makeRun (c.wrapper);
        ASSERT_TRUE (run->waitForFrames());
        run->waitForWorker(); // the pass that built the frames asks for a fresh recording
        auto& host = *run->host;
        const auto input = clickInput (*run);
        const int latency = run->product().getLatencySamples();

        const auto out = playWith (*run, input, [&] (int block) { c.position (host.playHead, block); });
        float peak = 0.0f;
        const int peakAt = peakOf (out, peak);

        EXPECT_GT (peak, 0.1f) << "the output is silent";
        EXPECT_NEAR (peakAt, 700 + latency, 8);

        if (c.recordsOn)
        {
            EXPECT_EQ (run->product().getRecordSpan().recorded, input.getNumSamples());
        }
    }
}

//==============================================================================
// Ardour announces a largest block of 8192 and runs blocks of its buffer size: the latency counts
// the block it runs, the host hears of it from the message thread (telling it takes the
// processor's listener lock: the block that finds the new latency neither locks nor allocates),
// and the Thru layer is late by exactly that.
TEST (GrooveKilnTransport, TheLatencyCountsTheBlockTheHostRuns)
{
    using W = juce::AudioProcessor::WrapperType;

    for (const auto wrapper : { W::wrapperType_LV2, W::wrapperType_VST3 })
    {
        SCOPED_TRACE (wrapper == W::wrapperType_LV2 ? "LV2" : "VST3");
        auto run = makeRun (wrapper, 8192, 512);
        ASSERT_TRUE (run->waitForFrames());
        run->waitForWorker();
        const int window = run->product().spectrumFFT.getFFTSize();
        EXPECT_EQ (run->product().getLatencySamples(), window + 8192) << "before the first block";

        juce::AudioBuffer<float> first (2, 512);
        first.clear();
        gktest::RealtimeGuard::reset();
        run->host->process (first);
        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_EQ (run->product().getAppliedLatency(), window + 512) << "the Thru layer's delay, at once";

        if (gktest::RealtimeGuard::isActive())
        {
            EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
        }

        EXPECT_TRUE (gktest::pumpUntil ([&] { return run->product().getLatencySamples() == window + 512; }, 30000));

        const auto out = run->play (clickInput (*run));
        float peak = 0.0f;
        EXPECT_NEAR (peakOf (out, peak), 700 + window + 512, 8);
        EXPECT_GT (peak, 0.1f);
    }
}

//==============================================================================
// A VST3 host re-activates the plug-in after it hears of a latency change, as the VST3
// documentation asks: releaseResources, then prepareToPlay with the same settings (Ardour's
// largest block, 8192). The latency told at the re-activation is the one the next blocks keep:
// it changes once, after the first block, and then holds.
TEST (GrooveKilnTransport, TheLatencySettlesForAHostThatReactivatesOnEachChange)
{
    auto run = makeRun (juce::AudioProcessor::wrapperType_VST3, 8192, 512);
    ASSERT_TRUE (run->waitForFrames());
    run->waitForWorker();
    auto& product = run->product();
    const int window = product.spectrumFFT.getFFTSize();

    std::vector<int> told { product.getLatencySamples() };
    int reactivations = 0;
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 40; ++i)
    {
        block.clear();
        run->host->process (block);
        ASSERT_TRUE (gktest::pumpUntil ([&] { return product.getLatencySamples() == product.getAppliedLatency(); }, 30000));

        if (product.getLatencySamples() == told.back())
            continue;

        told.push_back (product.getLatencySamples());
        product.releaseResources();
        run->host->prepare (standard.sampleRate, 8192);
        ++reactivations;

        if (product.getLatencySamples() != told.back())
            told.push_back (product.getLatencySamples());
    }

    EXPECT_EQ (told, (std::vector<int> { window + 8192, window + 512 }));
    EXPECT_EQ (reactivations, 1);
    EXPECT_EQ (product.getAppliedLatency(), window + 512);
}

//==============================================================================
// A plug-in wrapper prepares before the host has told any tempo (VST3: the process context comes
// with the first block; LV2: the first time position), so the loop is prepared at the default
// 120 BPM and the host's own tempo comes with its first block. Nothing is recorded yet then: live
// as in an export, the loop takes the tempo at once and records from that first block on, with
// no rebuild that would start the recording again somewhere later in the loop.
TEST (GrooveKilnTransport, TheTempoAHostTellsWithItsFirstBlockIsTakenAtOnceLiveAsInAnExport)
{
    for (const auto mode : { gktest::HostMode::waiting, gktest::HostMode::exporting })
    {
        SCOPED_TRACE (mode == gktest::HostMode::waiting ? "real time" : "offline");
        ProductRun run (standard, 512, mode);
        ASSERT_TRUE (run.waitForFrames());
        auto& host = *run.host;
        auto& product = run.product();

        Position bare;
        host.playHead.setPosition (bare);
        host.prepare (standard.sampleRate, 512);
        ASSERT_TRUE (run.waitForFrames());
        run.waitForWorker();
        const int restarts = product.getNumLoopRestarts();

        host.playHead.setPosition (gktest::TestPlayHead::makePosition (100.0, 4, 4, 0.0, true));
        juce::AudioBuffer<float> silence (2, 20 * 512);
        silence.clear();
        run.play (silence);

        EXPECT_EQ (product.getNumLoopRestarts(), restarts + 1);
        EXPECT_EQ (product.getRecordSpan().recorded, silence.getNumSamples()) << "recorded from the first block on";
    }
}

//==============================================================================
// An LV2 plug-in has one event input for MIDI, parameter changes and the host's time position.
// Ardour counts an event input that takes MIDI as a MIDI input, leaves it unconnected on an audio
// track and then sends no time position at all: the loop would run on the plug-in's own clock,
// live on another grid than in an export. The LV2's description (written from acceptsMidi) offers
// no MIDI; the other formats keep their MIDI input, and every format sends the notes.
TEST (GrooveKilnTransport, UnderLv2TheEventInputTakesNoMidiSoThatHostsSendItTheTransport)
{
    using W = juce::AudioProcessor::WrapperType;

    const struct { const char* format; W wrapper; bool takesMidi; } cases[] {
        { "LV2", W::wrapperType_LV2, false },
        { "VST3", W::wrapperType_VST3, true },
        { "a host of the processor itself", W::wrapperType_Undefined, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        auto run = makeRun (c.wrapper);
        EXPECT_EQ (run->product().acceptsMidi(), c.takesMidi);
        EXPECT_TRUE (run->product().producesMidi());
    }
}

//==============================================================================
// The loop outgrows the room made at the prepare while the input plays (15/4 at 70 BPM is 12.9 s):
// the worker makes a larger room and the block swaps it in. The Thru plays on through the swap as
// where the loop stays as it was: the input one latency late, without a gap.
TEST (GrooveKilnTransport, TheThruPlaysOnWithoutAGapWhenTheLoopOutgrowsItsRoom)
{
    constexpr int blocks = 60, change = 20;
    juce::AudioBuffer<float> input (2, blocks * 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / standard.sampleRate));

    const auto play = [&input] (bool outgrows)
    {
        ProductRun run (standard);
        EXPECT_TRUE (run.waitForFrames());
        run.waitForWorker();
        run.product().getControlParameter (GrooveKilnProc::crossfadeIndex)->setParamValue (-100.0f);

        auto out = playWith (run, input, [&run, outgrows] (int block)
        {
            if (outgrows && block == change)
                run.host->playHead.setPosition (gktest::TestPlayHead::makePosition (70.0, 15, 4, 0.0, true));
        });

        EXPECT_FALSE (run.product().isWaitingForLoopRoom()) << "the larger room was not taken";
        EXPECT_EQ (run.product().getLatencySamples(), run.product().getAppliedLatency());
        return out;
    };

    const auto stays = play (false);
    const auto outgrows = play (true);

    // From a sample after the latency the output is the delayed sine, in both.
    int longestGap = 0;

    for (int i = 0, gap = 0; i < outgrows.getNumSamples(); ++i)
        longestGap = juce::jmax (longestGap, (gap = std::abs (outgrows.getSample (0, i)) < 1.0e-4f ? gap + 1 : 0));

    float largest = 0.0f;
    int largestAt = -1;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < outgrows.getNumSamples(); ++i)
            if (const float d = std::abs (outgrows.getSample (c, i) - stays.getSample (c, i)); d > largest)
                largest = d, largestAt = i;

    EXPECT_LT (largest, 1.0e-5f) << "at sample " << largestAt << "; the longest near silence: " << longestGap << " samples";
}
