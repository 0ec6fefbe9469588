/*
 * Drives effect chains and their slots directly, loading and removing plug-ins and then checking
 * parameters, audio and messages. Load and removal requests finish on the message thread, so tests
 * pump it until the slot shows the result, or for a short time to show that nothing more happens.
 * Putting an instance in with setPlugin takes effect at once and skips that wait. Several tests
 * also change shared state, such as the list of known plug-ins or the failure reporter, and put it
 * back at the end.
 */
#include "core/GainProcessor.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "fxhost/EffectHost.h"
#include "fxhost/EffectsReferencer.h"
#include "fxhost/PluginContainer.h"

#include "support/MessagePump.h"
#include "support/TestSignals.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/InertProcessor.h"
#include "support/NoticeRecorder.h"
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
        // Meant for an empty slot: in a filled one hasPlugin() is true from the start, so the wait
        // would not cover the new load. If nothing loads in time the cast gets a null pointer and
        // returns null, which callers check.
        auto d = gainDescription();
        slot.loadPlugin (d, true);
        gktest::pumpUntil ([&slot] { return slot.getEffect().hasPlugin(); });
        return dynamic_cast<GainProcessor*> (slot.getEffect().getPlugin());
    }

    /** A plug-in of another format, as a scan would have listed it. */
    juce::PluginDescription externalDescription()
    {
        juce::PluginDescription d;
        d.name = "Outside";
        // The format name makes this description fail to load as a plug-in, while the name and the
        // id 1234 let tests find it in the known list.
        d.pluginFormatName = "VST3";
        d.category = "Effect";
        d.fileOrIdentifier = "/Library/Audio/Plug-Ins/VST3/Outside.vst3";
        d.uniqueId = 1234;
        return d;
    }

} // namespace

//==============================================================================
TEST_F (EffectsChain, NewChainHasOneEmptySlotAndPlacesControlIds)
{
    EffectsHost chain;
    EXPECT_EQ (chain.getNumSlots(), 1);
    EXPECT_TRUE (chain.name.toString().startsWith ("Effect Host "));
    EXPECT_EQ (chain.fxMix.param->getValue(), 100.0f);
    EXPECT_EQ (chain.fxEnable.param->getValue(), 1.0f);

    // Asking for slot 1 creates it, so the returned pointer is not needed.
    chain.getSlot (1);
    ASSERT_EQ (chain.getNumSlots(), 2);
    // A control id is 2000 + 50 * slot + parameter, so 2053 is parameter 3 of slot 1. An empty
    // slot answers with placeholders, whose own name and control name differ.
    EXPECT_EQ (chain.getControlParameter (2000 + 50 + 3)->getName(), "p3");
    EXPECT_EQ (chain.getControlParameterName (2000 + 50 + 3), "hmmm");
    // 2250 would belong to slot 5, which this chain of two does not have, and 1999 lies below the
    // first id. Both give null and create no slot.
    EXPECT_EQ (chain.getControlParameter (2000 + 50 * 5), nullptr);
    EXPECT_EQ (chain.getControlParameter (1999), nullptr);
}

TEST_F (EffectsChain, EmptySlotPassesAudioAndMidiUntouched)
{
    EffectsHost chain;
    auto& strip = chain.getExistingSlot (0)->getEffect();

    auto block = gktest::constantBlock (64, 0.3f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    // The strip is run directly and without being prepared, which an empty slot must stand.
    strip.processBlock (block, midi);

    EXPECT_FLOAT_EQ (block.getSample (1, 40), 0.3f);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 3);
}

TEST_F (EffectsChain, SlotLoadsTheBuiltInEffectAndExposesItsParameters)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    auto* gain = loadGain (slot);
    ASSERT_NE (gain, nullptr);

    EXPECT_EQ (slot.getEffect().getIdentifier(), gain->getPluginDescription().createIdentifierString());
    // The pointers themselves are compared: the slot shares the effect's parameter objects and
    // does not copy values, so a change on either side is seen by both.
    EXPECT_EQ (slot.getEffect().getEnabledParam().param, gain->enabledParam.param);
    EXPECT_EQ (slot.getEffect().params[0]->param, gain->gain->param);
    EXPECT_EQ (chain.getControlParameterName (2000), "Gain");

    // Removal is a request too, and the plug-in is still in place until the message thread has
    // run. gain is not used after this point.
    slot.removePlugin();
    gktest::pumpUntil ([&slot] { return ! slot.getEffect().hasPlugin(); });
    EXPECT_EQ (slot.getEffect().getPlugin(), nullptr);
    // Placeholders put back after a removal are named with a dot, unlike the "p3" of a slot that
    // never held an effect.
    EXPECT_EQ (slot.params[0]->getName(), "p.0");
}

TEST_F (EffectsChain, SwitchingASlotOffFadesTheEffectOutOverAThousandSamples)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    auto* gain = loadGain (slot);
    ASSERT_NE (gain, nullptr);
    gain->gain->param->setStoredValue (-100.0f); // the effect silences: wet 0, dry 1

    auto& strip = slot.getEffect();
    juce::MidiBuffer midi;

    // settle: the wet ramp reaches 1 and the effect's own gain ramp reaches 0
    for (int i = 0; i < 20; ++i)
    {
        auto block = gktest::constantBlock (64, 1.0f);
        strip.processBlock (block, midi);
    }

    auto wetOnly = gktest::constantBlock (64, 1.0f);
    strip.processBlock (wetOnly, midi);
    EXPECT_NEAR (wetOnly.getSample (0, 10), 0.0f, 1.0e-6f);

    strip.getEnabledParam().param->setStoredValue (0.0f);

    // Sixteen blocks cover 1024 samples, so the last one contains the end of the ramp.
    for (int i = 1; i <= 16; ++i)
    {
        auto block = gktest::constantBlock (64, 1.0f);
        strip.processBlock (block, midi);
        // the dry gain rises by 64/1000 a block, linearly inside each block, and stops at 1
        const float dryStart = juce::jmin (1.0f, (float) ((i - 1) * 64) / 1000.0f);
        const float dryEnd = juce::jmin (1.0f, (float) (i * 64) / 1000.0f);
        // Sample 63 lies 63/64 of the way through the block. For i = 1 the gain goes from 0 to
        // 0.064 and gives 0.063; for i = 16 it goes from 0.96 to 1 and gives 0.999375.
        EXPECT_NEAR (block.getSample (0, 63), dryStart + (dryEnd - dryStart) * 63.0f / 64.0f, 1.0e-4f) << i;
    }

    auto dry = gktest::constantBlock (64, 1.0f);
    strip.processBlock (dry, midi);
    EXPECT_FLOAT_EQ (dry.getSample (1, 20), 1.0f);
}

TEST_F (EffectsChain, ProcessorLoadsIntoTheFirstEmptySlotOrAddsOne)
{
    gktest::TestProcessor owner;
    auto* chain = owner.getEffectsHost();
    // Creates slots 0 to 2. With slot 0 filled next, both 1 and 2 are free, which shows that the
    // first free one is taken.
    chain->getSlot (2);
    ASSERT_EQ (chain->getNumSlots(), 3);
    ASSERT_NE (loadGain (*chain->getExistingSlot (0)), nullptr);

    EXPECT_TRUE (owner.loadEffect (std::make_unique<juce::PluginDescription> (gainDescription())));
    gktest::pumpUntil ([chain] { return chain->getExistingSlot (1)->getEffect().hasPlugin(); });
    EXPECT_TRUE (chain->getExistingSlot (1)->getEffect().hasPlugin());
    EXPECT_FALSE (chain->getExistingSlot (2)->getEffect().hasPlugin());

    ASSERT_NE (loadGain (*chain->getExistingSlot (2)), nullptr);
    EXPECT_TRUE (owner.loadEffect (std::make_unique<juce::PluginDescription> (gainDescription())));
    // The new slot exists as soon as loadEffect returns, while its plug-in comes later. Asserting
    // the count first keeps the access to slot 3 valid.
    ASSERT_EQ (chain->getNumSlots(), 4);
    gktest::pumpUntil ([chain] { return chain->getExistingSlot (3)->getEffect().hasPlugin(); });
    EXPECT_TRUE (chain->getExistingSlot (3)->getEffect().hasPlugin());
}

TEST_F (EffectsChain, ParameterNamesArePrefixedByTheSlotsThatExposeThem)
{
    gktest::TestProcessor owner;
    auto* chain = owner.getEffectsHost();
    chain->getSlot (1);
    ASSERT_NE (loadGain (*chain->getExistingSlot (1)), nullptr);

    // the processor's parameter 0 is the very parameter the second slot exposes
    auto* exposed = chain->getExistingSlot (1)->getEffect().params[0];
    // The false argument keeps the array from deleting what it replaces. The exposed parameter now
    // sits in two arrays, though it belongs to the slot.
    owner.params.set (0, exposed, false);

    EXPECT_EQ (owner.getExposedParameterName (0), "(Gain) " + exposed->getName());
    EXPECT_EQ (owner.getExposedParameterName (1), "Session");

    // The borrowed pointer is taken out without deletion before the owner goes, or its array would
    // delete a parameter that the slot still holds.
    owner.params.set (0, nullptr, false);
    owner.params.remove (0, false);
}

TEST_F (EffectsChain, ChainMessagesGiveTheProcessorsPlayHeadToLoadedSlotsOnly)
{
    gktest::TestProcessor owner;
    auto* chain = owner.getEffectsHost();
    // Slot 1 stays empty, so handing the play head round also has to pass a slot without a
    // plug-in.
    chain->getSlot (1);
    auto* gain = loadGain (*chain->getExistingSlot (0));
    ASSERT_NE (gain, nullptr);

    // without a play head of its own, a chain message changes nothing
    owner.changeListenerCallback (chain);
    EXPECT_EQ (gain->getPlayHead(), &shared->playHead);

    gktest::TestPlayHead head;
    owner.setPlayHead (&head);
    // The callback is called directly, so the result can be checked without pumping messages.
    owner.changeListenerCallback (chain);
    EXPECT_EQ (gain->getPlayHead(), &head);
}

//==============================================================================
TEST_F (EffectsChain, EveryListedEffectLoadsIntoASlotOrTheSlotSaysWhyNot)
{
    gktest::NoticeRecorder notices;

    for (const auto& entry : PluginFactory::getBuiltInEffects())
    {
        EffectsHost chain;
        auto& slot = *chain.getExistingSlot (0);
        auto d = PluginFactory::createDescription (entry);
        // Clearing before each load means that a notice found below comes from this entry.
        notices.clear();
        slot.loadPlugin (d, true);

        // Creates an instance just to learn whether the type can be built, and the unique_ptr
        // deletes it at once. The answer decides which outcome is expected, so an effect that
        // becomes available moves to the loading branch without a change here.
        const bool exists = std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (entry.type)) != nullptr;
        const auto notice = "\"" + juce::String (entry.name) + "\" cannot be loaded yet";

        if (exists)
        {
            ASSERT_TRUE (gktest::pumpUntil ([&slot] { return slot.getEffect().hasPlugin(); })) << entry.name;
            EXPECT_EQ (slot.getEffect().getPlugin()->getPluginDescription().uniqueId, entry.type);
            EXPECT_EQ (slot.getEffect().getPlugin()->getName(), entry.name);
        }
        else
        {
            EXPECT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains (notice); })) << entry.name;
            EXPECT_FALSE (slot.getEffect().hasPlugin()) << entry.name;
        }
    }
}

TEST_F (EffectsChain, AnExternalDescriptionIsRefusedWithTheAlertOnceAndAnUnknownOneWithANotice)
{
    juce::StringArray alerts;
    const auto previous = PluginReferencer::setFailureReporter ([&alerts] (const juce::String& text) { alerts.add (text); });
    gktest::NoticeRecorder notices;

    auto outside = externalDescription();
    // The description has to be in the known list to get as far as the failing load. An unlisted
    // one ends earlier, with a notice in place of the alert.
    shared->knownPlugins.addType (outside);

    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    ASSERT_NE (loadGain (slot), nullptr);
    // With the switch off beforehand, a failed load that switched the slot on would be noticed.
    slot.getEffect().setSwitch (false);

    // The second failed load of the same plug-in is not told again.
    slot.loadPlugin (outside, false);
    ASSERT_TRUE (gktest::pumpUntil ([&alerts] { return ! alerts.isEmpty(); }));
    slot.loadPlugin (outside, false);
    // Gives a second alert time to arrive. The exact comparison that follows then proves there was
    // one alert, not two.
    ASSERT_TRUE (gktest::pumpForAbsence (50));

    EXPECT_EQ (alerts, juce::StringArray ("Sorry, Plugin cannot load.\n\nNo compatible plug-in format exists for this plug-in"));
    EXPECT_NE (dynamic_cast<GainProcessor*> (slot.getEffect().getPlugin()), nullptr); // the slot keeps what it had
    EXPECT_FALSE (slot.getEffect().isSwitchedOn());                                   // and is not switched on

    auto stranger = outside;
    stranger.name = "Stranger";
    stranger.fileOrIdentifier = "/elsewhere/Stranger.vst3";
    // The changed name and path match no listed entry, so this takes the notice route and the
    // alert count stays at 1.
    slot.loadPlugin (stranger, false);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains ("\"Stranger\" is not a known plug-in"); }));
    EXPECT_EQ (alerts.size(), 1);

    shared->knownPlugins.removeType (outside);
    // The reporter refers to the local alerts, so the previous one is put back before that array
    // goes out of scope.
    PluginReferencer::setFailureReporter (previous);
}

TEST_F (EffectsChain, AnOldBuiltInDescriptionWithoutATypeRepairsOnlyTheBuiltInEntries)
{
    auto outside = externalDescription();
    shared->knownPlugins.addType (outside);

    // Type 0 gives the description a uniqueId of 0. The changed name keeps the entry apart from
    // the proper "Gain", which the checks below look for by name and type.
    auto old = PluginFactory::createDescription ({ "Gain", 0 });
    old.name = "Old Gain";
    old.fileOrIdentifier = "Old Gain";
    shared->knownPlugins.addType (old);

    EffectsHost chain;
    chain.getExistingSlot (0)->loadPlugin (old, false);
    ASSERT_TRUE (gktest::pumpForAbsence (20)); // the load request runs and loads nothing

    // Taken after the pump, because the list is repaired while the load request runs. The lambda
    // compares name and id together, so a right name with a stale id does not count.
    const auto types = shared->knownPlugins.getTypes();
    const auto has = [&types] (const juce::String& name, int id)
    {
        return std::any_of (types.begin(), types.end(), [&] (const auto& d) { return d.name == name && d.uniqueId == id; });
    };

    // The repair replaces the built-in entries: the external one survives, the one without a type
    // goes, and each listed effect is there with its proper type.
    EXPECT_TRUE (has ("Outside", 1234));
    EXPECT_FALSE (has ("Old Gain", 0));

    for (const auto& entry : PluginFactory::getBuiltInEffects())
        EXPECT_TRUE (has (entry.name, entry.type)) << entry.name;

    EXPECT_FALSE (chain.getExistingSlot (0)->getEffect().hasPlugin());
    shared->knownPlugins.removeType (outside);
}

TEST_F (EffectsChain, ALoadThatSupersedesARemovalLoadsAndLeavesTheSlotShownAsLoaded)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    ASSERT_NE (loadGain (slot), nullptr);

    // The flag is set at once, but the gain effect stays until the message thread runs. The next
    // load therefore arrives while the removal is still pending.
    slot.removePlugin();
    EXPECT_TRUE (slot.isRemoving());

    auto eq = PluginFactory::createDescription ({ "MultiBand EQ", multiBandEQType });
    slot.loadPlugin (eq, false);
    EXPECT_FALSE (slot.isRemoving());

    // The type is checked because the gain effect may still be in the slot, and hasPlugin() alone
    // would be true for it.
    ASSERT_TRUE (gktest::pumpUntil ([&slot] { auto* p = slot.getEffect().getPlugin();
                                              return p != nullptr && p->getPluginDescription().uniqueId == multiBandEQType; }));
    // A removal still waiting in the queue would empty the slot during this time, so the checks
    // after it show that the load cancelled it.
    ASSERT_TRUE (gktest::pumpForAbsence (20));
    EXPECT_TRUE (slot.getEffect().hasPlugin());
    EXPECT_FALSE (slot.isRemoving());
}

TEST_F (EffectsChain, AChainHoldsAtMostTwelveSlotsAndSaysSoWhenFull)
{
    gktest::TestProcessor owner;
    auto* chain = owner.getEffectsHost();
    // Asking for the highest allowed index fills the chain up to its limit in one call. Beyond
    // that addEffect returns false and getSlot returns null, where a lower index would have made a
    // slot.
    ASSERT_NE (chain->getSlot (EffectsHost::maxSlots - 1), nullptr);
    EXPECT_EQ (chain->getNumSlots(), EffectsHost::maxSlots);
    EXPECT_FALSE (chain->addEffect());
    EXPECT_EQ (chain->getSlot (EffectsHost::maxSlots), nullptr);

    // setPlugin puts the instances in directly, so no pumping is needed. With neither an empty
    // slot nor room for a new one, loadEffect has to report failure.
    for (int i = 0; i < EffectsHost::maxSlots; ++i)
        chain->getExistingSlot (i)->getEffect().setPlugin (InternalPlugin::CreatePluginInstance (gainType));

    EXPECT_FALSE (owner.loadEffect (std::make_unique<juce::PluginDescription> (gainDescription())));
}

TEST_F (EffectsChain, AReferencerFollowsItsChainOnlyWhileTheChainLives)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override   { ++count; }
        int count = 0;
    };

    EffectsReferencer::Ptr view (new EffectsReferencer());
    Counter heard;
    view->addChangeListener (&heard);
    EXPECT_EQ (view->name, "dynamic item");

    {
        EffectsHost chain;
        view->setEffectsHost (&chain);
        // Change messages arrive asynchronously, and several sent before delivery are merged into
        // one. The count is therefore checked after each step has been pumped.
        EXPECT_TRUE (gktest::pumpUntil ([&] { return heard.count >= 1; }));
        EXPECT_EQ (heard.count, 1);
        EXPECT_EQ (view->getEffectsHost(), &chain);

        view->setEffectsHost (&chain); // the chain it follows already: no message
        ASSERT_TRUE (gktest::pumpForAbsence (20));
        EXPECT_EQ (heard.count, 1);

        chain.sendChangeMessage(); // the chain's messages are passed on
        EXPECT_TRUE (gktest::pumpUntil ([&] { return heard.count >= 2; }));
        EXPECT_EQ (heard.count, 2);
    }

    // The chain ended with the scope above. The view must give null now and not the old address,
    // and setting null when it follows nothing must be harmless.
    EXPECT_EQ (view->getEffectsHost(), nullptr);
    view->setEffectsHost (nullptr);
    // heard is declared after view and so is destroyed first, which would leave the view with a
    // dangling listener.
    view->removeChangeListener (&heard);
}

TEST_F (EffectsChain, AMenuChoiceLoadsTheEffectTheMenuShowedAndNothingOutsideIt)
{
    constexpr int menuIdBase = 0x324503F4;
    const juce::Array<juce::PluginDescription> shown { gainDescription(), PluginFactory::createDescription ({ "MultiBand EQ", multiBandEQType }) };

    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);

    // An entry's id is the base plus its index, so the two entries shown use base and base + 1.
    // The ids tried here lie just below and just past them, and 0 is what a menu returns when it
    // is dismissed.
    for (const int outside : { menuIdBase - 1, menuIdBase + 2, 0 })
    {
        slot.loadPlugin (outside, shown);
        // The description would take the chosen effect's id if the request were accepted, so 0
        // shows that it was turned down.
        EXPECT_EQ (slot.getDescription().uniqueId, 0) << outside;
    }

    // base + 1 is index 1 in the list, the equaliser.
    slot.loadPlugin (menuIdBase + 1, shown);
    EXPECT_TRUE (gktest::pumpUntil ([&slot] { auto* p = slot.getEffect().getPlugin();
                                              return p != nullptr && p->getPluginDescription().uniqueId == multiBandEQType; }));
}

namespace
{
    /** A plug-in instance of another kind: its parameters are its own, not shared value holders. */
    class OutsideInstance : public gktest::InertProcessor<juce::AudioPluginInstance>
    {
    public:
        explicit OutsideInstance (int numExtra)
            : gktest::InertProcessor<juce::AudioPluginInstance> (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                          .withOutput ("Out", juce::AudioChannelSet::stereo()))
        {
            // The order of the add calls sets the parameter indexes: gain is 0, bypass 1 and the
            // extras follow from 2.
            gain = add (std::make_unique<juce::AudioParameterFloat> ("gain", "Gain dB", juce::NormalisableRange<float> (-12.0f, 12.0f), 3.0f,
                                                                     juce::AudioParameterFloatAttributes().withLabel ("dB")));
            bypass = add (std::make_unique<juce::AudioParameterBool> ("bypass", "Bypass", true));

            for (int i = 0; i < numExtra; ++i)
                add (std::make_unique<juce::AudioParameterFloat> ("x" + juce::String (i), "Extra " + juce::String (i), 0.0f, 1.0f, 0.0f));
        }

        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = "Outside";
            d.pluginFormatName = "Test";
            d.category = "Effect";
            d.uniqueId = 1234;
        }

        template <typename Parameter>
        Parameter* add (std::unique_ptr<Parameter> p)
        {
            // The raw pointer is taken before the move, since the processor owns the parameter
            // afterwards. It stays valid as long as the instance does.
            auto* raw = p.get();
            addHostedParameter (std::move (p));
            return raw;
        }

        const juce::String getName() const override                          { return "Outside"; }

        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterBool* bypass = nullptr;
    };
} // namespace

TEST_F (EffectsChain, AnotherKindOfInstanceHasItsParametersMirroredBothWays)
{
    EffectsHost chain;
    auto& strip = chain.getExistingSlot (0)->getEffect();
    auto* outside = new OutsideInstance (10);
    // Setting the instance rebuilds the strip's parameters at once, so they are fetched after this
    // call.
    strip.setPlugin (outside);

    // a numeric range is taken over with its default and label; Off/On stays a plain value
    auto* gain = strip.params[0];
    EXPECT_EQ (gain->getName(), "Gain dB");
    EXPECT_FLOAT_EQ (gain->getNormalisableRange().start, -12.0f);
    EXPECT_FLOAT_EQ (gain->getNormalisableRange().end, 12.0f);
    EXPECT_EQ (gain->getLabel(), "dB");

    auto* bypass = strip.params[1];
    EXPECT_EQ (bypass->getName(), "Bypass");
    EXPECT_FLOAT_EQ (bypass->getNormalisableRange().end, 1.0f);
    EXPECT_FLOAT_EQ (bypass->getValue(), 1.0f);

    // twelve parameters: the placeholders' series goes on
    ASSERT_EQ (strip.params.size(), 12);
    EXPECT_EQ (strip.params[10]->getId().toString(), "plugEffectParam10");
    EXPECT_EQ (strip.params[11]->getId().toString(), "plugEffectParam11");

    gain->updateValue (0.75f, true, 0.0);
    // The cast is needed because AudioParameterFloat hides getValue(), which the base class has
    // public. Values are normalised: 0.75 in a range of -12 to 12 is 6 dB. This direction needs
    // the message thread.
    EXPECT_TRUE (gktest::pumpUntil ([outside] { return static_cast<juce::AudioProcessorParameter*> (outside->gain)->getValue() == 0.75f; }));

    // The way back takes effect within the call, so the mirrored value can be read without
    // pumping.
    outside->gain->setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.25f);
}
