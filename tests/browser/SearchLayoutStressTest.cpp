#include "browser/SearchLayout.h"

#include "content/libraryManager.h"
#include "support/MessagePump.h"
#include "support/ResultNodes.h"
#include "support/SearchPanelFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using NodeProperties = std::initializer_list<std::pair<const char*, juce::var>>;
    juce::ValueTree entry (NodeProperties p, const char* type = "Preset")   { return gktest::makeNode (p, type); }

    using gktest::namesIn;
    using SearchPanel = gktest::SearchPanelFixture;
} // namespace

//==============================================================================
// Queries typed quickly while local passes and web answers arrive, and panels closed in the
// middle of a pass: no deadlock, no use of a closed panel (run under ThreadSanitizer too).
TEST_F (SearchPanel, QueriesTypedWhilePassesAndAnswersArriveAndPanelsClose)
{
    auto presets = processor.getPresetsTree();

    for (int i = 0; i < 400; ++i)
        presets.appendChild (entry ({ { "name", "P" + juce::String (i) }, { "pack", "Pack " + juce::String (i % 7) }, { "id", i + 1 } }), nullptr);

    juce::Random random (7);
    auto panel = std::make_unique<SearchLayout> (&processor);
    panel->setSize (450, 600);

    for (int i = 0; i < 120; ++i)
    {
        panel->searchBox.setText ("P" + juce::String (random.nextInt (40)), juce::sendNotificationSync);
        gktest::pumpFor (random.nextInt (3)); // only varies how typing and searches interleave

        if (i % 15 == 14)
        {
            panel = std::make_unique<SearchLayout> (&processor);   // the old one closes mid-pass
            panel->setSize (450, 600);
        }
    }

    panel->searchBox.setText ("P39", juce::sendNotificationSync);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! panel->isLocalPassPending(); }));
    EXPECT_EQ (namesIn (panel->results, "Pack 4"), juce::StringArray ({ "P39", "P396" }));
    panel.reset();
    gktest::pumpQueuedMessages();
}

// A deck's panel searching the library's samples while a scan (a thread of its own) adds and
// removes samples under the library's lock, and panels closing mid-pass: each pass works on its
// own copies, so the last query finds exactly what the library holds once the scan has ended.
TEST_F (SearchPanel, DeckQueriesWhileAScanChangesTheLibrarysSamples)
{
    auto* library = shared->getLibrary();
    ASSERT_NE (library, nullptr);
    gktest::TestProcessor deck ("Sample Player");

    // The scan keeps pace with the queries: every tenth change waits until two more have been
    // typed, so its changes fall among them however the threads are scheduled.
    std::atomic<int> typed { 0 };

    std::thread scan ([library, &typed]
    {
        for (int i = 0; i < 300; ++i)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;

            while (i % 10 == 0 && typed.load() < i / 5 && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();

            const juce::ScopedLock sl (library->libraryLock);
            auto samples = library->samplesTree;

            if (i % 5 == 4)
                samples.removeChild (0, nullptr);
            else
                samples.appendChild (entry ({ { "name", "S" + juce::String (i) }, { "pack", "Scan" }, { "id", i + 1 } }, "Sample"), nullptr);
        }
    });

    juce::Random random (5);
    auto panel = std::make_unique<SearchLayout> (&deck);
    panel->setSize (450, 600);

    for (int i = 0; i < 60; ++i)
    {
        panel->searchBox.setText ("S" + juce::String (random.nextInt (30)), juce::sendNotificationSync);
        ++typed;
        gktest::pumpFor (random.nextInt (3)); // only varies how typing and searches interleave

        if (i % 20 == 19)
        {
            panel = std::make_unique<SearchLayout> (&deck);   // the old one closes mid-pass
            panel->setSize (450, 600);
        }
    }

    scan.join();
    juce::StringArray expected;

    {
        const juce::ScopedLock sl (library->libraryLock);

        for (const auto& sample : library->samplesTree)
            if (sample.getProperty ("name").toString().contains ("S19"))
                expected.add (sample.getProperty ("name").toString());
    }

    panel->searchBox.setText ("S19", juce::sendNotificationSync);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! panel->isLocalPassPending(); }));
    EXPECT_FALSE (expected.isEmpty());
    EXPECT_EQ (namesIn (panel->results, "Scan"), expected);
    panel.reset();
    gktest::pumpQueuedMessages();
}
