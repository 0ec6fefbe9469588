#include "support/LockHolder.h"
#include "support/MidiLearning.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/RealtimeGuard.h"
#include "support/TempUserRoot.h"
#include "support/ImpulseResponses.h"

#include "core/GainProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/modulation/Delay.h"
#include "effects/reverb/FIRImpulseFilter.h"
#include "effects/filters/GraphicEQ.h"
#include "effects/filters/ModFilter.h"
#include "effects/modulation/RingMod.h"
#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/Stutter.h"
#include "core/InternalPlugin.h"
#include "params/ParameterAutomator.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "product/PluginProcessor.h"
#include "sampler/DeckTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
    /** The type numbers of the built-in effect table; the factory builds some of them so far, and
        the test skips the others, so each new effect is covered as soon as the factory builds it. */
    const std::vector<int> builtInTypes {
        envelopeFollowerType, autoFilterType, multibandCompressorType, delayType, multiBandEQType,
        parametricEQType, flangerType, lfoType, reverbType, glitchMachineType, fftProcessorType,
        dynamicFilterType, chorusType, limiterType, bitCrusherType, overdriveType, flexMorphType,
        vocoderType, chanceGateType, ringModType, impulseTesterType, tremoloType, vibratoType,
        deroVezodType, compressorType, sizzletType, graphicEQType, gainType, grooveKilnType, stutterType
    };

    /** A noisy input with notes, a learned controller sweeping, pitch bends and program changes. */
    struct Material
    {
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;

        Material (int numSamples, int seed)
            : audio (2, numSamples)
        {
            juce::Random random (seed);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    audio.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            for (int pos = 0, k = 0; pos < numSamples; pos += 97, ++k)
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, (k * 7) % 128), pos);

                if (k % 5 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + k % 12, (juce::uint8) 100), pos);

                if (k % 5 == 3)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (k - 3) % 12), pos);

                if (k % 11 == 0)
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, (k * 301) % 16384), pos);

                if (k % 40 == 17)
                    midi.addEvent (juce::MidiMessage::programChange (1, k % 4), pos);
            }
        }

        static constexpr int learnedController = 20;
    };

    /** Runs work on a thread of its own (the audio thread) while this one pumps the message loop. */
    void runOnAudioThread (std::function<void()> work)
    {
        std::atomic<bool> done { false };
        std::thread audio ([&] { work(); done = true; });

        while (! done)
            gktest::pumpFor (2);

        audio.join();
    }

    /** A block size that a second instance is prepared at: larger than the first's, or smaller
        when the first's is large already. */
    int otherBlockSizeThan (int maxBlock)
    {
        return maxBlock < 4096 ? 4096 : 256;
    }

    /** For each 48 kHz set-up (beyond single samples): a processor of the type, configured, is
        prepared at 123 BPM and run a quarter second, then on while the tempo drops to 45 BPM
        until its bar (barOf) has grown to the slower tempo's (20 s at most), the guard counting
        from the drop; before each block move (processor, block number, generator) runs flagged
        as the audio thread, as a host's automation moves parameters there. Expects the run clean. */
    void expectCleanWhileTheTempoDrops (int type, const std::function<void (InternalPlugin&)>& configure,
                                        const std::function<int (InternalPlugin&)>& barOf,
                                        const std::function<void (InternalPlugin&, size_t, juce::Random&)>& move)
    {
        const auto slower = gktest::TestPlayHead::makePosition (45.0, 4, 4, 0.0, true);

        for (const auto& setup : gktest::getTestSetups())
        {
            // The table above runs every set-up; here one rate, its block sizes beyond single samples.
            if (setup.sampleRate != 48000.0 || setup.blockSize == 1)
                continue;

            SCOPED_TRACE (setup.describe().toStdString());

            gktest::ProcessorTestHost host (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (type)));
            auto& p = host.processor();
            ASSERT_TRUE (host.waitUntilIdle());
            configure (p);

            const int maxBlock = setup.blockSize > 0 ? setup.blockSize : 1024;
            host.playHead.setPosition (gktest::TestPlayHead::makePosition (123.0, 4, 4, 0.0, true));
            host.prepare (setup.sampleRate, maxBlock);

            const int quarter = (int) setup.sampleRate / 4;
            const Material warmUp (quarter, 1), measured (quarter, 2);
            const auto sizes = gktest::makeBlockSizes (setup, quarter, 5);
            const int grownBar = StutterProcessor::barLengthFor (slower, setup.sampleRate);
            juce::AudioBuffer<float> block (2, maxBlock);

            runOnAudioThread ([&] { host.processInBlocks (warmUp.audio, sizes); });

            runOnAudioThread ([&]
            {
                gktest::RealtimeGuard::reset();
                host.playHead.setPosition (slower);
                juce::Random random (3);
                const auto deadline = juce::Time::getMillisecondCounter() + 20000;
                int done = 0;

                for (size_t k = 0; done < quarter || (barOf (p) != grownBar && juce::Time::getMillisecondCounter() < deadline); ++k)
                {
                    const int n = sizes[k % sizes.size()];
                    const int from = done % juce::jmax (1, quarter - maxBlock);

                    for (int c = 0; c < 2; ++c)
                        block.copyFrom (c, 0, measured.audio, c, from, n);

                    {
                        const gktest::RealtimeGuard::ScopedAudioThread flagged;
                        move (p, k, random);
                    }

                    juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, n);
                    host.process (part);
                    done += n;
                }
            });

            EXPECT_EQ (barOf (p), grownBar);

            const auto counts = gktest::RealtimeGuard::getCounts();
            EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n"
                                           << gktest::RealtimeGuard::describeOffenders();

            if (! counts.isClean())
                break;
        }
    }

    /** Over the set-ups that wanted accepts: after a warm-up, a processor of the type, configured,
        neither allocates, frees, locks nor sleeps in processBlock, with MIDI notes, a MIDI-learned
        controller, an automated parameter, pitch bends and program changes, and block sizes that
        vary, while a second instance of it was prepared at another block size. */
    void expectCleanOverTheMatrix (int type, const std::function<void (InternalPlugin&)>& configure,
                                   const std::function<bool (const gktest::TestSetup&)>& wanted)
    {
        for (const auto& setup : gktest::getTestSetups())
        {
            if (! wanted (setup))
                continue;

            SCOPED_TRACE (("type " + juce::String (type) + ", " + setup.describe()).toStdString());

            gktest::ProcessorTestHost host (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (type)));
            auto& processor = host.processor();
            ASSERT_TRUE (host.waitUntilIdle());

            configure (processor);

            if (auto* learned = processor.getControlParameter (0))
                gktest::learnController (*learned, Material::learnedController);

            if (auto* automated = processor.getControlParameter (1))
                automated->getOrCreateAutomator().setAutomating (true);

            const int maxBlock = setup.blockSize > 0 ? setup.blockSize : 1024;
            host.prepare (setup.sampleRate, maxBlock);
            host.playHead.setPosition (gktest::TestPlayHead::makePosition (123.0, 4, 4, 0.0, true));

            const int seconds = (int) setup.sampleRate;
            const Material warmUp (seconds / 2, 1), measured (seconds, 2);

            // The measured run changes block sizes (never above the prepared maximum).
            auto sizes = gktest::makeBlockSizes (setup, seconds, 7);
            juce::Random random (11);

            for (auto& n : sizes)
                if (setup.blockSize > 1 && random.nextInt (3) == 0)
                    n = random.nextInt (setup.blockSize + 1);

            runOnAudioThread ([&]
            {
                host.processInBlocks (warmUp.audio, { maxBlock, maxBlock, maxBlock / 2, 1, 0, maxBlock });
                host.processInBlocks (warmUp.audio, gktest::makeBlockSizes (setup, warmUp.audio.getNumSamples(), 3));
            });

            // A second instance in the same process, prepared at another block size after the first
            // has run (a second plug-in of the host's session): the first one's blocks need nothing more.
            gktest::ProcessorTestHost other (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (type)));
            other.prepare (setup.sampleRate, otherBlockSizeThan (maxBlock));

            runOnAudioThread ([&]
            {
                gktest::RealtimeGuard::reset();
                host.processInBlocks (measured.audio, sizes, measured.midi);
            });

            const auto counts = gktest::RealtimeGuard::getCounts();
            EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n"
                                           << gktest::RealtimeGuard::describeOffenders();

            if (! counts.isClean())
                break; // one set-up's stacks say enough
        }
    }

    class RealtimeSafety : public ::testing::TestWithParam<int>
    {
    protected:
        TempUserRoot root;
    };
} // namespace

//==============================================================================
// After a warm-up, no built-in processor allocates, frees, locks or sleeps in processBlock: over the
// whole set-up matrix, with MIDI notes, a MIDI-learned controller, an automated parameter, pitch
// bends and program changes, and block sizes that vary.
TEST_P (RealtimeSafety, ProcessBlockNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    const int type = GetParam();

    if (std::unique_ptr<InternalPlugin> probe { InternalPlugin::CreatePluginInstance (type) }; probe == nullptr)
        GTEST_SKIP() << "the factory builds no processor of type " << type << " yet";

    // Effects built switched off are switched on, so that their own processing is measured.
    expectCleanOverTheMatrix (type,
                              [type] (InternalPlugin& p)
                              {
                                  if (type == reverbType || type == overdriveType || type == sizzletType)
                                      p.enabledParam.setParamValue (1.0f);
                              },
                              [] (const gktest::TestSetup&) { return true; });
}

INSTANTIATE_TEST_SUITE_P (EveryBuiltInProcessor, RealtimeSafety, ::testing::ValuesIn (builtInTypes),
                          [] (const ::testing::TestParamInfo<int>& typeInfo) { return "type" + std::to_string (typeInfo.param); });

//==============================================================================
// The Stutter while the tempo drops under it (a bar longer than its buffers hold, which grow off
// the audio thread) and "Grain Position", "Grain Freq" and "Fade Length" move between its blocks, as
// a host's automation moves them on the audio thread.
TEST (RealtimeSafety, StutterFollowsTempoAndGrainMovesWithoutAllocating)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    using P = StutterProcessor;
    TempUserRoot root;

    expectCleanWhileTheTempoDrops (stutterType, [] (InternalPlugin&) {},
                                   [] (InternalPlugin& p) { return dynamic_cast<P&> (p).getBarLength(); },
                                   [] (InternalPlugin& p, size_t k, juce::Random& random)
    {
        if (k % 7 == 0)
            p.params[P::grainPositionIndex]->setValue (random.nextFloat());

        if (k % 11 == 0)
            p.params[P::grainFreqIndex]->setValue (random.nextFloat());

        if (k % 13 == 0)
            p.params[P::fadeLengthIndex]->setValue (random.nextFloat());
    });
}

//==============================================================================
// The Glitch Machine with every step firing, pitched and reversed glitches and a ramping speed,
// while the tempo drops under it (a recording longer than its buffer holds, which grows off the
// audio thread) and "Length", "Pitch Shift" and "Repeats" move between its blocks.
TEST (RealtimeSafety, GlitchMachineFollowsTempoAndGlitchesWithoutAllocating)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    using P = GlitchProcessor;
    TempUserRoot root;

    expectCleanWhileTheTempoDrops (glitchMachineType, [] (InternalPlugin& p)
    {
        auto& glitch = dynamic_cast<P&> (p);

        for (int k = 0; k < ProbabilitySequencer::numSteps; ++k)
            glitch.sequencer.setProbability (k, 1.0f);

        p.params[P::reverseChanceIndex]->setParamValue (50.0f);
        p.params[P::pitchChanceIndex]->setParamValue (50.0f);
        p.params[P::pitchRampIndex]->setParamValue (100.0f);
    },
    [] (InternalPlugin& p) { return dynamic_cast<P&> (p).getSamplesPerBar(); },
    [] (InternalPlugin& p, size_t k, juce::Random& random)
    {
        if (k % 7 == 0)
            p.params[P::lengthIndex]->setValue (random.nextFloat() * 0.3f);

        if (k % 11 == 0)
            p.params[P::pitchShiftIndex]->setValue (random.nextFloat());

        if (k % 13 == 0)
            p.params[P::repeatsIndex]->setValue (random.nextFloat());
    });
}

//==============================================================================
// The ring modulator with its flanger, chorus and filter stages all on, at 48 kHz over the
// set-ups beyond single samples (the stages' own rows cover those).
TEST (RealtimeSafety, RingModulatorWithEveryStageOnNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    using P = RingModProcessor;
    TempUserRoot root;

    expectCleanOverTheMatrix (ringModType,
                              [] (InternalPlugin& p)
                              {
                                  for (const auto stage : { P::flangerStage, P::chorusStage, P::filterStage })
                                      p.getControlParameter (P::enableIndexOf (stage))->setParamValue (1.0f);
                              },
                              [] (const gktest::TestSetup& setup) { return setup.sampleRate == 48000.0 && setup.blockSize != 1; });
}

//==============================================================================
// The delay while the tempo drops under it and line 1's "Time" and "Offset" and line 2's "Offset"
// move between its blocks: new delay times and their crossfades need nothing from the heap.
TEST (RealtimeSafety, DelayFollowsTempoAndTimeMovesWithoutAllocating)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    using P = DelayProcessor;
    TempUserRoot root;
    constexpr int line1 = P::lineBase, line2 = P::lineBase + P::perLine;

    expectCleanWhileTheTempoDrops (delayType, [] (InternalPlugin&) {},
                                   [] (InternalPlugin& p)
                                   {
                                       // Line 2's "Time" stays put: its delay, measured in its measures, is the bar.
                                       auto& delay = dynamic_cast<P&> (p);
                                       const double measures = delay.params[line2 + P::timeOffset]->param->getValue();
                                       return (int) std::lround (delay.getLine (1).delaySamples / measures);
                                   },
                                   [] (InternalPlugin& p, size_t k, juce::Random& random)
    {
        if (k % 5 == 0)
            p.params[line1 + P::timeOffset]->setValue (random.nextFloat());

        if (k % 11 == 0)
            p.params[line1 + P::offsetOffset]->setValue (random.nextFloat());

        if (k % 13 == 0)
            p.params[line2 + P::offsetOffset]->setValue (random.nextFloat());
    });
}

//==============================================================================
// The guard itself: it sees what it must see, only on the flagged thread.
TEST (RealtimeGuard, CountsAllocationsAndLocksOnTheFlaggedThreadOnly)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    juce::CriticalSection lock;
    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread flagged;
        auto* p = new std::vector<int> (100);
        delete p;

        { const juce::ScopedLock sl (lock); }
        { const juce::ScopedTryLock tl (lock); }

        std::thread other ([] { std::vector<int> unflagged (100); });
        other.join();
    }

    std::vector<int> outside (100);
    const auto c = gktest::RealtimeGuard::getCounts();

    EXPECT_GE (c.allocations, 2); // the vector object and its storage; the thread's start may add more
    EXPECT_GE (c.frees, 2);
    EXPECT_GE (c.locks, 1);
    EXPECT_GE (c.tryLocks, 1);
    EXPECT_FALSE (c.isClean());
    EXPECT_TRUE (gktest::RealtimeGuard::describeOffenders().contains ("CountsAllocationsAndLocks"));

    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread flagged;
        float stack[64] {};
        stack[3] = 1.0f;
        { const juce::ScopedTryLock tl (lock); }
        EXPECT_EQ (stack[3], 1.0f);
    }

    EXPECT_TRUE (gktest::RealtimeGuard::getCounts().isClean()) << gktest::describe (gktest::RealtimeGuard::getCounts());
}

//==============================================================================
// The product's block: loop ring, analysis feed, the analysis notes and the pattern, six decks, both
// EQs and the effect slots, while its worker analyses alongside.
TEST (RealtimeSafety, ProductBlockNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    TempUserRoot root;

    for (const auto& setup : gktest::getTestSetups())
    {
        if (setup.blockSize == 1)
            continue; // the table's other processors cover single-sample blocks; six decks make them slow

        SCOPED_TRACE (setup.describe().toStdString());

        gktest::ProcessorTestHost host (std::unique_ptr<InternalPlugin> (dynamic_cast<InternalPlugin*> (createPluginFilter())));
        auto& product = host.as<GrooveKilnProc>();
        ASSERT_TRUE (host.waitUntilIdle());

        for (int slot = 0; slot < 2; ++slot)
            product.findEffectsHost()->getSlot (slot)->getEffect().setPlugin (InternalPlugin::CreatePluginInstance (multiBandEQType));

        for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
            product.getMidiClip().getBeatSequence (GrooveKilnProc::loNote + k)->addNoteOn (0.5f * (float) k, 0.125f, 0.8f);

        const int maxBlock = setup.blockSize > 0 ? setup.blockSize : 1024;
        host.playHead.setPosition (gktest::TestPlayHead::makePosition (123.0, 4, 4, 0.0, true));
        host.prepare (setup.sampleRate, maxBlock);
        ASSERT_TRUE (gktest::pumpUntil ([&product] { const juce::ScopedLock sl (product.frames.getLock()); return product.frames.size() > 0; }, 20000));

        const int seconds = (int) setup.sampleRate;
        const Material warmUp (seconds, 1), measured (seconds, 2);
        const auto sizes = gktest::makeBlockSizes (setup, seconds, 7);

        // A host hands the same MIDI buffer to every block: the product's own notes go into it, and
        // its room, once grown, stays.
        juce::MidiBuffer hostMidi;
        hostMidi.ensureSize (16384);
        juce::AudioBuffer<float> block (2, 2 * maxBlock);

        auto playThrough = [&] (const Material& material, const std::vector<int>& blockSizes)
        {
            int at = 0;

            for (const int n : blockSizes)
            {
                if (at + n > material.audio.getNumSamples())
                    break;

                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);

                for (int c = 0; c < 2; ++c)
                    view.copyFrom (c, 0, material.audio, c, at, n);

                hostMidi.clear();
                hostMidi.addEvents (material.midi, at, n, -at);
                host.process (view, hostMidi);
                at += n;
            }
        };

        runOnAudioThread ([&]
        {
            playThrough (warmUp, { maxBlock, maxBlock, maxBlock / 2, 0, maxBlock });
            playThrough (warmUp, gktest::makeBlockSizes (setup, warmUp.audio.getNumSamples(), 3));
            product.getMidiClip().setRecMidi (false);
            playThrough (warmUp, sizes);
            product.getMidiClip().setRecMidi (true);
        });

        // A second product in the same process, prepared at another block size after the first
        // has run.
        gktest::ProcessorTestHost other (std::unique_ptr<InternalPlugin> (dynamic_cast<InternalPlugin*> (createPluginFilter())));
        ASSERT_TRUE (other.waitUntilIdle());
        other.prepare (setup.sampleRate, otherBlockSizeThan (maxBlock));

        runOnAudioThread ([&]
        {
            gktest::RealtimeGuard::reset();
            playThrough (measured, sizes);
            product.getMidiClip().setRecMidi (false);
            playThrough (measured, sizes);

            // Blocks longer than the prepare announced run in parts of the prepared length.
            playThrough (measured, { 2 * maxBlock, maxBlock, 2 * maxBlock - 1 });
        });

        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n"
                                       << gktest::RealtimeGuard::describeOffenders();

        if (! counts.isClean())
            break;
    }
}

// The product as the LV2 wrapper makes it, under a host that announces the transport once: the
// block frame that carries the position on between announcements allocates and waits for nothing.
TEST (RealtimeSafety, ProductBlockUnderAnLv2HostNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    TempUserRoot root;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    gktest::ProcessorTestHost host (std::unique_ptr<InternalPlugin> (dynamic_cast<InternalPlugin*> (createPluginFilter())));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& product = host.as<GrooveKilnProc>();
    ASSERT_TRUE (host.waitUntilIdle());

    host.playHead.setPosition (gktest::TestPlayHead::makePosition (123.0, 4, 4, 0.0, true));
    host.prepare (44100.0, 512);
    ASSERT_TRUE (gktest::pumpUntil ([&product] { const juce::ScopedLock sl (product.frames.getLock()); return product.frames.size() > 0; }));

    const Material material (44100, 3);
    juce::MidiBuffer hostMidi;
    hostMidi.ensureSize (16384);
    juce::AudioBuffer<float> block (2, 512);

    runOnAudioThread ([&]
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            if (pass == 1)
                gktest::RealtimeGuard::reset();

            for (int at = 0; at + 512 <= material.audio.getNumSamples(); at += 512)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, material.audio, c, at, 512);

                hostMidi.clear();
                hostMidi.addEvents (material.midi, at, 512, -at);
                host.process (block, hostMidi);
                host.playHead.setPosition ({}); // told once, at the start
            }
        }
    });

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.0f) << "it plays on";
}

//==============================================================================
// Decks looping at the ends of "Freq" (+-64) and "Speed" (+-24 semitones), read straight and
// stretched through SoundTouch ("Tempo" and "Pitch" at their ends), over the set-up matrix: the
// fastest reading (256 clip samples per sample) never outgrows what the deck prepared.
TEST (RealtimeSafety, DecksAtTheEndsOfFreqAndSpeedNeitherAllocateNorWait)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    TempUserRoot root;

    struct Extreme
    {
        float freq, speed, tempo, pitch;
    };

    const Extreme extremes[] = {
        { 64.0f, 24.0f, 1.0f, 0.0f }, { -64.0f, 24.0f, 1.0f, 0.0f }, { 64.0f, -24.0f, 1.0f, 0.0f },
        { 64.0f, 24.0f, 8.0f, -12.0f }, { -64.0f, 24.0f, 0.125f, -12.0f }, { 64.0f, 24.0f, 0.125f, 12.0f },
    };

    for (const auto& setup : gktest::getTestSetups())
    {
        for (const auto& e : extremes)
        {
            SCOPED_TRACE ((setup.describe() + ", Freq " + juce::String (e.freq) + ", Speed " + juce::String (e.speed)
                           + ", Tempo " + juce::String (e.tempo) + ", Pitch " + juce::String (e.pitch)).toStdString());

            const int maxBlock = setup.blockSize > 0 ? setup.blockSize : 1024;
            gktest::DeckTestHost t (setup.sampleRate, maxBlock);
            // A slow sine: read 512 times as fast it still lies below the top of the band.
            t.setClip ((int) setup.sampleRate, [] (int i) { return 0.5f * std::sin ((float) i * 0.0005f); });
            t.setLooping (true);
            t.deck.setPlayMode (SamplePlayer::loopMode);
            t.deck.entranceType = 0;
            t.set (SamplePlayer::syncLockParam, 0.0f);
            t.set (SamplePlayer::freqParam, e.freq);
            t.set (SamplePlayer::speedParam, e.speed);
            t.set (SamplePlayer::tempoParam, e.tempo);
            t.set (SamplePlayer::pitchParam, e.pitch);
            t.clickLaunch();
            ASSERT_TRUE (gktest::settleNotices());

            const int n = (int) setup.sampleRate / (setup.blockSize == 1 ? 80 : 8);
            float loudest = 0.0f;

            runOnAudioThread ([&]
            {
                t.run (gktest::makeBlockSizes (setup, n, 3)); // warm-up: first-time paths may allocate

                gktest::RealtimeGuard::reset();
                const auto out = t.run (gktest::makeBlockSizes (setup, n, 5));
                loudest = out.getMagnitude (0, out.getNumSamples());
            });

            // Straight reading sounds at once; SoundTouch at "Tempo" 8 may still be filling up.
            if (e.tempo == 1.0f)
            {
                EXPECT_GT (loudest, 0.01f) << "the deck plays";
            }

            const auto counts = gktest::RealtimeGuard::getCounts();
            ASSERT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
        }
    }
}

//==============================================================================
// An effect slot's block while the message thread swaps its effect back and forth, relinks it and
// flips its switch: the block that finds the slot busy runs the effect on, and none allocates,
// frees or waits.
TEST (RealtimeSafety, AnEffectSlotBeingSwappedNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    TempUserRoot root;
    EffectsHost chain;
    chain.prepareChain (44100.0, 256);
    auto& strip = chain.getExistingSlot (0)->getEffect();
    strip.setPlugin (InternalPlugin::CreatePluginInstance (gainType));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        const auto run = [&]
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, 256);

            midi.clear();
            strip.processBlock (block, midi);
            ++blocks;
        };

        run(); // an effect's first block may size its buffers
        const gktest::RealtimeGuard::ScopedAudioThread flagged;

        while (! stop.load())
            run();
    });

    while (blocks.load() == 0)
        std::this_thread::yield();

    gktest::RealtimeGuard::reset();

    for (int i = 0; i < 200; ++i)
    {
        strip.setPlugin (InternalPlugin::CreatePluginInstance (i % 2 == 0 ? multiBandEQType : gainType));
        strip.linkParameters();
        strip.setSwitch (i % 3 != 0);
    }

    stop = true;
    audio.join();

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
}

//==============================================================================
// A deck recording through its real block while the message thread saves the clip, builds its
// overview and enlarges the recording's reserve, and while another thread holds the clip's lock
// now and then (the loader, the record worker): the block never waits, never allocates, and every
// sample of the input lands in the recording.
TEST (RealtimeSafety, ARecordingUnderABusyClipNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    TempUserRoot root;
    gktest::DeckTestHost t (44100.0, 512);
    t.deck.recordNewClip();
    ASSERT_TRUE (gktest::settleNotices());
    ASSERT_TRUE (t.deck.isRecording());

    const auto result = gktest::recordWhileTheClipIsCopied (t, root.getRoot().getChildFile ("take.wav"), 3000,
                                                            [] { gktest::RealtimeGuard::reset(); });

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    EXPECT_TRUE (t.deck.isRecording());
    EXPECT_GT (result.copies, 3);
    EXPECT_GT (t.deck.getClip().getRecordCapacity(), 8 * 88200) << "the reserve grew";
    EXPECT_EQ (result.lost, 0);
}

//==============================================================================
// The filters' blocks while the message thread swaps their designs (auto filter types, FlexMorph's
// filter) and moves their knobs (the filter's "Freq" and "Res", the graphic EQ's "Q", whose
// rebuilt sections the blocks take over): nothing allocates, frees or waits.
TEST (RealtimeSafety, FilterDesignSwapsAndKnobMovesNeitherAllocateNorWait)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    TempUserRoot root;

    for (const int type : { (int) autoFilterType, (int) flexMorphType, (int) graphicEQType })
    {
        SCOPED_TRACE (type);
        gktest::ProcessorTestHost host (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (type)));
        ASSERT_TRUE (host.waitUntilIdle());
        host.processor().enabledParam.setParamValue (1.0f);
        host.prepare (48000.0, 256);
        host.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));

        AutoFilterProcessor* filter = dynamic_cast<AutoFilterProcessor*> (&host.processor());

        if (auto* morph = dynamic_cast<FlexMorphProcessor*> (&host.processor()))
            filter = &morph->autoFilter;

        auto* eq = dynamic_cast<GraphicEQProcessor*> (&host.processor());

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        const Material material (256, 3);

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            while (! stop.load())
            {
                block.makeCopyOf (material.audio, true);
                midi.clear();
                host.process (block, midi);

                if (++blocks == 20)
                    gktest::RealtimeGuard::reset(); // after the warm-up
            }
        });

        ASSERT_TRUE (gktest::pumpUntil ([&] { return blocks.load() > 20; }));
        juce::Random random (5);

        for (int i = 0; i < 150; ++i)
        {
            if (filter != nullptr)
            {
                filter->createFilter (1 + i % 9, 0);
                filter->getResParameter()->updateValue (random.nextFloat(), true);
                filter->getFreqParameter()->updateValue (random.nextFloat(), true);
            }

            if (eq != nullptr)
                eq->params[GraphicEQProcessor::qIndex]->updateValue (random.nextFloat(), true);

            gktest::pumpFor (1); // the edits' notices run between them, as an interface's would
        }

        const int seen = blocks.load();
        ASSERT_TRUE (gktest::pumpUntil ([&] { return blocks.load() > seen + 5; }));
        stop = true;
        audio.join();

        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    }
}

//==============================================================================
// The convolution engine on its own, in blocks of varying length, while the message thread swaps
// its response back and forth and resets it: each hand-over and reset happens at a block start,
// and no block allocates, frees or waits.
TEST (RealtimeSafety, ConvolutionResponseSwapsAndResetsNeitherAllocateNorWait)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    TempUserRoot root;
    const juce::File files[] = { root.getRoot().getChildFile ("a.wav"), root.getRoot().getChildFile ("b.wav") };
    ASSERT_TRUE (gktest::writeFloatWav (files[0], gktest::makeResponse (2, 2000, 1), 48000.0));
    ASSERT_TRUE (gktest::writeFloatWav (files[1], gktest::makeResponse (1, 700, 2), 48000.0));

    gktest::ProcessorTestHost::Options nested;
    nested.topLevel = false;
    gktest::ProcessorTestHost host (std::make_unique<ConvolutionProcessor>(), nested);
    auto& engine = host.as<ConvolutionProcessor>();
    host.prepare (48000.0, 512);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    const Material material (4096, 3);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        juce::Random random (4);

        while (! stop.load())
        {
            const int n = random.nextInt (513);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);

            for (int c = 0; c < 2; ++c)
                view.copyFrom (c, 0, material.audio, c, 0, n);

            midi.clear();
            host.process (view, midi);

            if (++blocks == 20)
                gktest::RealtimeGuard::reset(); // after the warm-up
        }
    });

    ASSERT_TRUE (gktest::pumpUntil ([&] { return blocks.load() > 20; }));

    for (int i = 0; i < 12; ++i)
    {
        const int taken = engine.getNumResponsesTaken();
        engine.loadImpulseFromFile (files[i % 2]);
        ASSERT_TRUE (gktest::pumpUntil ([&] { return engine.getNumResponsesTaken() > taken; }));
        ASSERT_TRUE (gktest::pumpUntil ([&] { return engine.getResponseLength() == (i % 2 == 0 ? 2000 : 700); }));

        if (i % 3 == 0)
            engine.reset();
    }

    const int seen = blocks.load();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return blocks.load() > seen + 5; }));
    stop = true;
    audio.join();

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
}
