#include "core/InternalPlugin.h"
#include "core/globals.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class PresetOperations : public gktest::ParamTestFixture
    {
    protected:
        PresetOperations()
        {
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
        }

        ~PresetOperations() override
        {
            host.reset();
        }

        TestProcessor& processor()    { return host->as<TestProcessor>(); }

        /** Saves the processor's current state as the preset name. */
        void savePreset (const juce::String& name, float level, float session)
        {
            auto& p = processor();
            p.level->param->setStoredValue (level);
            p.session->param->setStoredValue (session);
            p.getMetaTree().setProperty ("name", name, nullptr);
            p.saveCurrentPreset();
        }

        static juce::File folder()    { return presetDir().getChildFile ("Test Processor"); }

        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
TEST_F (PresetOperations, SavedPresetHoldsTheHostStateAsHexText)
{
    savePreset ("Kick", 0.3f, 0.6f);

    const auto file = folder().getChildFile ("User").getChildFile ("Kick.fx");
    ASSERT_TRUE (file.existsAsFile());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_EQ (xml->getStringAttribute ("product_name"), "Test Processor");
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "8.30");
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Kick");
    EXPECT_NE (xml->getChildByName ("asset"), nullptr);

    // lower-case byte pairs separated by single spaces, decoding to the host state
    const auto hex = xml->getStringAttribute ("state");
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef "));
    EXPECT_FALSE (hex.contains ("  "));

    juce::MemoryBlock state;
    state.loadFromHexString (hex);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    EXPECT_EQ (tree.getType().toString(), "TestProcessor");
    EXPECT_TRUE (tree.getChildWithName ("session").isValid());
}

TEST_F (PresetOperations, LoadingAPresetRestoresSceneValuesButNotTheSession)
{
    savePreset ("Kick", 0.3f, 0.6f);
    auto& p = processor();
    p.level->param->setStoredValue (0.9f);
    p.session->param->setStoredValue (0.9f);
    p.clearMetaAndState();

    p.loadPreset ("kick"); // found without regard to case
    ASSERT_TRUE (host->waitUntilIdle());

    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
    EXPECT_FLOAT_EQ (p.session->param->getValue(), 0.9f);
    EXPECT_EQ (p.getCurrentPresetName(), "Kick");
    EXPECT_TRUE (p.pendingPresetName.isEmpty());

    // the current preset is not loaded again
    p.level->param->setStoredValue (0.5f);
    p.loadPreset ("Kick");
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.5f);
}

TEST_F (PresetOperations, StepsThroughThePresetsFoundOnDisk)
{
    for (const auto* name : { "P2", "p1", "P3" })
        savePreset (name, 0.1f, 0.0f);

    auto& p = processor();
    p.refreshPresetsTree (true);
    EXPECT_EQ (p.presetNames, juce::StringArray ({ "p1", "P2", "P3" }));

    p.clearMetaAndState();
    p.nextPreset();
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_EQ (p.getCurrentPresetName(), "p1");

    p.prevPreset();
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_EQ (p.getCurrentPresetName(), "P3");
}

TEST_F (PresetOperations, AMissingPresetIsAskedForOnceAndDamagedFilesLoadNothing)
{
    auto& p = processor();
    p.loadPreset ("Nowhere");
    EXPECT_EQ (p.pendingPresetName, "Nowhere");
    EXPECT_TRUE (p.getCurrentPresetName().isEmpty());

    folder().createDirectory();

    for (const auto& [name, text] : { std::pair<const char*, const char*> { "Broken", "<Preset name=\"Broken\" state=\"0a ff" },
                                      { "Empty", "<Preset name=\"Empty\" state=\"\"/>" },
                                      { "Deep", "<Preset><a><a><a></a></a></a>" } })
    {
        const auto file = folder().getChildFile (juce::String (name) + ".fx");
        file.replaceWithText (text);
        p.level->param->setStoredValue (0.42f);

        p.loadPreset (name);
        ASSERT_TRUE (host->waitUntilIdle());

        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.42f) << name;
        EXPECT_NE (p.getCurrentPresetName(), name);
        EXPECT_TRUE (file.existsAsFile()) << name; // a user's file is never deleted here
    }
}

TEST_F (PresetOperations, TheNewestCopyOfAPresetIsUsed)
{
    savePreset ("Snare", 0.2f, 0.0f);
    const auto older = folder().getChildFile ("User").getChildFile ("Snare.fx");
    const auto newer = folder().getChildFile ("Drums").getChildFile ("Snare.fx");
    newer.getParentDirectory().createDirectory();
    older.copyFileTo (newer);

    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    newer.setLastModificationTime (juce::Time::getCurrentTime());
    EXPECT_EQ (processor().getFileForPreset ("snare"), newer);
    EXPECT_EQ (processor().getFileForPreset ("Sn*"), juce::File()); // names are never patterns
}
