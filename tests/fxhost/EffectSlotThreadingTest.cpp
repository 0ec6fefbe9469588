// The effect slot's hand-overs between the message thread and the audio thread: swaps and
// relinks while the audio thread runs the strip, a busy strip never making the audio wait, and a
// loaded strip's block neither allocating nor locking. Run the stress cases under
// ThreadSanitizer as well (scripts/sanitize.sh thread).

#include "core/GainProcessor.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"

#include "support/MessagePump.h"
#include "support/MidiLearning.h"
#include "support/LockHolder.h"
#include "support/ParamTestFixture.h"
#include "support/RealtimeGuard.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using EffectSlotThreads = gktest::ParamTestFixture;

    constexpr int learnedController = 20;
    constexpr int blockSize = 64;

    juce::PluginDescription describe (const char* name, int type)
    {
        return PluginFactory::createDescription ({ name, type });
    }

    void learnController (MidiParam& p)
    {
        gktest::learnController (p, learnedController);
    }

    /** A built-in effect with more parameters than a strip has placeholders, so linking it grows
        the strip's array. */
    class WideEffect : public gktest::TestProcessor
    {
    public:
        WideEffect() : gktest::TestProcessor ("Wide")
        {
            for (int i = 0; i < 12; ++i)
                addParam (new MidiParam ("Wide" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        }
    };

    /** What 50 blocks do on a flagged thread, after one unflagged block (the effects' own first
        blocks may size their buffers). */
    gktest::RealtimeGuard::Counts countFlaggedBlocks (const std::function<void()>& run)
    {
        using Guard = gktest::RealtimeGuard;
        run();
        Guard::reset();

        {
            const Guard::ScopedAudioThread audioThread;

            for (int i = 0; i < 50; ++i)
                run();
        }

        return Guard::getCounts();
    }

    /** Runs the strip on its own thread, block after block, with the learned controller sweeping
        through every block, until stopped. */
    class AudioThread
    {
    public:
        explicit AudioThread (PluginEffect& s) : strip (s)
        {
            worker = std::thread ([this] { run(); });

            while (blocks.load() == 0)
                std::this_thread::yield();
        }

        ~AudioThread()      { stop(); }

        void stop()
        {
            running = false;

            if (worker.joinable())
                worker.join();
        }

        bool outputStayedFinite() const noexcept    { return finite.load(); }

        /** Blocks that came out exactly as they went in (0.25 everywhere), and all blocks: with an
            effect that changes the level loaded throughout, a dry block is a dropped one. */
        int dryBlocks() const noexcept              { return dry.load(); }
        int allBlocks() const noexcept              { return blocks.load(); }

    private:
        void run()
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            int value = 0;

            while (running.load())
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, blockSize);

                midi.clear();

                for (int e = 0; e < 16; ++e)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, (value++ * 7) % 128), e * 4);

                strip.processBlock (block, midi);
                bool unchanged = true;

                for (int c = 0; c < 2; ++c)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        if (! std::isfinite (block.getSample (c, i)))
                            finite = false;

                        unchanged = unchanged && block.getSample (c, i) == 0.25f;
                    }
                }

                if (unchanged)
                    ++dry;

                ++blocks;
            }
        }

        PluginEffect& strip;
        std::atomic<bool> running { true };
        std::atomic<bool> finite { true };
        std::atomic<int> blocks { 0 }, dry { 0 };
        std::thread worker;
    };

    /** A built-in effect that halves the level: its blocks never come out as they went in. */
    class HalvingEffect : public gktest::TestProcessor
    {
    public:
        HalvingEffect() : gktest::TestProcessor ("Halving")
        {
            process = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.applyGain (0.5f); };
        }
    };

    /** The same with four channels in and out: more than a stereo strip's work buffer holds.
        Whenever its parameters are counted (the strip does so while it links them), it calls
        onCount first. */
    class FourChannelHalvingEffect : public HalvingEffect
    {
    public:
        FourChannelHalvingEffect()
        {
            auto layout = getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (4);
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (4);
            setBusesLayout (layout);
        }

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override
        {
            return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet();
        }

        int getNumParams() const override
        {
            if (onCount)
                onCount();

            return HalvingEffect::getNumParams();
        }

        std::function<void()> onCount;
    };
} // namespace

//==============================================================================
TEST_F (EffectSlotThreads, LoadingReplacingAndEmptyingWhileALearnedControlMovesTheEffect)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    auto& strip = slot.getEffect();

    // the strip's first entry becomes the effect's first parameter once linked
    learnController (*strip.params[0]);
    learnController (strip.getMixParam());

    auto gain = describe ("Gain", gainType);
    auto eq = describe ("MultiBand EQ", multiBandEQType);

    {
        AudioThread audio (strip);

        for (int i = 0; i < 1000; ++i)
        {
            slot.loadPlugin (gain, true);
            slot.refreshLoadedPlugin();

            if (i % 2 == 1)
            {
                slot.loadPlugin (eq, false); // a replacement: the gain effect goes in the swap
                slot.refreshLoadedPlugin();
            }

            slot.removePlugin();
            slot.refreshLoadedPlugin();
        }

        audio.stop();
        EXPECT_TRUE (audio.outputStayedFinite());
    }

    // the learned control still follows its controller into the effect
    slot.loadPlugin (gain, true);
    slot.refreshLoadedPlugin();
    auto* effect = dynamic_cast<GainProcessor*> (strip.getPlugin());
    ASSERT_NE (effect, nullptr);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, 127), 0);
    strip.processBlock (block, midi);
    EXPECT_FLOAT_EQ (effect->gain->param->getValue(), 24.0f);
}

TEST_F (EffectSlotThreads, RelinkingWhileMidiLearnAndLiveModeRun)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    auto& strip = slot.getEffect();

    for (auto* p : strip.params)
        learnController (*p);

    // a saved slot state in Live mode: every refresh restores it under the strip's lock
    juce::ValueTree state ("plugEffectNode");
    strip.getLiveParam().updateValue (1.0f, false, 0.0);
    strip.getEnabledParam().saveScene (state);
    strip.getMixParam().saveScene (state);
    strip.getLiveParam().saveScene (state);
    strip.setStateTree (state);

    auto wide = describe ("Wide", noPluginType); // what the effect reports of itself

    {
        AudioThread audio (strip);

        // the first link grows the strip's array while the audio thread runs it
        strip.setPlugin (new WideEffect());
        slot.loadPlugin (wide, false);

        for (int i = 0; i < 1000; ++i)
            slot.refreshLoadedPlugin();

        audio.stop();
        EXPECT_TRUE (audio.outputStayedFinite());
    }

    ASSERT_NE (dynamic_cast<WideEffect*> (strip.getPlugin()), nullptr);
    EXPECT_GE (strip.params.size(), 14);
    EXPECT_TRUE (strip.isLiveOn());
    EXPECT_EQ (strip.getEnabledParam().getTriggerMode(), 2);
    EXPECT_EQ (slot.params[13]->param, strip.params[13]->param);
}

// Relinks, switch and Live changes on the message thread, 2000 of each (and 200 replacements)
// while the audio thread runs the strip: a block during a relink or a replacement runs the effect
// on at its wet share instead of falling back to dry (a full-level block through an effect that
// silences would be heard).
TEST_F (EffectSlotThreads, ABusyStripNeverDropsABlockToDry)
{
    EffectsHost chain;
    auto& strip = chain.getExistingSlot (0)->getEffect();
    strip.setPlugin (new HalvingEffect());

    AudioThread audio (strip);

    // The wet share reaches 1 first (it glides in over 1000 samples).
    while (audio.allBlocks() < 100)
        std::this_thread::yield();

    const int dryBefore = audio.dryBlocks();
    const int blocksBefore = audio.allBlocks();

    for (int i = 0; i < 2000; ++i)
    {
        // Now and then the effect is replaced by another like it: the old one runs on until the
        // new one is in. The first has more channels than the strip's work buffer, so it comes
        // with a buffer of its own.
        if (i == 0)
            strip.setPlugin (new FourChannelHalvingEffect());
        else if (i % 10 == 0)
            strip.setPlugin (new HalvingEffect());

        strip.linkParameters();
        strip.setSwitch (true);
        strip.setLiveMode (false);
    }

    audio.stop();
    EXPECT_TRUE (audio.outputStayedFinite());
    EXPECT_GT (audio.allBlocks(), blocksBefore);
    EXPECT_EQ (audio.dryBlocks(), dryBefore) << "of " << audio.allBlocks() - blocksBefore << " blocks";
}

// A block that runs while an effect with more channels than the work buffer replaces a running
// one: the strip's buffer cannot grow under the blocks, so the new effect brings a buffer of its
// own, and the old effect runs on meanwhile instead of the block passing dry.
TEST_F (EffectSlotThreads, AnEffectWithMoreChannelsTakesOverWithoutADryBlock)
{
    EffectsHost chain;
    chain.prepareChain (44100.0, blockSize);
    auto& strip = chain.getExistingSlot (0)->getEffect();
    strip.setPlugin (new HalvingEffect());

    const auto runBlock = [&strip]
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, blockSize);

        juce::MidiBuffer midi;
        strip.processBlock (block, midi);
        return block.getSample (0, blockSize - 1);
    };

    // The wet share glides in over the first 1000 samples.
    for (int i = 0; i < 20; ++i)
        runBlock();

    // While the new effect's parameters are linked, a block runs on the audio thread.
    auto* wide = new FourChannelHalvingEffect();
    int blocksDuringTheSwap = 0, dryBlocks = 0;

    wide->onCount = [&]
    {
        std::thread audio ([&] { dryBlocks += runBlock() == 0.25f ? 1 : 0; });
        audio.join();
        ++blocksDuringTheSwap;
    };

    strip.setPlugin (wide);
    wide->onCount = nullptr;

    EXPECT_GT (blocksDuringTheSwap, 0);
    EXPECT_EQ (dryBlocks, 0) << "of " << blocksDuringTheSwap;
    EXPECT_FLOAT_EQ (runBlock(), 0.125f) << "the new effect runs";

    // The next prepare gives the strip a buffer of that size: the effect runs on in it.
    chain.prepareChain (44100.0, blockSize);
    EXPECT_EQ (strip.audioBuffer.getNumChannels(), 4);
    EXPECT_FLOAT_EQ (runBlock(), 0.125f);
}

TEST_F (EffectSlotThreads, RequestsFromAWorkerMeetTheMessageThreadsRefreshes)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    auto& strip = slot.getEffect();

    auto gain = describe ("Gain", gainType);
    auto eq = describe ("MultiBand EQ", multiBandEQType);
    std::atomic<bool> done { false };

    // a deck's scene load asks from its load/save worker: new description, state and switch
    std::thread worker ([&]
    {
        for (int i = 0; i < 1000; ++i)
        {
            slot.loadPlugin (i % 2 == 0 ? gain : eq, true);
            strip.setStateTree (juce::ValueTree ("plugEffectNode"));
            slot.removePlugin();
        }

        done = true;
    });

    while (! done.load())
        slot.refreshLoadedPlugin();

    worker.join();

    slot.loadPlugin (eq, true);
    slot.refreshLoadedPlugin();
    EXPECT_EQ (slot.getDescription().uniqueId, (int) multiBandEQType);
    ASSERT_NE (strip.getPlugin(), nullptr);
    EXPECT_EQ (strip.getPlugin()->getPluginDescription().uniqueId, (int) multiBandEQType);
    EXPECT_TRUE (strip.isSwitchedOn());
}

TEST_F (EffectSlotThreads, AReplacedOrRemovedEffectIsDeletedOutsideTheStripsLock)
{
    /** Notes whether another thread (the audio thread's stand-in) could take the strip's lock
        while the effect was being deleted. */
    struct WatchedEffect : public gktest::TestProcessor
    {
        WatchedEffect (PluginEffect& s, std::atomic<int>& f) : strip (s), freeWhileDeleted (f) {}

        ~WatchedEffect() override
        {
            std::thread probe ([this]
            {
                if (strip.getLock().tryEnter())
                {
                    freeWhileDeleted = 1;
                    strip.getLock().exit();
                }
            });

            probe.join();
        }

        PluginEffect& strip;
        std::atomic<int>& freeWhileDeleted;
    };

    for (const bool replace : { true, false })
    {
        EffectsHost chain;
        auto& strip = chain.getExistingSlot (0)->getEffect();
        std::atomic<int> freeWhileDeleted { -1 };
        strip.setPlugin (new WatchedEffect (strip, freeWhileDeleted));

        if (replace)
            strip.setPlugin (InternalPlugin::CreatePluginInstance (gainType));
        else
            strip.removePlugin();

        EXPECT_EQ (freeWhileDeleted.load(), 1) << (replace ? "replaced" : "removed");
        EXPECT_EQ (strip.hasPlugin(), replace);
    }
}

// A block that meets the strip's lock held, or a relink open on another thread, runs the effect
// (not dry) and returns without waiting for either.
TEST_F (EffectSlotThreads, ABusyStripRunsItsEffectOnWithoutWaiting)
{
    /** Holds a relink of the strip open on a thread of its own; it gives up after 2 s, so a
        block that waited for it would end the hold by timing out. */
    struct RelinkHolder
    {
        RelinkHolder (PluginEffect& strip, std::atomic<bool>& timedOut)
            : worker ([this, &strip, &timedOut]
                      {
                          const PluginEffect::ScopedRelink relink (strip);
                          opened.signal();
                          timedOut = ! released.wait (2000);
                      })
        {
            opened.wait (20000);
        }

        ~RelinkHolder()
        {
            released.signal();
            worker.join();
        }

        juce::WaitableEvent opened, released;
        std::thread worker;
    };

    for (const bool relinking : { false, true })
    {
        SCOPED_TRACE (relinking ? "a relink open" : "the strip's lock held");
        EffectsHost chain;
        auto& strip = chain.getExistingSlot (0)->getEffect();
        strip.setPlugin (new HalvingEffect());
        ASSERT_TRUE (strip.hasPlugin());

        // The wet share glides in over the first 1000 samples.
        for (int i = 0; i < 20; ++i)
        {
            juce::AudioBuffer<float> warmUp (2, blockSize);
            warmUp.clear();
            juce::MidiBuffer none;
            strip.processBlock (warmUp, none);
        }

        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        block.setSample (0, 5, 0.5f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);

        if (relinking)
        {
            std::atomic<bool> timedOut { false };

            {
                const RelinkHolder busy (strip, timedOut);
                strip.processBlock (block, midi);
            }

            EXPECT_FALSE (timedOut.load());
        }
        else
        {
            gktest::LockHolder<juce::CriticalSection> busy ({ &strip.getLock() }, 2000);
            strip.processBlock (block, midi);
            EXPECT_FALSE (busy.timedOut());
        }

        EXPECT_FLOAT_EQ (block.getSample (0, 5), 0.25f) << "the effect ran";
        EXPECT_EQ (midi.getNumEvents(), 1);
    }
}

TEST_F (EffectSlotThreads, ALoadedGainSlotRunsWithoutAllocatingOrLocking)
{
    using Guard = gktest::RealtimeGuard;

    if (! Guard::isActive())
        GTEST_SKIP() << "this build does not count allocations and locks";

    EffectsHost chain;
    auto& strip = chain.getExistingSlot (0)->getEffect();
    std::unique_ptr<InternalPlugin> created (InternalPlugin::CreatePluginInstance (gainType));
    ASSERT_NE (created, nullptr);
    strip.setPlugin (created.release());

    // learned but not moved: the learners look at the block's MIDI
    learnController (*strip.params[0]);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto run = [&]
    {
        block.clear();
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
        strip.processBlock (block, midi);
    };

    const auto counts = countFlaggedBlocks (run);
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
}

// The shared block size is the one the host gave the processor it prepared last (512 here): a
// slot prepared by its own chain for larger blocks sizes its work buffer and its effect for them,
// and so does a slot the chain gains after its prepare.
TEST_F (EffectSlotThreads, AFirstEffectRunsAtTheSlotsPreparedBlockSizeWithoutGrowingAnything)
{
    using Guard = gktest::RealtimeGuard;

    if (! Guard::isActive())
        GTEST_SKIP() << "this build does not count allocations and locks";

    constexpr int largeBlock = 1024;
    ASSERT_LT (shared->deviceSetup.bufferSize.load(), largeBlock);

    for (const bool addedLater : { false, true })
    {
        SCOPED_TRACE (addedLater ? "a slot added after the prepare" : "a slot in place at the prepare");
        EffectsHost chain;
        chain.prepareChain (48000.0, largeBlock);
        auto& strip = (addedLater ? chain.getSlot (1) : chain.getExistingSlot (0))->getEffect();

        auto* effect = new HalvingEffect();
        strip.setPlugin (effect);
        EXPECT_EQ (effect->getBlockSize(), largeBlock);
        EXPECT_DOUBLE_EQ (effect->getSampleRate(), 48000.0);

        juce::AudioBuffer<float> block (2, largeBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        // The first block of all is counted too: the wet share glides in over it (1000 samples).
        Guard::reset();

        for (int i = 0; i < 2; ++i)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, largeBlock);

            midi.clear();
            const Guard::ScopedAudioThread audioThread;
            strip.processBlock (block, midi);
        }

        const auto counts = Guard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << Guard::describeOffenders();
        EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.125f);
        EXPECT_FLOAT_EQ (block.getSample (1, largeBlock - 1), 0.125f);
    }
}

TEST_F (EffectSlotThreads, TheChainGrowsAndItsSlotsAreLoadedReplacedAndEmptiedWhileTheAudioThreadRunsIt)
{
    auto gain = describe ("Gain", gainType);
    auto eq = describe ("MultiBand EQ", multiBandEQType);

    for (int round = 0; round < 6; ++round)
    {
        EffectsHost chain;
        chain.prepareChain (44100.0, blockSize);
        std::atomic<bool> running { true };
        std::atomic<bool> finite { true };
        std::atomic<int> blocks { 0 };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            while (running.load())
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, blockSize);

                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
                chain.processChain (block, midi);

                if (! std::isfinite (block.getSample (0, blockSize - 1)))
                    finite = false;

                ++blocks;
            }
        });

        while (blocks.load() == 0)
            std::this_thread::yield();

        // every new slot appends to the list the audio thread is walking
        for (int i = 1; i < EffectsHost::maxSlots; ++i)
        {
            auto* slot = chain.getSlot (i);
            ASSERT_NE (slot, nullptr);
            auto* before = chain.getExistingSlot (i - 1);

            slot->loadPlugin (gain, true);
            slot->refreshLoadedPlugin();
            before->loadPlugin (i % 2 == 0 ? eq : gain, false);
            before->refreshLoadedPlugin();
            before->removePlugin();
            before->refreshLoadedPlugin();
        }

        running = false;
        audio.join();
        EXPECT_TRUE (finite.load());
        EXPECT_EQ (chain.getNumSlots(), EffectsHost::maxSlots);
        EXPECT_TRUE (chain.getExistingSlot (EffectsHost::maxSlots - 1)->getEffect().hasPlugin());
    }
}

TEST_F (EffectSlotThreads, ALoadedChainRunsWithoutAllocatingOrLocking)
{
    using Guard = gktest::RealtimeGuard;

    if (! Guard::isActive())
        GTEST_SKIP() << "this build does not count allocations and locks";

    EffectsHost chain;

    for (int i = 0; i < 4; ++i)
        chain.getSlot (i)->getEffect().setPlugin (InternalPlugin::CreatePluginInstance (i % 2 == 0 ? multiBandEQType : gainType));

    chain.prepareChain (44100.0, blockSize);
    chain.fxMix.param->setStoredValue (50.0f);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto run = [&]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, blockSize);

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
        chain.processChain (block, midi);
    };

    const auto counts = countFlaggedBlocks (run);
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << Guard::describeOffenders();
}

TEST_F (EffectSlotThreads, AnEffectBusyWithItsOwnJobGoesOnlyOnceTheJobIsOverAndTheMessageThreadNeverWaits)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    auto* effect = new gktest::TestProcessor();
    slot.getEffect().setPlugin (effect);

    {
        // a job of the effect's own (a preset save, a state being applied) holds its worker lock
        gktest::LockHolder<juce::CriticalSection> job ({ &effect->getWorkerLock() }, 2000);

        slot.removePlugin();
        slot.refreshLoadedPlugin(); // returns at once: the refresh comes back later
        ASSERT_TRUE (gktest::pumpForAbsence (50));
        EXPECT_TRUE (slot.getEffect().hasPlugin());
        EXPECT_FALSE (job.timedOut());
    }

    EXPECT_TRUE (gktest::pumpUntil ([&slot] { return ! slot.getEffect().hasPlugin(); }));
    EXPECT_FALSE (slot.isRemoving());

    // a running job is asked to stop and waited for the same way
    EffectsHost other;
    auto& otherSlot = *other.getExistingSlot (0);
    auto* loading = new gktest::TestProcessor();
    otherSlot.getEffect().setPlugin (loading);
    loading->holdApply = true;
    juce::MemoryBlock state;
    loading->getStateInformation (state);
    loading->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (gktest::pumpUntil ([loading] { return loading->applyHeld.load(); }));

    otherSlot.removePlugin();
    otherSlot.refreshLoadedPlugin();
    EXPECT_TRUE (gktest::pumpUntil ([&otherSlot] { return ! otherSlot.getEffect().hasPlugin(); }));
}
