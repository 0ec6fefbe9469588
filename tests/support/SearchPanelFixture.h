#pragma once

#include "LocalWebService.h"
#include "ResultNodes.h"
#include "TempUserRoot.h"
#include "TestProcessor.h"

#include "browser/SearchLayout.h"
#include "core/MySharedData.h"

#include <gtest/gtest.h>

namespace gktest
{
    /** The names of the items a results tree holds under the pack called pack. */
    inline juce::StringArray namesIn (const juce::ValueTree& results, const juce::String& pack)
    {
        juce::StringArray names;

        for (const auto& item : results.getChildWithName ("packs").getChildWithProperty ("name", pack).getChildWithName ("presets"))
            names.add (item.getProperty ("name").toString());

        return names;
    }

    /** The names of a results tree's packs, in order. */
    inline juce::StringArray packNames (const juce::ValueTree& results)
    {
        juce::StringArray names;

        for (const auto& p : results.getChildWithName ("packs"))
            names.add (p.getProperty ("name").toString());

        return names;
    }

    /** Search panels against the local web service: two web presets (packs "Dub" and none) on
        two pages, one clip of "Loops", for a processor "Groove Test". */
    class SearchPanelFixture : public ::testing::Test
    {
    protected:
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        LocalWebService service;
        TestProcessor processor { "Groove Test" };

        void SetUp() override
        {
            service.useAsService();
            service.answer ("/presets/get_presets/", R"({"presets":[{"id":11,"name":"Web One","pack":"Dub","user_name":"ana"},
                                                                    {"id":12,"name":"Web Two","pack":""}],
                                                        "pagination":{"page":1,"pages":2}})");
            service.answer ("/audioclip/search_audio/", R"({"clips":[{"id":31,"title":"Clip","pack":"Loops"}]})");
        }

        static bool hasRows (SearchLayout& panel, int rows)
        {
            return panel.columns.presetColumn.items.size() == rows;
        }
    };
} // namespace gktest
