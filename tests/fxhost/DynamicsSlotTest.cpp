/*
 * Takes each effect through the whole path from a name and type number to a description, a loaded
 * slot and a processed block. The slot is refreshed after loading and before its plug-in is looked
 * up.
 */
#include "core/PluginFactory.h"
#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/Limiter.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

// The two dynamics effects of the shared effects list load into a slot from their description
// and run there as the slot's effect.
namespace
{
    using DynamicsInSlot = gktest::ParamTestFixture;
}

TEST_F (DynamicsInSlot, CompressorAndLimiterLoadFromTheSharedList)
{
    // Each pass has a chain of its own, so the limiter does not meet a slot that the compressor
    // has used.
    for (const auto& [name, type] : { std::pair<const char*, int> { "Compressor", compressorType }, { "Limiter", limiterType } })
    {
        EffectsHost chain;
        auto& slot = *chain.getExistingSlot (0);
        auto description = PluginFactory::createDescription ({ name, type });
        slot.loadPlugin (description, true);
        slot.refreshLoadedPlugin();

        auto* loaded = slot.getEffect().getPlugin();
        ASSERT_NE (loaded, nullptr) << name;
        EXPECT_EQ (loaded->getName(), name);
        EXPECT_EQ (loaded->getPluginDescription().uniqueId, type);

        // Silence must come out as exact zeros, so an effect that adds noise or an offset fails.
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        slot.getEffect().processBlock (block, midi);
        EXPECT_EQ (block.getMagnitude (0, 256), 0.0f) << name;
    }
}
