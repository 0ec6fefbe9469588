// A deck-style owner running its whole chain in the test host over the sample-rate x block-size
// matrix: the slot's 1000-sample ramp, the chain's 50 ms enable ramp, Live mode, MIDI handed
// from slot to slot, and the chain's state through the host state.

#include "core/GainProcessor.h"
#include "core/PluginFactory.h"
#include "effects/filters/MultiBandEQ.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using EffectsChainRun = gktest::ParamTestFixture;

    /** Runs its whole chain as a sampler deck does, and keeps it in its scene. */
    class ChainOwner : public gktest::TestProcessor
    {
    public:
        ChainOwner() : gktest::TestProcessor ("Chain Owner")
        {
            // The host is installed before any block can arrive, because chain() dereferences what
            // findEffectsHost() returns without a null check. The lambda looks the chain up again
            // for every block and hands it the same audio and MIDI buffers, so the chain works in
            // place.
            setEffectsHost (std::make_unique<EffectsHost>());
            process = [this] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { chain().processChain (buffer, midi); };
        }

        EffectsHost& chain() const                      { return *findEffectsHost(); }

        void prepareToPlay_internal (double rate, int maxBlock) override
        {
            gktest::TestProcessor::prepareToPlay_internal (rate, maxBlock);
            // The chain gets the same rate and maximum block as its owner, after the base class
            // has prepared itself. The rate matters to the tests because the enable ramp is a
            // length of time, not a number of samples.
            chain().prepareChain (rate, maxBlock);
        }

        // Saving reuses an existing "effectsChain" child, so a second save into the same root adds
        // no second one. Loading from a root without that child passes an invalid tree to
        // restoreChain.
        void saveScene (juce::ValueTree root) override  { chain().saveChain (root.getOrCreateChildWithName ("effectsChain", nullptr)); }
        void loadScene (juce::ValueTree root) override  { chain().restoreChain (root.getChildWithName ("effectsChain")); }
    };

    /** An effect that silences the block; with a note number it also adds that note at the
        block's start. MIDI it is given passes on. */
    class TestEffect : public gktest::TestProcessor
    {
    public:
        // The default of -1 lies below every MIDI note number and stands for adding no note.
        explicit TestEffect (int noteToAdd = -1) : gktest::TestProcessor ("Test Effect")
        {
            process = [noteToAdd] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
            {
                // With the wet part at zero and an input of ones, each output sample equals the
                // gain of the dry part, so the tests can read the ramps straight from the output.
                buffer.clear();

                // An empty block has no sample 0 to put the event on. The MIDI test relies on this
                // too: it expects one added note per block that has samples.
                if (noteToAdd >= 0 && buffer.getNumSamples() > 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, noteToAdd, (juce::uint8) 100), 0);
            };
        }
    };

    gktest::ProcessorTestHost::Options nestedOptions()
    {
        gktest::ProcessorTestHost::Options options;
        options.topLevel = false; // no Mix/Gain stage of its own: the chain alone shapes the output
        options.loadSettings = false;
        return options;
    }

    struct Rig
    {
        explicit Rig (const gktest::TestSetup& s)
            : setup (s), host (std::make_unique<ChainOwner>(), nestedOptions()) {}

        ChainOwner& owner() const                        { return host.as<ChainOwner>(); }
        // getSlot makes the slots that are missing up to the index, so strip (2) on a new chain
        // leaves slots 0 and 1 in place and empty.
        PluginEffect& strip (int slot) const             { return owner().chain().getSlot (slot)->getEffect(); }

        // A setup whose block size is not positive has no fixed size to prepare for, so 1024 is
        // given as the maximum.
        void prepare()                                   { host.prepare (setup.sampleRate, setup.blockSize > 0 ? setup.blockSize : 1024); }

        // Feeds ones through the host and returns the output. sizes is overwritten with the block
        // lengths used, which expectRamp needs to find the block starts. The host lives as long as
        // the rig, so ramps and switch states carry over from one run to the next.
        juce::AudioBuffer<float> run (int numSamples, std::vector<int>& sizes, const juce::MidiBuffer& midi = {},
                                      juce::MidiBuffer* midiOut = nullptr)
        {
            juce::AudioBuffer<float> ones (2, numSamples);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, numSamples);

            // The seed goes up with each run, so successive runs of a rig ask for different seeds
            // while a repeated test asks for the same ones.
            sizes = gktest::makeBlockSizes (setup, numSamples, ++seed);
            return host.processInBlocks (ones, sizes, midi, midiOut);
        }

        gktest::TestSetup setup;
        gktest::ProcessorTestHost host;
        juce::int64 seed = 0;
    };

    /** Checks the output (the dry part, the effect being silent) against expected at the start
        of every block, and that it moves only one way in between. */
    void expectRamp (const juce::AudioBuffer<float>& out, const std::vector<int>& sizes,
                     const std::function<float (int)>& expected, bool rising, const juce::String& where)
    {
        // Exact values are compared at block starts only, since a gain that moves linearly inside
        // a block leaves the ideal curve where the ramp ends mid-block. With blocks of 512 and a
        // 1000-sample fall, the ideal reaches 0 at 1000 but the block's line reaches it at 1024.
        int pos = 0;

        for (const int n : sizes)
        {
            // The n > 0 condition skips empty blocks. One at the very end would otherwise read at
            // pos == getNumSamples(), past the buffer.
            for (int c = 0; c < 2 && n > 0; ++c)
                ASSERT_NEAR (out.getSample (c, pos), expected (pos), 1.0e-4f) << where << " at " << pos;

            pos += n;
        }

        for (int i = 1; i < out.getNumSamples(); ++i)
        {
            // The step may go the wrong way by 1e-6, which leaves room for float rounding on the
            // flat parts before and after the ramp.
            const float step = out.getSample (0, i) - out.getSample (0, i - 1);
            ASSERT_TRUE (rising ? step >= -1.0e-6f : step <= 1.0e-6f) << where << " at " << i;
        }
    }
} // namespace

//==============================================================================
TEST_F (EffectsChainRun, ASlotFadesItsEffectInAndOutOverAThousandSamples)
{
    for (const auto& setup : gktest::getTestSetups())
    {
        Rig rig (setup);
        // The effect is put in before prepare(), so the slot already holds it when the chain is
        // prepared and the first run begins at the start of its fade.
        rig.strip (0).setPlugin (new TestEffect());
        rig.prepare();
        std::vector<int> sizes;

        // a new effect fades in: the dry part falls from 1 to 0 over 1000 samples
        auto in = rig.run (3000, sizes);
        // At t = 250 the dry part should be 0.75, and from t = 1000 on it stays 0. The run of 3000
        // samples leaves a long flat end to check as well.
        expectRamp (in, sizes, [] (int t) { return 1.0f - juce::jmin (1.0f, (float) t / 1000.0f); }, false, setup.describe());
        EXPECT_NEAR (in.getSample (1, 2999), 0.0f, 1.0e-6f) << setup.describe();

        // Switching off runs the same ramp backwards: the dry part climbs from 0 and is back at
        // exactly 1 for the last sample.
        rig.strip (0).getEnabledParam().param->setStoredValue (0.0f);
        auto out = rig.run (3000, sizes);
        expectRamp (out, sizes, [] (int t) { return juce::jmin (1.0f, (float) t / 1000.0f); }, true, setup.describe());
        EXPECT_FLOAT_EQ (out.getSample (0, 2999), 1.0f) << setup.describe();
    }
}

TEST_F (EffectsChainRun, FxEnableFadesTheChainOverFiftyMillisecondsAndThenSkipsIt)
{
    for (const auto& setup : gktest::getTestSetups())
    {
        Rig rig (setup);
        // The raw pointer is kept to read processCalls later. It may be used as long as the rig
        // lives and slot 0 is given no other plug-in.
        auto* effect = new TestEffect();
        rig.strip (0).setPlugin (effect);
        rig.prepare();
        auto& chain = rig.owner().chain();
        // At 44100 Hz this gives 2205 samples, at 48000 Hz 2400. Unlike the slot's fixed 1000, the
        // length follows the sample rate.
        const int steps = (int) std::floor (setup.sampleRate * 0.05);
        std::vector<int> sizes;

        // Without this run the slot's fade would be mixed into the chain's ramp, and the curve
        // expected below would not fit.
        rig.run (2000, sizes); // the slot's own ramp settles: the chain's output is silent

        chain.fxEnable.param->setStoredValue (0.0f);
        // The 2048 samples beyond the ramp let it end and show the flat part that follows.
        auto off = rig.run (steps + 2048, sizes);
        expectRamp (off, sizes, [steps] (int t) { return juce::jmin (1.0f, (float) t / (float) steps); }, true, setup.describe());

        // once the ramp is at 0 the slots are not run at all
        const int calls = effect->processCalls.load();
        auto skipped = rig.run (512, sizes);
        EXPECT_EQ (effect->processCalls.load(), calls) << setup.describe();
        EXPECT_FLOAT_EQ (skipped.getSample (1, 511), 1.0f) << setup.describe();

        // The slot's own ramp stood at full wet when the chain stopped running it, so the output
        // now falls with the chain's ramp alone.
        chain.fxEnable.param->setStoredValue (1.0f);
        auto on = rig.run (steps + 2048, sizes);
        expectRamp (on, sizes, [steps] (int t) { return 1.0f - juce::jmin (1.0f, (float) t / (float) steps); }, false, setup.describe());

        // "FX Mix" at 0 %: the slots still run, the output is the dry block
        chain.fxMix.param->setStoredValue (0.0f);
        // The mix change gets time to settle and its course is not checked. A rising call count
        // afterwards tells a mix of 0 % from a disabled chain, although both give the dry block.
        rig.run (steps + 1024, sizes);
        const int before = effect->processCalls.load();
        auto dry = rig.run (512, sizes);
        EXPECT_GT (effect->processCalls.load(), before) << setup.describe();
        EXPECT_FLOAT_EQ (dry.getSample (0, 300), 1.0f) << setup.describe();
    }
}

TEST_F (EffectsChainRun, MidiPassesFromSlotToSlotOnceAndThroughEmptySlots)
{
    constexpr int total = 2000;
    constexpr int inputNote = 60;
    constexpr int addedNote = 99;

    juce::MidiBuffer input;
    int inputEvents = 0;

    // Events at 0, 100 and so on up to 1900 make 20 notes. inputEvents is counted in the loop, so
    // it follows total.
    for (int t = 0; t < total; t += 100, ++inputEvents)
        input.addEvent (juce::MidiMessage::noteOn (1, inputNote, (juce::uint8) 90), t);

    for (const auto& setup : gktest::getTestSetups())
    {
        Rig rig (setup);
        rig.strip (0).setPlugin (new TestEffect());
        // The effect in slot 2 gets the input notes only if slot 0 hands them on and the empty
        // slot between lets them through.
        rig.strip (2).setPlugin (new TestEffect (addedNote)); // slot 1 stays empty
        rig.prepare();

        std::vector<int> sizes;
        juce::MidiBuffer out;
        rig.run (total, sizes, input, &out);

        int passed = 0, added = 0;

        for (const auto meta : out)
        {
            const auto m = meta.getMessage();
            // The two note numbers tell input from addition. A slot that passed its MIDI on twice
            // would raise passed above inputEvents, and one that dropped it would lower it.
            passed += m.isNoteOn() && m.getNoteNumber() == inputNote ? 1 : 0;
            added += m.isNoteOn() && m.getNoteNumber() == addedNote ? 1 : 0;
        }

        // Block sizes of 500, 0 and 1500 would give two expected notes, as the effect adds none to
        // an empty block.
        const auto blocks = (int) std::count_if (sizes.begin(), sizes.end(), [] (int n) { return n > 0; });
        EXPECT_EQ (passed, inputEvents) << setup.describe();
        EXPECT_EQ (added, blocks) << setup.describe();
    }
}

TEST_F (EffectsChainRun, LiveModeKeepsTheSlotOnOnlyWhileOneOfItsControlsIsHeld)
{
    for (const auto& setup : gktest::getTestSetups())
    {
        Rig rig (setup);
        auto& strip = rig.strip (0);
        strip.setPlugin (new TestEffect());
        rig.prepare();

        const int n = setup.blockSize > 0 ? setup.blockSize : 64;
        // Live mode acts while a block is processed, so each change of a gesture is followed by a
        // block before the switch is read. The audio itself does not matter here and is silent.
        const auto block = [&rig, n]
        {
            juce::AudioBuffer<float> b (2, n);
            b.clear();
            rig.host.process (b);
        };

        strip.setLiveMode (true);
        // Trigger mode 2 goes with Live mode and 1 with its end, as the last check shows.
        EXPECT_EQ (strip.getEnabledParam().getTriggerMode(), 2);
        block();
        EXPECT_FALSE (strip.isSwitchedOn()) << setup.describe();

        strip.params[0]->startGesture();
        block();
        EXPECT_TRUE (strip.isSwitchedOn()) << setup.describe();

        strip.params[0]->endGesture();
        block();
        EXPECT_FALSE (strip.isSwitchedOn()) << setup.describe();

        // a touch of the switch itself is left alone
        strip.getEnabledParam().param->setStoredValue (1.0f);
        // No other control is held at this point, so Live mode would switch the slot off again if
        // it did not spare a switch that is being touched.
        strip.getEnabledParam().startGesture();
        block();
        EXPECT_TRUE (strip.isSwitchedOn()) << setup.describe();
        strip.getEnabledParam().endGesture();

        strip.setLiveMode (false);
        EXPECT_EQ (strip.getEnabledParam().getTriggerMode(), 1);
    }
}

//==============================================================================
TEST_F (EffectsChainRun, AChainsEffectsAndSlotSettingsSurviveTheHostState)
{
    juce::MemoryBlock saved;
    float eqValue = 0.0f;

    {
        // The saving rig ends with this scope. Just the memory block and eqValue outlive it, so
        // nothing can reach the second rig except through the saved state.
        Rig rig ({ 44100.0, 512 });
        auto& chain = rig.owner().chain();
        auto gain = PluginFactory::createDescription ({ "Gain", gainType });
        auto eq = PluginFactory::createDescription ({ "MultiBand EQ", multiBandEQType });
        chain.getSlot (0)->loadPlugin (gain, true);
        chain.getSlot (1)->loadPlugin (eq, true);
        // Loading finishes on the message thread, so the plug-ins have to be awaited before their
        // parameters are set.
        ASSERT_TRUE (gktest::pumpUntil ([&] { return rig.strip (0).hasPlugin() && rig.strip (1).hasPlugin(); }));

        dynamic_cast<GainProcessor&> (*rig.strip (0).getPlugin()).gain->param->setStoredValue (-6.0f);
        auto& eqEffect = dynamic_cast<MultiBandEQProcessor&> (*rig.strip (1).getPlugin());
        // A quarter of the way into the parameter's own range is a valid value whatever that range
        // is. The real value is kept so it can be compared after the restore.
        eqValue = eqEffect.params[0]->getNormalisableRange().convertFrom0to1 (0.25f);
        eqEffect.params[0]->param->setStoredValue (eqValue);

        rig.strip (0).getMixParam().param->setStoredValue (40.0f);
        // Slot 1 gets settings that differ from those of slot 0, so a restore that mixed the slots
        // up would show.
        rig.strip (1).setSwitch (false);
        rig.strip (1).setLiveMode (true);

        saved = rig.host.saveState();
    }

    Rig rig ({ 44100.0, 512 });
    ASSERT_TRUE (rig.host.restoreState (saved));
    auto& chain = rig.owner().chain();

    // Polled while the message thread rebuilds the effects. The slot count is tested before
    // getExistingSlot, and a null or wrong plug-in ends the chain of casts with nullptr. The
    // values count once neither effect is loading any more.
    const auto restored = [&]
    {
        auto* gain = chain.getNumSlots() >= 2 ? dynamic_cast<GainProcessor*> (chain.getExistingSlot (0)->getEffect().getPlugin()) : nullptr;
        auto* eq = gain != nullptr ? dynamic_cast<MultiBandEQProcessor*> (chain.getExistingSlot (1)->getEffect().getPlugin()) : nullptr;
        return eq != nullptr && ! gain->isLoading() && ! eq->isLoading()
               && gain->gain->param->getValue() == -6.0f && eq->params[0]->param->getValue() == eqValue;
    };

    ASSERT_TRUE (gktest::pumpUntil (restored)) << "the effects or their states did not come back";
    // Slot and switch settings are read after the effects are back, so this also shows that
    // loading them did not overwrite the restored settings.
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (rig.strip (0).getMixParam()), 40.0f);
    EXPECT_TRUE (rig.strip (0).isSwitchedOn());
    EXPECT_FALSE (rig.strip (1).isSwitchedOn());
    EXPECT_TRUE (rig.strip (1).isLiveOn());
    EXPECT_EQ (rig.strip (1).getEnabledParam().getTriggerMode(), 2);
}

TEST_F (EffectsChainRun, AChainSavedWithTheFormerEqualiserNameRestoresItAndEmptiesTheRest)
{
    EffectsHost saved;
    auto eq = PluginFactory::createDescription ({ "MultiBand EQ", multiBandEQType });
    saved.getSlot (0)->loadPlugin (eq, true);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return saved.getSlot (0)->getEffect().hasPlugin(); }));

    juce::ValueTree chainTree ("effectsChain");
    saved.saveChain (chainTree);
    const auto former = PluginFactory::createDescription ({ "Multi Band EQ", multiBandEQType });
    // The child is a handle to shared tree data, so the property changes in chainTree itself. The
    // identifier now carries the name with the extra space, while the type stays the same.
    chainTree.getChildWithName ("effect0").setProperty ("pluginName", former.createIdentifierString(), nullptr);

    EffectsHost restored;
    auto gain = PluginFactory::createDescription ({ "Gain", gainType });
    // The saved chain has one slot, so slot 1 has no entry in it. Filling it first shows that a
    // restore clears what the saved chain does not cover.
    restored.getSlot (1)->loadPlugin (gain, true); // beyond the saved chain: emptied
    ASSERT_TRUE (gktest::pumpUntil ([&] { return restored.getSlot (1)->getEffect().hasPlugin(); }));

    restored.restoreChain (chainTree);
    // Both the load into slot 0 and the removal from slot 1 happen later on the message thread, so
    // they are awaited together.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return restored.getSlot (0)->getEffect().hasPlugin()
                                                 && ! restored.getSlot (1)->getEffect().hasPlugin(); }));
    EXPECT_NE (dynamic_cast<MultiBandEQProcessor*> (restored.getSlot (0)->getEffect().getPlugin()), nullptr);
}
