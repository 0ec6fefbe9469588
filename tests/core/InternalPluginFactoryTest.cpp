#include "core/InternalPlugin.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

TEST (BuiltInFactory, BuildsEachRegisteredTypeWithItsOwnDescriptionAndNothingElse)
{
    TempUserRoot root;

    struct Case
    {
        int type;
        const char* name; // null: no built-in effect of that type
    };

    const Case cases[] = {
        { 9, "LFO" }, { 12, "FFT Processor" }, { 40, "Gain" },
        { 0, nullptr }, { -1, nullptr }, { 7, nullptr }, { 33, nullptr }, { 44, nullptr }, { 50, nullptr },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<InternalPlugin> p (InternalPlugin::CreatePluginInstance (c.type));

        if (c.name == nullptr)
        {
            EXPECT_EQ (p, nullptr) << c.type;
            continue;
        }

        ASSERT_NE (p, nullptr) << c.type;
        EXPECT_EQ (p->getName(), c.name);

        const auto d = p->getPluginDescription();
        EXPECT_EQ (d.uniqueId, c.type);
        EXPECT_EQ (d.pluginFormatName, "custom") << c.type;
        EXPECT_EQ (d.category, "Native") << c.type;
        EXPECT_EQ (d.version, "8.3.0") << c.type;
    }
}
