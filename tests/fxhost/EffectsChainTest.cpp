#include "core/GainProcessor.h"
#include "core/PluginFactory.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using EffectsChain = gktest::ParamTestFixture;

    juce::PluginDescription gainDescription()
    {
        return PluginFactory::createDescription ({ "Gain", 40 });
    }

    /** Loads the gain effect into slot and lets the message thread build it. */
    GainProcessor* loadGain (PluginReferencer& slot)
    {
        auto d = gainDescription();
        slot.loadPlugin (d, true);
        gktest::pumpUntil ([&slot] { return slot.getEffect().hasPlugin(); }, 2000);
        return dynamic_cast<GainProcessor*> (slot.getEffect().getPlugin());
    }

    juce::AudioBuffer<float> constant (int n, float v)
    {
        juce::AudioBuffer<float> b (2, n);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), v, n);

        return b;
    }
} // namespace

//==============================================================================
TEST_F (EffectsChain, NewChainHasOneEmptySlotAndPlacesControlIds)
{
    EffectsHost chain;
    EXPECT_EQ (chain.slots.size(), 1);
    EXPECT_TRUE (chain.name.toString().startsWith ("Effect Host "));
    EXPECT_EQ (chain.fxMix.param->getValue(), 100.0f);
    EXPECT_EQ (chain.fxEnable.param->getValue(), 1.0f);

    chain.getSlot (1);
    ASSERT_EQ (chain.slots.size(), 2);
    EXPECT_EQ (chain.getControlParameter (2000 + 50 + 3)->getName(), "p3");
    EXPECT_EQ (chain.getControlParameterName (2000 + 50 + 3), "hmmm");
    EXPECT_EQ (chain.getControlParameter (2000 + 50 * 5), nullptr);
    EXPECT_EQ (chain.getControlParameter (1999), nullptr);
}

TEST_F (EffectsChain, EmptySlotPassesAudioAndConsumesMidi)
{
    EffectsHost chain;
    auto& strip = chain.slots[0]->getEffect();

    auto block = constant (64, 0.3f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    strip.processBlock (block, midi);

    EXPECT_FLOAT_EQ (block.getSample (1, 40), 0.3f);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (EffectsChain, SlotLoadsTheBuiltInEffectAndExposesItsParameters)
{
    EffectsHost chain;
    auto& slot = *chain.slots[0];
    auto* gain = loadGain (slot);
    ASSERT_NE (gain, nullptr);

    EXPECT_EQ (slot.getEffect().getIdentifier(), gain->getPluginDescription().createIdentifierString());
    EXPECT_EQ (slot.getEffect().getEnabledParam().param, gain->enabledParam.param);
    EXPECT_EQ (slot.getEffect().params[0]->param, gain->gain->param);
    EXPECT_EQ (chain.getControlParameterName (2000), "Gain");

    slot.removePlugin();
    gktest::pumpUntil ([&slot] { return ! slot.getEffect().hasPlugin(); }, 2000);
    EXPECT_EQ (slot.getEffect().getPlugin(), nullptr);
    EXPECT_EQ (slot.params[0]->getName(), "p.0");
}

TEST_F (EffectsChain, SwitchingASlotOffFadesTheEffectOutOverAThousandSamples)
{
    EffectsHost chain;
    auto& slot = *chain.slots[0];
    auto* gain = loadGain (slot);
    ASSERT_NE (gain, nullptr);
    gain->gain->param->setStoredValue (-100.0f); // the effect silences: wet 0, dry 1

    auto& strip = slot.getEffect();
    juce::MidiBuffer midi;

    // settle: the wet ramp reaches 1 and the effect's own gain ramp reaches 0
    for (int i = 0; i < 20; ++i)
    {
        auto block = constant (64, 1.0f);
        strip.processBlock (block, midi);
    }

    auto wetOnly = constant (64, 1.0f);
    strip.processBlock (wetOnly, midi);
    EXPECT_NEAR (wetOnly.getSample (0, 10), 0.0f, 1.0e-6f);

    strip.getEnabledParam().param->setStoredValue (0.0f);

    for (int i = 1; i <= 16; ++i)
    {
        auto block = constant (64, 1.0f);
        strip.processBlock (block, midi);
        // the dry gain rises by 64/1000 a block, linearly inside each block, and stops at 1
        const float dryStart = juce::jmin (1.0f, (float) ((i - 1) * 64) / 1000.0f);
        const float dryEnd = juce::jmin (1.0f, (float) (i * 64) / 1000.0f);
        EXPECT_NEAR (block.getSample (0, 63), dryStart + (dryEnd - dryStart) * 63.0f / 64.0f, 1.0e-4f) << i;
    }

    auto dry = constant (64, 1.0f);
    strip.processBlock (dry, midi);
    EXPECT_FLOAT_EQ (dry.getSample (1, 20), 1.0f);
}

TEST_F (EffectsChain, ProcessorLoadsIntoTheFirstEmptySlotOrAddsOne)
{
    gktest::TestProcessor owner;
    auto* chain = owner.getEffectsHost();
    chain->getSlot (2);
    ASSERT_EQ (chain->slots.size(), 3);
    ASSERT_NE (loadGain (*chain->slots[0]), nullptr);

    EXPECT_TRUE (owner.loadEffect (std::make_unique<juce::PluginDescription> (gainDescription())));
    gktest::pumpUntil ([chain] { return chain->slots[1]->getEffect().hasPlugin(); }, 2000);
    EXPECT_TRUE (chain->slots[1]->getEffect().hasPlugin());
    EXPECT_FALSE (chain->slots[2]->getEffect().hasPlugin());

    ASSERT_NE (loadGain (*chain->slots[2]), nullptr);
    EXPECT_TRUE (owner.loadEffect (std::make_unique<juce::PluginDescription> (gainDescription())));
    ASSERT_EQ (chain->slots.size(), 4);
    gktest::pumpUntil ([chain] { return chain->slots[3]->getEffect().hasPlugin(); }, 2000);
    EXPECT_TRUE (chain->slots[3]->getEffect().hasPlugin());
}

TEST_F (EffectsChain, ParameterNamesArePrefixedByTheSlotsThatExposeThem)
{
    gktest::TestProcessor owner;
    auto* chain = owner.getEffectsHost();
    chain->getSlot (1);
    ASSERT_NE (loadGain (*chain->slots[1]), nullptr);

    // the processor's parameter 0 is the very parameter the second slot exposes
    auto* exposed = chain->slots[1]->getEffect().params[0];
    owner.params.set (0, exposed, false);

    EXPECT_EQ (owner.getExposedParameterName (0), "(Gain) " + exposed->getName());
    EXPECT_EQ (owner.getExposedParameterName (1), "Session");

    owner.params.set (0, nullptr, false);
    owner.params.remove (0, false);
}

TEST_F (EffectsChain, ChainMessagesGiveTheProcessorsPlayHeadToLoadedSlotsOnly)
{
    gktest::TestProcessor owner;
    auto* chain = owner.getEffectsHost();
    chain->getSlot (1);
    auto* gain = loadGain (*chain->slots[0]);
    ASSERT_NE (gain, nullptr);

    // without a play head of its own, a chain message changes nothing
    owner.changeListenerCallback (chain);
    EXPECT_EQ (gain->getPlayHead(), &shared->playHead);

    gktest::TestPlayHead head;
    owner.setPlayHead (&head);
    owner.changeListenerCallback (chain);
    EXPECT_EQ (gain->getPlayHead(), &head);
}
