#include "core/InternalPlugin.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class HostState : public gktest::ParamTestFixture
    {
    protected:
        static std::unique_ptr<ProcessorTestHost> makeHost (juce::String name = "Test Processor")
        {
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor> (name));
            host->waitUntilIdle();
            return host;
        }

        static TestProcessor& processorOf (ProcessorTestHost& host)   { return host.as<TestProcessor>(); }

        static juce::ValueTree treeOf (const juce::MemoryBlock& block)
        {
            return juce::ValueTree::readFromData (block.getData(), block.getSize());
        }

        /** Gives every saved part of the processor a distinct value. */
        static void fill (TestProcessor& p, float base)
        {
            p.level->param->setStoredValue (base);
            p.session->param->setStoredValue (base + 0.1f);
            p.setting->param->setStoredValue (base + 0.2f);
            p.audioNode.volume.param->setStoredValue (-6.0f - base);
            p.sceneValue = (int) (base * 100);
            p.sessionValue = (int) (base * 1000);
        }

        /** The host state of a fresh processor filled with base. */
        static juce::MemoryBlock savedStateWith (float base)
        {
            auto source = makeHost();
            fill (processorOf (*source), base);
            return source->saveState();
        }

        static juce::StringArray childTypes (const juce::ValueTree& tree)
        {
            juce::StringArray types;

            for (const auto& child : tree)
                types.add (child.getType().toString());

            return types;
        }
    };

    /** The block JUCE's own copyXmlToBinary writes: "VC2!", the length, the text and a zero. */
    juce::MemoryBlock olderForm (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }
} // namespace

//==============================================================================
TEST_F (HostState, PlugIdKeepsLettersDigitsAndUnderscores)
{
    for (const auto& [name, id] : { std::pair<const char*, const char*> { "Groove Kiln", "GrooveKiln" },
                                    { "Plugin", "Plugin" },
                                    { "Over-drive_5 (x)", "Overdrive_5x" } })
    {
        TestProcessor p (name);
        EXPECT_EQ (p.getPlugID().toString(), id);
    }
}

TEST_F (HostState, TreeHoldsMetadataSessionParametersStripAndSceneInOrder)
{
    TestProcessor p;
    p.getMetaTree().setProperty ("name", "Kick", nullptr);
    p.getMetaTree().setProperty ("dirty", true, nullptr);
    p.getMetaTree().appendChild (juce::ValueTree ("asset").setProperty ("id", 5, nullptr), nullptr);
    fill (p, 0.3f);

    const auto host = p.SaveVar (true);
    EXPECT_EQ (host.getType().toString(), "TestProcessor");
    EXPECT_EQ (host.getPropertyName (0).toString(), "name");
    EXPECT_EQ (host.getPropertyName (1).toString(), "dirty");
    EXPECT_EQ (childTypes (host), juce::StringArray ({ "asset", "session", "intPlugEnabled", "Level", "Session",
                                                       "Volume", "Pan", "Mute", "Solo" }));
    EXPECT_EQ ((int) host.getChildWithName ("session").getProperty ("sessionValue"), 300);
    EXPECT_EQ ((int) host.getProperty ("sceneValue"), 30);

    // the nested form has neither the session nor the session-scope parameter
    const auto nested = p.SaveVar (false);
    EXPECT_EQ (childTypes (nested), juce::StringArray ({ "asset", "intPlugEnabled", "Level", "Volume", "Pan", "Mute", "Solo" }));
}

TEST_F (HostState, OneEnabledNodeEvenWhenTheArrayExposesEnabled)
{
    TestProcessor p;
    p.addParam (new MidiParam ("intPlugEnabled", p.enabledParam));

    int enabledNodes = 0;

    for (const auto& child : p.SaveVar (true))
        if (child.getType().toString() == "intPlugEnabled")
            ++enabledNodes;

    EXPECT_EQ (enabledNodes, 1);
}

TEST_F (HostState, BlockIsTheBareTreeStream)
{
    auto host = makeHost();
    const auto block = host->saveState();

    const char* expectedStart = "TestProcessor";
    ASSERT_GT (block.getSize(), 14u);
    EXPECT_EQ (std::memcmp (block.getData(), expectedStart, 14), 0); // the type and its zero
    EXPECT_TRUE (treeOf (block).isValid());
}

TEST_F (HostState, RoundTripsThroughFreshProcessors)
{
    const auto first = savedStateWith (0.4f);
    EXPECT_FALSE (treeOf (first).getChildWithName ("Setting").isValid()); // settings scope: never in a state

    auto b = makeHost();
    ASSERT_TRUE (b->restoreState (first));
    auto& pb = processorOf (*b);

    EXPECT_FLOAT_EQ (pb.level->param->getValue(), 0.4f);
    EXPECT_FLOAT_EQ (pb.session->param->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (pb.audioNode.volume.param->getValue(), -6.4f);
    EXPECT_EQ (pb.sceneValue, 40);
    EXPECT_EQ (pb.sessionValue, 400);
    EXPECT_FALSE (pb.isDirty());

    const auto second = b->saveState();

    auto c = makeHost();
    ASSERT_TRUE (c->restoreState (second));
    EXPECT_TRUE (treeOf (c->saveState()).isEquivalentTo (treeOf (second)));

    // the first save differs from the later ones only in the dirty flag
    auto firstTree = treeOf (first);
    firstTree.setProperty ("dirty", false, nullptr);
    EXPECT_TRUE (firstTree.isEquivalentTo (treeOf (second)));
}

TEST_F (HostState, OlderXmlFormIsRead)
{
    const auto tree = treeOf (savedStateWith (0.6f));

    auto b = makeHost();
    ASSERT_TRUE (b->restoreState (olderForm (tree)));
    EXPECT_FLOAT_EQ (processorOf (*b).level->param->getValue(), 0.6f);
    EXPECT_EQ (processorOf (*b).sessionValue, 600);

    // a length of 0 is not the older form: the block is read as a tree stream, and fails
    auto block = olderForm (tree);
    std::memset (static_cast<char*> (block.getData()) + 4, 0, 4);
    auto c = makeHost();
    c->restoreState (block);
    EXPECT_FLOAT_EQ (processorOf (*c).level->param->getValue(), 1.0f);
}

TEST_F (HostState, UnreadableBlocksChangeNothingButTheRestoreMarks)
{
    const char nineBytes[] = { 'V', 'C', '2', '!', 1, 0, 0, 0, 'x' };
    const char notXml[] = { 'V', 'C', '2', '!', 4, 0, 0, 0, '<', 'a', '>', '<' };

    for (const auto& block : { juce::MemoryBlock (nineBytes, sizeof (nineBytes)),
                               juce::MemoryBlock (notXml, sizeof (notXml)),
                               juce::MemoryBlock ("\xff\xfe\x01", 3),
                               juce::MemoryBlock() })
    {
        auto host = makeHost();
        auto& p = processorOf (*host);
        const auto before = p.getStateTree();

        EXPECT_FALSE (p.wasDefaultPresetRequested());
        host->restoreState (block);

        EXPECT_TRUE (p.wasDefaultPresetRequested());
        EXPECT_GT (p.getLastRestoreTime(), 0);
        EXPECT_EQ (p.getStateTree(), before);
        EXPECT_TRUE (p.isDirty());
    }
}

TEST_F (HostState, EightBytesStartingLikeTheOlderFormAreATreeStream)
{
    // "VC2!" then 1, 0, 0, 0 reads as a tree stream: the type "VC2!\x01" without properties or
    // children. The tree is taken in (stored and its metadata merged) but has nothing to apply.
    const char eightBytes[] = { 'V', 'C', '2', '!', 1, 0, 0, 0 };
    auto host = makeHost();
    auto& p = processorOf (*host);

    host->restoreState (juce::MemoryBlock (eightBytes, sizeof (eightBytes)));
    EXPECT_TRUE (p.getStateTree().getType().toString().startsWith ("VC2!"));
    EXPECT_TRUE (p.isDirty());
}

TEST_F (HostState, PresetsKeepTheSessionAndItsParameters)
{
    const auto state = savedStateWith (0.2f);

    auto b = makeHost();
    auto& p = processorOf (*b);
    fill (p, 0.7f);

    p.setStateFromData (state.getData(), (int) state.getSize(), false);
    ASSERT_TRUE (b->waitUntilIdle());

    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.2f);   // scene scope: from the preset
    EXPECT_FLOAT_EQ (p.session->param->getValue(), 0.8f); // session scope: kept
    EXPECT_EQ (p.sessionValue, 700);                       // the session itself: kept
    EXPECT_EQ (p.sceneValue, 20);
    EXPECT_FALSE (p.getStateTree().getChildWithName ("session").isValid());
}

TEST_F (HostState, SavingBeforeARestoreIsAppliedGivesTheRestoredState)
{
    const auto state = savedStateWith (0.9f);

    auto b = makeHost();
    auto& p = processorOf (*b);
    p.setStateInformation (state.getData(), (int) state.getSize());

    // The parameters are in force at once (a host reads them back straight away); the session
    // and the scene wait for the worker, and a save meanwhile gives the restored state.
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.9f);
    EXPECT_NE (p.sessionValue, 900);
    EXPECT_TRUE (treeOf (b->saveState()).isEquivalentTo (treeOf (state)));

    ASSERT_TRUE (b->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.9f);
}

TEST_F (HostState, SavingWaitsForARunningApply)
{
    const auto preset = savedStateWith (0.3f);

    auto b = makeHost();
    auto& p = processorOf (*b);
    p.holdApply = true;
    p.setStateFromData (preset.getData(), (int) preset.getSize(), false);
    ASSERT_TRUE (gktest::pumpUntil ([&] { p.loadRequest.dispatchPendingMessages(); return p.applyHeld.load(); }));

    // a host saving on its own thread while the preset is half applied
    juce::MemoryBlock saved;
    std::atomic<bool> done { false };
    juce::WaitableEvent started;
    juce::Thread::launch ([&] { started.signal(); p.getStateInformation (saved); done = true; });

    // That the save does not return can only be watched for a while: the thread has started, and
    // 50 ms is many times what a save that did not wait takes.
    ASSERT_TRUE (started.wait (20000));
    juce::Thread::sleep (50);
    EXPECT_FALSE (done.load());

    p.holdApply = false;
    ASSERT_TRUE (gktest::pumpUntil ([&] { return done.load(); }));
    ASSERT_TRUE (b->waitUntilIdle());

    const auto tree = treeOf (saved);
    EXPECT_EQ ((int) tree.getProperty ("sceneValue"), 30);
    EXPECT_FLOAT_EQ ((float) (double) tree.getChildWithName ("Level").getProperty ("value"), 0.3f);
}

TEST_F (HostState, DamagedBlocksNeverCrashAndRandomOrTruncatedOnesChangeNothing)
{
    const auto good = savedStateWith (0.5f);
    const auto goodXml = olderForm (treeOf (good));

    auto host = makeHost();
    auto& p = processorOf (*host);
    const auto untouched = p.getStateTree();
    juce::Random random (42);

    int lastXmlTagEnd = (int) goodXml.getSize() - 1;

    while (lastXmlTagEnd > 0 && goodXml[(size_t) lastXmlTagEnd] != '>')
        --lastXmlTagEnd;

    auto restoreBytes = [&p] (const void* data, size_t size) { p.setStateInformation (data, (int) size); };

    for (int i = 0; i < 1500; ++i)
    {
        // random bytes, sometimes behind the older form's magic
        juce::MemoryBlock junk ((size_t) random.nextInt (600));

        for (size_t b = 0; b < junk.getSize(); ++b)
            junk[b] = (char) random.nextInt (256);

        if (junk.getSize() >= 8 && random.nextBool())
            std::memcpy (junk.getData(), "VC2!", 4);

        restoreBytes (junk.getData(), junk.getSize());

        // prefixes of a good block, in both forms, cut before its end (for the XML form: before
        // the document element's last '>', what follows it is only a line end and the zero)
        if (random.nextBool())
            restoreBytes (good.getData(), (size_t) random.nextInt ((int) good.getSize()));
        else
            restoreBytes (goodXml.getData(), (size_t) random.nextInt (lastXmlTagEnd + 1));
    }

    EXPECT_EQ (p.getStateTree(), untouched) << p.getStateTree().toXmlString();
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 1.0f);

    // blocks with a few bytes changed may decode to some other state: any of them is applied
    // safely, its values kept within their ranges
    for (int i = 0; i < 1500; ++i)
    {
        auto mutated = random.nextBool() ? good : goodXml;

        for (int k = 0; k < 1 + random.nextInt (4); ++k)
            mutated[(size_t) random.nextInt ((int) mutated.getSize())] = (char) random.nextInt (256);

        restoreBytes (mutated.getData(), mutated.getSize());
    }

    ASSERT_TRUE (host->waitUntilIdle (20000));

    for (auto* param : p.params)
    {
        const auto& range = param->getNormalisableRange();
        const float v = param->param->getValue();
        EXPECT_TRUE (v >= range.start && v <= range.end) << param->getName();
    }

    // hostile nesting in the older form: far deeper than the parser may go
    juce::String deep;

    for (int i = 0; i < 100000; ++i)
        deep << "<a>";

    auto deepBlock = olderForm (juce::ValueTree ("x"));
    deepBlock.setSize (8);
    deepBlock.append (deep.toRawUTF8(), deep.getNumBytesAsUTF8());
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) deep.getNumBytesAsUTF8());
    std::memcpy (static_cast<char*> (deepBlock.getData()) + 4, &length, 4);
    const auto stateBefore = p.getStateTree();
    restoreBytes (deepBlock.getData(), deepBlock.getSize());
    EXPECT_EQ (p.getStateTree(), stateBefore);
}
