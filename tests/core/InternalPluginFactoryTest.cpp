/*
 * Holds the built-in effect factory against a hand-written table of type numbers and names, then
 * checks how the built processors register parameters with the host. The first test builds each
 * number in a range, compares the result with the table, and follows the description's identifier
 * string back into the shared list of known plug-ins. The second builds processors from its own
 * list of types and runs initParams on them once more to show that nothing is added. Both create
 * the temporary user root first, so it outlives the shared data and the processors made after it.
 */
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "core/PluginFactory.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <map>

// Every type number from -1 to 50: the effects whose classes exist are built with their own name
// and a description that finds their entry in the shared list again; every other number gives
// nothing (the LFO, the convolution engine and the product processor among them).
TEST (BuiltInFactory, BuildsEachTypeOfTheTableWithItsOwnDescriptionAndNothingElse)
{
    TempUserRoot root;
    // Holds a reference to the one shared MySharedData for the whole test, so the list searched
    // below is the same object on each pass of the loop.
    juce::SharedResourcePointer<MySharedData> shared;

    const std::map<int, juce::String> built {
        { multiBandEQType, "MultiBand EQ" }, { fftProcessorType, "FFT Processor" }, { gainType, "Gain" },
        { compressorType, "Compressor" }, { limiterType, "Limiter" }, { multibandCompressorType, "Multiband Compressor" },
        { envelopeFollowerType, "Envelope Follower" },
        { tremoloType, "Tremolo" }, { chorusType, "Chorus" }, { flangerType, "Flanger" }, { vibratoType, "Vibrato" },
        { delayType, "Delay" }, { dynamicFilterType, "Dynamic Filter" },
        { parametricEQType, "Parametric EQ" },
        { autoFilterType, "AutoFilter" }, { flexMorphType, "FlexMorph" }, { graphicEQType, "Graphic Equalizer" },
        { chanceGateType, "Chance Gate" }, { bitCrusherType, "BitCrusher" },
        { reverbType, "Reverb" }, { vocoderType, "Vocoder" },
        { stutterType, "Stutter" }, { glitchMachineType, "Glitch Machine" },
        { overdriveType, "Overdrive 5" }, { sizzletType, "Sizzlet" },
        { ringModType, "RingMod" },
        { deroVezodType, "DeroVezod" },
    };

    // Kept apart from the table above because a type may be built without being listed; such a
    // type skips the identifier lookup instead of failing it.
    std::map<int, juce::String> listed;

    for (const auto& e : PluginFactory::getBuiltInEffects())
        listed[e.type] = e.name;

    // The range starts below zero and ends at 50, so a negative number and the gaps between the
    // table's types are tried as well as the types themselves.
    for (int type = -1; type <= 50; ++type)
    {
        std::unique_ptr<InternalPlugin> p (InternalPlugin::CreatePluginInstance (type));
        const auto expected = built.find (type);

        if (expected == built.end())
        {
            EXPECT_EQ (p, nullptr) << type;
            continue;
        }

        // This has to stop the test, since the lines after it dereference the pointer.
        ASSERT_NE (p, nullptr) << type;
        EXPECT_EQ (p->getName(), expected->second);

        const auto d = p->getPluginDescription();
        EXPECT_EQ (d.uniqueId, type);
        EXPECT_EQ (d.pluginFormatName, "custom") << type;
        EXPECT_EQ (d.category, "Native") << type;
        EXPECT_EQ (d.manufacturerName, "Zentrafold Software") << type;
        EXPECT_EQ (d.version, "8.3.0") << type;

        // a listed effect's saved identifier finds its list entry, under the same name
        if (const auto entry = listed.find (type); entry != listed.end())
        {
            EXPECT_EQ (entry->second, expected->second) << type;
            const auto found = shared->knownPlugins.getTypeForIdentifierString (d.createIdentifierString());
            ASSERT_NE (found, nullptr) << type;
            EXPECT_EQ (found->uniqueId, type);
        }
    }
}

TEST (BuiltInFactory, TheGainProcessorHasItsParametersRegisteredAndNoOtherIsRegisteredTwice)
{
    TempUserRoot root;

    for (const int type : { (int) gainType, (int) multiBandEQType, (int) fftProcessorType, (int) compressorType,
                            (int) limiterType, (int) multibandCompressorType, (int) envelopeFollowerType,
                            (int) tremoloType, (int) chorusType, (int) flangerType, (int) vibratoType, (int) delayType,
                            (int) dynamicFilterType, (int) parametricEQType,
                            (int) autoFilterType, (int) flexMorphType, (int) graphicEQType,
                            (int) chanceGateType, (int) bitCrusherType, (int) reverbType, (int) vocoderType,
                            (int) overdriveType, (int) sizzletType, (int) ringModType, (int) deroVezodType,
                            (int) glitchMachineType })
    {
        std::unique_ptr<InternalPlugin> p (InternalPlugin::CreatePluginInstance (type));
        ASSERT_NE (p, nullptr);
        const int registered = p->getParameters().size();
        EXPECT_EQ (registered, p->params.size()) << type; // every parameter, none twice

        // Registration must be repeatable: if a second call added the parameters again, a
        // processor with 10 of them would report 20 here.
        p->initParams();
        EXPECT_EQ (p->getParameters().size(), registered) << type;
    }
}
