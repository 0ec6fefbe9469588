#include "core/InternalPlugin.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

TEST (BuiltInFactory, BuildsEachRegisteredTypeWithItsOwnDescription)
{
    TempUserRoot root;

    const std::pair<int, juce::String> types[] = { { 9, "LFO" }, { 12, "FFT Processor" }, { 40, "Gain" } };

    for (const auto& [type, name] : types)
    {
        std::unique_ptr<InternalPlugin> p (InternalPlugin::CreatePluginInstance (type));
        ASSERT_NE (p, nullptr) << type;
        EXPECT_EQ (p->getName(), name);
        EXPECT_EQ (p->getPluginDescription().uniqueId, type);
    }
}
