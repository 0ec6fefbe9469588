// The browser's search halves: a local pass over 10,000 presets (the worker's match and the
// message thread's merge into a fresh results tree), and the merge of a 100-item web page into
// results that already hold those presets.

#include "browser/SearchLayout.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::Array<juce::ValueTree> makePresets (int count)
    {
        juce::Array<juce::ValueTree> presets;

        for (int i = 0; i < count; ++i)
        {
            // Ids run from 1 to count, one per preset. The pack number wraps at 40, so 10,000
            // presets make 40 packs of 250: i = 0, 40, 80 and so on share "Pack 0".
            juce::ValueTree p ("Preset");
            p.setProperty ("name", "Preset " + juce::String (i), nullptr)
             .setProperty ("pack", "Pack " + juce::String (i % 40), nullptr)
             .setProperty ("id", i + 1, nullptr)
             .setProperty ("product_name", "Groove Kiln", nullptr);
            presets.add (p);
        }

        return presets;
    }

    void localPassOf10000Presets (benchmark::State& state)
    {
        // Built once, outside the loop, so creating the presets is not timed. Argument 0 searches
        // with an empty text, any other with "preset 1".
        const SearchLayout::LocalPassInput input { makePresets (10000), state.range (0) == 0 ? juce::String() : juce::String ("preset 1"), {} };

        for (auto _ : state)
        {
            // Matches and results start empty in each iteration; kept across iterations, they
            // would carry the previous pass's content into the next merge.
            SearchLayout::LocalMatches matches;
            SearchLayout::findLocalMatches (input, matches, {});
            juce::ValueTree results ("Results");
            SearchLayout::mergeLocalMatches (results, matches, {});
            benchmark::DoNotOptimize (results.getNumChildren());
        }
    }

    void mergeOf100ItemPage (benchmark::State& state)
    {
        const SearchLayout::LocalPassInput input { makePresets (10000), {}, {} };
        SearchLayout::LocalMatches matches;
        SearchLayout::findLocalMatches (input, matches, {});

        juce::ValueTree page ("response");
        // A ValueTree is a handle to shared data, so items appended to list land inside page.
        auto list = page.getOrCreateChildWithName ("presets", nullptr);

        for (int i = 0; i < 100; ++i)
        {
            juce::ValueTree item ("object");
            // Ids 50000 to 50099 lie above the presets' 1 to 10000, so no web item shares an id
            // with a local one. The five "Store" packs get 20 items each.
            item.setProperty ("id", 50000 + i, nullptr).setProperty ("name", "Web " + juce::String (i), nullptr)
                .setProperty ("pack", "Store " + juce::String (i % 5), nullptr);
            list.appendChild (item, nullptr);
        }

        for (auto _ : state)
        {
            // The merge below changes results, so each iteration refills a new tree with the timer
            // stopped.
            state.PauseTiming();
            juce::ValueTree results ("Results");
            SearchLayout::mergeLocalMatches (results, matches, {});
            state.ResumeTiming();

            SearchLayout::mergeSearchAnswer (results, page, {});
            benchmark::DoNotOptimize (results.getNumChildren());
        }
    }
} // namespace

BENCHMARK (localPassOf10000Presets)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (mergeOf100ItemPage)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
