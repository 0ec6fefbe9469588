#include "core/InternalPlugin.h"
#include "core/TreeStreamReader.h"

#include "support/Fuzz.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

// Host-state blocks from a damaged project or a hostile peer, given to a real processor through
// setStateInformation: nothing crashes, and what the processor saves afterwards stays readable
// and does not grow.

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class HostileState : public gktest::ParamTestFixture
    {
    protected:
        static std::unique_ptr<ProcessorTestHost> makeHost()
        {
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
            return host;
        }

        /** A state block whose root (of the processor's type) has one property of the given
            name, the bytes written as they are, holding the text "x". */
        static juce::MemoryBlock blockWithRootProperty (const char* rawName)
        {
            juce::MemoryOutputStream out;
            out.write ("TestProcessor", std::strlen ("TestProcessor") + 1);
            out.writeCompressedInt (1);
            out.write (rawName, std::strlen (rawName) + 1);
            juce::var ("x").writeToStream (out);
            out.writeCompressedInt (0);
            return out.getMemoryBlock();
        }

        static juce::MemoryBlock blockOf (const juce::ValueTree& tree)
        {
            juce::MemoryOutputStream out;
            tree.writeToStream (out);
            return out.getMemoryBlock();
        }

        static bool isReadable (const juce::MemoryBlock& block)
        {
            return TreeStreamReader::isWellFormed (block.getData(), block.getSize());
        }
    };
} // namespace

//==============================================================================
TEST_F (HostileState, EachRestoreBringsItsOwnMetadataOnly)
{
    auto host = makeHost();
    host->restoreState (host->saveState()); // the processor's own metadata, as after any restore
    const auto base = host->saveState();

    auto tree = juce::ValueTree::readFromData (base.getData(), base.getSize());
    tree.setProperty ("first", "from the first restore", nullptr);
    ASSERT_TRUE (host->restoreState (blockOf (tree)));

    tree.removeProperty ("first", nullptr);
    tree.setProperty ("second", "from the second restore", nullptr);
    ASSERT_TRUE (host->restoreState (blockOf (tree)));

    const auto saved = juce::ValueTree::readFromData (host->saveState().getData(), host->saveState().getSize());
    EXPECT_FALSE (saved.hasProperty ("first"));
    EXPECT_EQ (saved["second"].toString(), "from the second restore");

    // a host restoring states with ever new properties: the save stays the size of the last one
    for (int i = 0; i < 50; ++i)
    {
        tree.setProperty ("key" + juce::String (i), juce::String::repeatedString ("v", 40), nullptr);
        ASSERT_TRUE (host->restoreState (blockOf (tree)));
        tree.removeProperty ("key" + juce::String (i), nullptr);
    }

    ASSERT_TRUE (host->restoreState (base));
    EXPECT_EQ (host->saveState(), base);
}

TEST_F (HostileState, NamesThatAreNotUtf8NeverSpoilLaterSaves)
{
    auto host = makeHost();
    const auto base = host->saveState();

    for (const auto* name : { "\xff", "a\x80", "\xc0\x80", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80", "ab\xe2\x82" })
    {
        ASSERT_TRUE (host->restoreState (blockWithRootProperty (name)));
        EXPECT_TRUE (isReadable (host->saveState())) << juce::String::toHexString (name, (int) std::strlen (name));
        ASSERT_TRUE (host->restoreState (base));
    }
}

TEST_F (HostileState, FuzzedBlocksNeverCrashNorSpoilNorGrowTheSavedState)
{
    auto host = makeHost();
    host->restoreState (host->saveState()); // the processor's own metadata, as after any restore
    const auto base = host->saveState();

    // seeds: the processor's own state, one with nested values, and the hostile shapes
    auto nested = juce::ValueTree::readFromData (base.getData(), base.getSize());
    nested.setProperty ("list", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, (juce::int64) 4 } }, nullptr);
    nested.setProperty ("blob", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    nested.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 12, nullptr);

    const juce::uint8 smallestIntItems[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x01, 0x06, 0x07, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00 };

    const std::vector<juce::MemoryBlock> seeds { base, blockOf (nested), blockWithRootProperty ("\xc0\x80"),
                                                 juce::MemoryBlock (smallestIntItems, sizeof (smallestIntItems)) };

    juce::Random random (20261226);
    gktest::SlowestInput slowest ("host state blocks");
    const int count = gktest::fuzzCount (150);

    for (int i = 0; i < count; ++i)
    {
        const auto input = gktest::mutate (seeds[(size_t) random.nextInt ((int) seeds.size())], random);

        slowest.time (i, [&] { ASSERT_TRUE (host->restoreState (input)) << i; });

        ASSERT_TRUE (isReadable (host->saveState())) << i;
    }

    // nothing of the fuzzed blocks stayed behind
    ASSERT_TRUE (host->restoreState (base));
    EXPECT_EQ (host->saveState(), base);
}

// The older XML form has the stream form's bounds: a state taken in, in either form, is saved
// as a stream the processor reads back, so a session saved after it loads again.
TEST_F (HostileState, WhatEitherFormTakesInIsSavedReadable)
{
    auto host = makeHost();
    const auto base = host->saveState();
    const auto tree = juce::ValueTree::readFromData (base.getData(), base.getSize());

    struct Case { int numProperties; bool fits; };

    for (const auto& c : { Case { 2000, true }, Case { 14413, false } })
    {
        auto wide = tree.createCopy();

        for (int i = 0; i < c.numProperties; ++i)
            wide.setProperty ("k" + juce::String (i), "v", nullptr);

        juce::MemoryBlock xmlForm;
        juce::AudioProcessor::copyXmlToBinary (*wide.createXml(), xmlForm);

        for (const auto& block : { blockOf (wide), xmlForm })
        {
            ASSERT_TRUE (host->restoreState (base));
            ASSERT_TRUE (host->restoreState (block));

            const auto saved = host->saveState();
            ASSERT_TRUE (isReadable (saved)) << c.numProperties;

            const auto readBack = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
            EXPECT_EQ (readBack.hasProperty ("k" + juce::String (c.numProperties - 1)), c.fits) << c.numProperties;
        }
    }
}
