/*
 * Checks how a deck's effects chain turns a numeric control id into a parameter and a name, and
 * how the chain takes its own names from the deck. Expected results are table rows, which one
 * lambda compares with the chain's answers, first with a single slot and again once a second slot
 * holds a gain effect. The order matters, since the later rows read the slot that the growth step
 * creates.
 */
#include "sampler/SamplePlayerAdaptors.h"

#include "core/PluginFactory.h"
#include "fxhost/EffectsReferencer.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "sampler/SamplePlayer.h"
#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

namespace
{
    using DeckChain = gktest::ParamTestFixture;

    enum class Expected { volume, pan, none, slot1First };
} // namespace

//==============================================================================
// The deck's control ids besides the slot-parameter ids, before and after the chain grows to a
// second slot with an effect in it.
TEST_F (DeckChain, ControlIdsReachTheDecksVolumeAndPanAndTheSlots)
{
    SamplePlayer deck;
    auto& chain = deck.getDeckEffectsHost();

    struct Row
    {
        int id;
        Expected parameter;
        const char* name;   // null: the slot scheme's name
    };

    // Pointer and name are checked separately: 1100 and 1199 return the volume parameter yet are
    // named "none", while 1200 returns null with that same name.
    const Row withOneSlot[] {
        { 1101, Expected::volume, "Volume" },
        { 1102, Expected::pan, "Pan" },
        { 1100, Expected::volume, "none" },
        { 1199, Expected::volume, "none" },
        { 999, Expected::volume, nullptr },
        { 1200, Expected::none, "none" },
        { 1500, Expected::none, "none" },
        { 1999, Expected::none, "none" },
        { 2050, Expected::none, nullptr },
        { 3000, Expected::none, nullptr },
    };

    const auto check = [&] (const Row& row)
    {
        SCOPED_TRACE ("id " + std::to_string (row.id));
        MidiParam* wanted = nullptr;

        switch (row.parameter)
        {
            case Expected::volume:     wanted = &deck.audioNode.volume; break;
            case Expected::pan:        wanted = &deck.audioNode.pan; break;
            // Dereferences slot 1, so a row with this value may run only after that slot exists
            // and its effect has loaded.
            case Expected::slot1First: wanted = chain.getExistingSlot (1)->getEffect().params[0]; break;
            case Expected::none:       break;
        }

        EXPECT_EQ (chain.getControlParameter (row.id), wanted);
        // The qualified call bypasses the chain's own override.
        EXPECT_EQ (chain.getControlParameterName (row.id),
                   row.name != nullptr ? juce::String (row.name) : chain.EffectsHost::getControlParameterName (row.id));
    };

    for (const auto& row : withOneSlot)
        check (row);

    // Id 2050 gave null above; with slot 1 filled it must reach that effect's first parameter.
    ASSERT_EQ (chain.getNumSlots(), 1);
    ASSERT_NE (chain.getSlot (1), nullptr);
    auto gain = PluginFactory::createDescription ({ "Gain", gainType });
    chain.getExistingSlot (1)->loadPlugin (gain, true);
    gktest::pumpUntil ([&] { return chain.getExistingSlot (1)->getEffect().hasPlugin(); });
    ASSERT_TRUE (chain.getExistingSlot (1)->getEffect().hasPlugin());

    check ({ 2050, Expected::slot1First, "Gain" });
    check ({ 1101, Expected::volume, "Volume" });
}

TEST_F (DeckChain, FocusGoesToTheDeckAndTheChainNamesFollowTheDeck)
{
    SamplePlayer deck;
    auto& chain = deck.getDeckEffectsHost();

    EXPECT_EQ (&chain.getDeck(), &deck);
    // The name uses the zero-based index and the display name adds one: index 0 gives "Sampler0"
    // and "Sampler 1".
    EXPECT_EQ (chain.name.toString(), "Sampler" + juce::String (deck.getIndex()));
    EXPECT_EQ (chain.displayName, "Sampler " + juce::String (deck.getIndex() + 1));

    chain.focus(); // forwards to the deck, which has nothing to point at yet
}
