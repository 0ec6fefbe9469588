/*
 * Checks the search panel on two levels. Plain tests call its static steps on hand-made trees:
 * finding local matches, merging them and web answers into a results tree, marking items as owned,
 * and the rules for texts and the "more" button. Fixture tests build whole panels, where a local
 * pass and a web request fill the same results tree independently, and then type, click and scroll
 * in them. Because the two arrive in no fixed order, these tests pump messages until a state is
 * reached, and pump for a short while where nothing may happen.
 */
#include "browser/PackItem.h"
#include "browser/PresetItem.h"
#include "browser/SearchLayout.h"

#include "content/libraryManager.h"
#include "core/globals.h"
#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ResultNodes.h"
#include "support/SearchPanelFixture.h"
#include "support/TempUserRoot.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using NodeProperties = std::initializer_list<std::pair<const char*, juce::var>>;
    juce::ValueTree entry (NodeProperties p, const char* type = "Preset")   { return gktest::makeNode (p, type); }

    using gktest::namesIn;
    using gktest::packNames;

    // Runs both halves of a local search in turn: findLocalMatches collects the matches, then
    // mergeLocalMatches writes them into a new results tree, so the returned tree holds this one
    // pass and nothing else. The indexes of entries to remove are handed out only when the caller
    // asks for them.
    juce::ValueTree runLocalPass (const juce::Array<juce::ValueTree>& entries, const juce::String& query,
                                  const juce::File& downloads, juce::Array<int>* removals = nullptr)
    {
        SearchLayout::LocalPassInput input { entries, query, downloads };
        SearchLayout::LocalMatches matches;
        // The empty last argument means there is no cancel check, so the pass has to run to its
        // end and return true.
        EXPECT_TRUE (SearchLayout::findLocalMatches (input, matches, {}));

        if (removals != nullptr)
            *removals = matches.removals;

        juce::ValueTree results ("Results");
        SearchLayout::mergeLocalMatches (results, matches, {});
        return results;
    }
} // namespace

//==============================================================================
TEST (SearchLayout, LocalPassGroupsMatchesByPack)
{
    TempUserRoot root;
    const auto downloads = root.getRoot().getChildFile ("Downloads");
    // The folder inside the downloads, "Funk Pack", disagrees on purpose with the entry's own
    // pack, "Bass". The preset is expected under the folder's name, and no "Bass" pack appears.
    const auto inDownloads = downloads.getChildFile ("API").getChildFile ("Funk Pack").getChildFile ("Slap.fx");
    const auto onDisk = root.getRoot().getChildFile ("Warm.fx");
    ASSERT_TRUE (inDownloads.getParentDirectory().createDirectory());
    ASSERT_TRUE (inDownloads.replaceWithText ("<x/>") && onDisk.replaceWithText ("<x/>"));

    const juce::Array<juce::ValueTree> entries {
        entry ({ { "name", "Warm" }, { "pack", "Keys" }, { "path", onDisk.getFullPathName() } }),
        entry ({ { "name", "Warm" }, { "pack", "Keys" }, { "id", 4 } }),                         // same name: "All" only
        entry ({ { "name", "Loose" }, { "pack", "" }, { "id", 5 } }),                            // empty pack: "User"
        entry ({ { "name", "Slap" }, { "pack", "Bass" }, { "path", inDownloads.getFullPathName() } }),
        entry ({ { "name", "Gone" }, { "pack", "Keys" }, { "path", "/nowhere/Gone.fx" } }),      // no id, no file: removed
        entry ({ { "name", "Packless" } }),                                                      // never listed
        entry ({ { "name", "Other" }, { "pack", "Keys" }, { "comment", "warm" } }),
    };

    // Receives indexes into entries. "Gone" (4) and "Other" (6) have neither an id nor an existing
    // file; "Packless" (5) has neither as well, but is passed over without being reported.
    juce::Array<int> removals;
    const auto all = runLocalPass (entries, {}, downloads, &removals);
    // After "All", packs stand in the order in which the entries first need them: entry 0 brings
    // "Keys", entry 2 "User" and entry 3 "Funk Pack".
    EXPECT_EQ (packNames (all), juce::StringArray ({ "All", "Keys", "User", "Funk Pack" }));
    // "All" keeps the order of the source and repeated names. Entries reported for removal are
    // still listed by this pass.
    EXPECT_EQ (namesIn (all, "All"), juce::StringArray ({ "Warm", "Warm", "Loose", "Slap", "Gone", "Other" }));
    EXPECT_EQ (namesIn (all, "Keys"), juce::StringArray ({ "Warm" }));   // "Gone" and "Other" lack an id like the first
    EXPECT_EQ (namesIn (all, "User"), juce::StringArray ({ "Loose" }));
    EXPECT_EQ (namesIn (all, "Funk Pack"), juce::StringArray ({ "Slap" }));
    EXPECT_EQ (removals, juce::Array<int> ({ 4, 6 }));
    // "All" is no pack of the store, so it carries -1, the id under which the rule for "more"
    // knows it too.
    EXPECT_EQ ((int) all.getChildWithName ("packs").getChild (0).getProperty ("id"), -1);

    // the query looks at name, pack, title and producer only, ignoring case
    const auto warm = runLocalPass (entries, "WARM", downloads);
    EXPECT_EQ (namesIn (warm, "All"), juce::StringArray ({ "Warm", "Warm" }));
    // "keys" occurs in no name here, so these four are found through their pack.
    EXPECT_EQ (namesIn (runLocalPass (entries, "keys", downloads), "All"), juce::StringArray ({ "Warm", "Warm", "Gone", "Other" }));

    // an empty source still gives "All"
    EXPECT_EQ (packNames (runLocalPass ({}, {}, downloads)), juce::StringArray ({ "All" }));

    // a cancelled pass gives up
    SearchLayout::LocalPassInput input { entries, {}, downloads };
    SearchLayout::LocalMatches matches;
    // The check says "cancelled" whenever it is asked, and the pass reports this by returning
    // false.
    EXPECT_FALSE (SearchLayout::findLocalMatches (input, matches, [] { return true; }));
}

TEST (SearchLayout, WebAnswersMergeWithoutDuplicateIds)
{
    juce::ValueTree answer ("response");
    // The items of an answer sit in a child list named "presets", not directly under the response.
    auto list = answer.getOrCreateChildWithName ("presets", nullptr);
    list.appendChild (entry ({ { "id", 1 }, { "name", "A" }, { "pack", "Dub" } }, "object"), nullptr);
    list.appendChild (entry ({ { "id", 2 }, { "name", "B" } }, "object"), nullptr);
    // Repeats id 1 under another name, to show that duplicates are recognised by id and not by
    // name.
    list.appendChild (entry ({ { "id", 1 }, { "name", "A again" }, { "pack", "Dub" } }, "object"), nullptr);

    // before the local pass made "All", items go to their own packs only
    juce::ValueTree early ("Results");
    // The callback must run once for each pack that is created: "Dub" is reported once although
    // two items name it, and the item without a pack creates "User".
    juce::StringArray newPacks;
    SearchLayout::mergeSearchAnswer (early, answer, [&] (juce::ValueTree p) { newPacks.add (p.getProperty ("name")); });
    EXPECT_EQ (newPacks, juce::StringArray ({ "Dub", "User" }));
    EXPECT_EQ (namesIn (early, "Dub"), juce::StringArray ({ "A" }));
    EXPECT_FALSE (early.getChildWithName ("packs").getChildWithProperty ("name", "All").isValid());

    // This tree already has "All" and a "Dub" pack with one local item, so web items have to join
    // existing packs.
    auto results = runLocalPass ({ entry ({ { "name", "Local" }, { "pack", "Dub" }, { "id", 9 } }) }, {}, {});
    SearchLayout::mergeSearchAnswer (results, answer, {});
    SearchLayout::mergeSearchAnswer (results, answer, {});   // the same answer again adds nothing
    // Local matches stay in front and web items follow in the order of the answer. "A again" is
    // missing because id 1 is already there.
    EXPECT_EQ (namesIn (results, "All"), juce::StringArray ({ "Local", "A", "B" }));
    EXPECT_EQ (namesIn (results, "Dub"), juce::StringArray ({ "Local", "A" }));

    // a purchase marks the item under "All" and under its pack
    juce::Array<juce::ValueTree> marked;
    // A tree node can have only one parent, so the item under "All" and the one under "Dub" are
    // separate nodes, and both must be found and marked.
    SearchLayout::markOwned (results, 1, [&] (juce::ValueTree n) { marked.add (n); });
    ASSERT_EQ (marked.size(), 2);

    for (const auto& n : marked)
        EXPECT_TRUE ((bool) n.getProperty ("owned"));

    // an answer without a list adds nothing
    juce::ValueTree empty ("response");
    empty.setProperty ("error_message", "x", nullptr);
    SearchLayout::mergeSearchAnswer (results, empty, {});
    // Still "Local", "A" and "B": an error answer leaves earlier results in place.
    EXPECT_EQ (namesIn (results, "All").size(), 3);
}

TEST (SearchLayout, SearchBoxLooksEmptyOnlyForThePlaceholderOrSpaces)
{
    // The whole text is compared with the placeholder. "research" contains it and "Search drums"
    // begins with it, yet both are real queries.
    EXPECT_TRUE (SearchBox::looksEmpty ("search", "search"));
    EXPECT_TRUE (SearchBox::looksEmpty ("", "search"));
    EXPECT_TRUE (SearchBox::looksEmpty ("   ", "search"));
    EXPECT_FALSE (SearchBox::looksEmpty ("research", "search"));
    EXPECT_FALSE (SearchBox::looksEmpty ("Search drums", "search"));
}

TEST (SearchLayout, MoreRuleAndPackTexts)
{
    // The state shared by the checks below: "All" (-1) is being viewed, at page 1 of 3, without a
    // query text. Each step changes one thing, so the order of the checks matters.
    SearchParameters q;
    q.packId = -1;
    q.page = 1;
    q.pageCount = 3;

    EXPECT_TRUE (SearchCols::isMoreVisible (7, q, true));      // another pack: view it
    EXPECT_FALSE (SearchCols::isMoreVisible (-1, q, true));    // "All", no query text
    q.search = "kick";
    EXPECT_TRUE (SearchCols::isMoreVisible (-1, q, true));
    q.page = 3;
    EXPECT_FALSE (SearchCols::isMoreVisible (-1, q, true));    // no further page
    q.search.clear();
    q.page = 1;
    // Page and text are back to what they were in the second check, which gave false; only the
    // last argument differs.
    EXPECT_TRUE (SearchCols::isMoreVisible (-1, q, false));    // the pack viewed, all rows in view

    using PackItem = SearchCols::PackColumn::PackItem;
    // preset_count says 0 while three items are added below. The text "3 presets" shows that the
    // items present are counted.
    auto pack = entry ({ { "name", "Dub" }, { "price", 25 }, { "preset_count", 0 } }, "pack");
    auto items = pack.getOrCreateChildWithName ("presets", nullptr);

    for (int i = 0; i < 3; ++i)
        items.appendChild (juce::ValueTree ("object"), nullptr);

    EXPECT_EQ (PackItem::getCountText (pack), "3 presets");
    EXPECT_EQ (PackItem::getPriceText (pack), "$25");
    // Only a price of exactly 0 reads "FREE"; a negative one is printed as it is, with the sign
    // after the dollar.
    EXPECT_EQ (PackItem::getPriceText (entry ({ { "price", 0 } }, "pack")), "FREE");
    EXPECT_EQ (PackItem::getPriceText (entry ({ { "price", -3 } }, "pack")), "$-3");
    EXPECT_TRUE (PackItem::isBarePack (entry ({ { "name", "All" } }, "pack")));
    // Nothing is written at these paths, so the answer comes from the extension alone, whatever
    // its case.
    EXPECT_TRUE (PackItem::isDroppableImage (juce::File ("/a/b.PNG")));
    EXPECT_TRUE (PackItem::isDroppableImage (juce::File ("/a/b.jpg")));
    EXPECT_FALSE (PackItem::isDroppableImage (juce::File ("/a/b.gif")));
}

//==============================================================================
namespace
{
    using SearchPanel = gktest::SearchPanelFixture;
} // namespace

TEST_F (SearchPanel, PresetSearchFillsBothColumnsWithItsOwnAnswers)
{
    // Added before the panel exists, so its first local pass already finds it.
    processor.getPresetsTree().appendChild (entry ({ { "name", "Local Warm" }, { "pack", "Keys" }, { "id", 3 } }), nullptr);

    SearchLayout panel (&processor);
    panel.setSize (450, 600);
    // The processor's name makes the difference: a panel for "Sample Player" searches audio, not
    // presets.
    gktest::TestProcessor deck ("Sample Player");
    SearchLayout deckPanel (&deck);
    deckPanel.setSize (450, 600);

    // One local preset and two from the service. The rows are awaited separately, as they are
    // widgets made from this tree.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return namesIn (panel.results, "All").size() == 3; }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return hasRows (panel, 3); }));
    // "All" comes first; the others in the order the two halves of the search met them
    auto packs = packNames (panel.results);
    // Stops here on a wrong count, before the first name is read and removed.
    ASSERT_EQ (packs.size(), 4);
    EXPECT_EQ (packs[0], "All");
    packs.remove (0);
    packs.sort (false);
    EXPECT_EQ (packs, juce::StringArray ({ "Dub", "Keys", "User" }));
    EXPECT_EQ (panel.columns.packColumn.items.size(), 4);
    EXPECT_EQ (panel.getQuery().params.pageCount, 2);

    // the deck's audio search never mixes with the product's presets
    ASSERT_TRUE (gktest::pumpUntil ([&] { return deckPanel.results.getChildWithName ("packs").getChildWithProperty ("name", "Loops").isValid(); }));
    EXPECT_FALSE (deckPanel.results.getChildWithName ("packs").getChildWithProperty ("name", "Dub").isValid());
    EXPECT_FALSE (panel.results.getChildWithName ("packs").getChildWithProperty ("name", "Loops").isValid());
    EXPECT_EQ (deckPanel.kindButton.getButtonText(), "Audio");
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").front().value ("product_name"), "Groove Test");

    // "more" on "All" with a query fetches page 2 once
    panel.searchBox.setText ("web", juce::sendNotificationSync);
    // The local preset does not contain "web", so the rows drop from three to two once the new
    // query has been applied.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/presets/get_presets/").size() == 2 && hasRows (panel, 2); }));
    // The first page has to be finished and its page count known, otherwise the click on "more"
    // below would not find a further page to ask for.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! panel.libraryClient->isWorkerRunning() && panel.getQuery().params.pageCount == 2; }));
    // Prepared only now, so that page 1 of the "web" query was still served by the earlier answer.
    service.answer ("/presets/get_presets/", R"({"presets":[{"id":13,"name":"Web Three","pack":"Dub"}],"pagination":{"page":2,"pages":2}})");
    panel.columns.moreClicked();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/presets/get_presets/").size() == 3; }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return namesIn (panel.results, "Dub").contains ("Web Three"); }));
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").back().value ("page"), "2");
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").back().value ("search"), "web");
    EXPECT_EQ (panel.getQuery().params.page, 2);
    panel.columns.moreClicked();      // page 2 of 2: nothing further
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    // Still three: the first search, the "web" query and its page 2.
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").size(), 3u);
}

TEST_F (SearchPanel, ClearingTheBoxStartsOneSearch)
{
    SearchLayout panel (&processor);
    panel.setSize (450, 600);
    // A new panel searches by itself. Waiting for that request keeps the counts below predictable.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/presets/get_presets/").size() == 1; }));

    panel.searchBox.setText ("Warm", juce::sendNotificationSync);
    // The text is set with a synchronous notification, so the query has changed before setText
    // returns and no pumping is needed.
    EXPECT_EQ (panel.getQuery().params.search, "Warm");

    // a click on the "X" clears the query and searches once
    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 220.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, &panel.searchBox, &panel.searchBox, juce::Time(), { 220.0f, 5.0f }, juce::Time(), 1, false);
    panel.searchBox.mouseDown (e);
    // The box shows its placeholder as real text, while the query behind it is empty.
    EXPECT_EQ (panel.searchBox.getText(), "search");
    EXPECT_TRUE (panel.getQuery().params.search.isEmpty());
    // One request for the new panel, one for "Warm" and one for the cleared box. The pause that
    // follows would let a fourth show up.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/presets/get_presets/").size() == 3; }));
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").size(), 3u);

    // typing the placeholder in any case is an empty query, already searched
    panel.searchBox.setText ("SEARCH", juce::sendNotificationSync);
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").size(), 3u);
}

TEST_F (SearchPanel, LayoutsByBounds)
{
    SearchLayout panel (&processor);

    // 800 is more than twice 300, so the table is shown. Its bounds leave 4 px at the top, right
    // and bottom: 206 + 590 = 796 and 4 + 292 = 296.
    panel.setSize (800, 300);   // wide
    EXPECT_TRUE (panel.table.isVisible());
    EXPECT_EQ (panel.table.getBounds(), juce::Rectangle<int> (206, 4, 590, 292));

    panel.setSize (600, 300);   // exactly twice as wide: narrow
    EXPECT_FALSE (panel.table.isVisible());
    // Half the width and centred: 300 of 600, starting at 150. The columns begin at 24 and take
    // the remaining 276 px.
    EXPECT_EQ (panel.searchBox.getBounds(), juce::Rectangle<int> (150, 0, 300, 20));
    EXPECT_EQ (panel.columns.getBounds(), juce::Rectangle<int> (0, 24, 600, 276));
}

TEST_F (SearchPanel, QueryTypedDuringAPassSearchesAfreshTree)
{
    auto presets = processor.getPresetsTree();

    for (int i = 0; i < 3000; ++i)
        presets.appendChild (entry ({ { "name", "Preset " + juce::String (i) }, { "pack", "Big" }, { "id", i + 100 } }), nullptr);

    SearchLayout panel (&processor);
    panel.setSize (450, 600);
    // Typed with no pumping since the panel was made, so the pass over 3000 presets for the empty
    // query is overtaken by this one.
    panel.searchBox.setText ("Preset 2999", juce::sendNotificationSync);

    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! panel.isLocalPassPending(); }));
    // Rows left from the overtaken pass would appear here as well, since every local preset is in
    // "Big".
    EXPECT_EQ (namesIn (panel.results, "Big"), juce::StringArray ({ "Preset 2999" }));
}

// A row's status icon downloads what is not on disk and buys (once confirmed) what is only a
// preview; a double click on a preset row loads it through the processor.
TEST_F (SearchPanel, RowClicksDownloadBuyAndLoad)
{
    shared->userTree.setProperty ("id", 12, nullptr);
    const auto clipURL = service.getBaseURL() + "media/Loop_p.wav";
    service.answer ("/presets/get_presets/", R"({"presets":[{"id":21,"title":"Loop","name":"Loop","pack":"Dub","price":1.5,"download_link":")"
                                                 + clipURL.toStdString() + R"("}]})");
    service.answer ("/media/Loop_p.wav", gktest::LocalWebService::Reply (200, "RIFF....WAVE", "audio/wav"));
    service.answer ("/clips/purchase", R"({"balance":3,"clip_id":21})");
    juce::StringArray asked;
    // Agrees at once and notes what was asked. The hook is static and refers to a local variable,
    // so it is taken out again at the end of the test.
    API_Adaptor::setPurchaseConfirmation ([&] (const juce::String& item, std::function<void (bool)> answer) { asked.add (item); answer (true); });

    processor.getPresetsTree().appendChild (entry ({ { "name", "Local Warm" }, { "pack", "Keys" }, { "id", 3 } }), nullptr);
    SearchLayout panel (&processor);
    panel.setSize (450, 600);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return hasRows (panel, 2); }));

    auto& rows = panel.columns.presetColumn.items;
    // Looks rows up by name because their order depends on whether local or web results came
    // first.
    const auto rowOf = [&] (const char* name)
    {
        for (auto* r : rows)
            if (r->node.getProperty ("name") == name)
                return r;

        return rows.getFirst();
    };
    auto* clipRow = rowOf ("Loop");
    const auto file = getLocalFileForDownload (juce::URL (clipURL));
    ASSERT_NE (file, juce::File());

    // 20 px from the right edge is still outside the icon, while the clicks at 5 px below hit it.
    panel.columns.mouseDown (gktest::mouseAt (*clipRow, { (float) clipRow->getWidth() - 20.0f, 5.0f }));   // selects only
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_TRUE (service.getRequests ("/media/Loop_p.wav").empty());
    EXPECT_EQ (panel.columns.presetColumn.selectedItem, clipRow->node);

    panel.columns.mouseDown (gktest::mouseAt (*clipRow, { (float) clipRow->getWidth() - 5.0f, 5.0f }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return file.existsAsFile(); }));

    // The same click as before now has another effect: the file is on disk, so the icon buys
    // instead of downloading.
    panel.columns.mouseDown (gktest::mouseAt (*clipRow, { (float) clipRow->getWidth() - 5.0f, 5.0f }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return (bool) clipRow->node.getProperty ("owned", false); }));
    // A price with cents is written with two decimals, 1.5 as "$1.50", and the single entry shows
    // that the question came once.
    EXPECT_EQ (asked, juce::StringArray ({ "Loop ($1.50)" }));
    EXPECT_FALSE (file.existsAsFile());   // the preview gives way to the full clip

    // the double click loads the local preset; missing on disk, it is asked from the store
    panel.columns.mouseDoubleClick (gktest::mouseAt (*rowOf ("Local Warm"), { 40.0f, 5.0f }, { 40.0f, 5.0f }, {}, 2));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/presets/download_preset/").empty(); }));
    EXPECT_EQ (service.getRequests ("/presets/download_preset/").front().value ("preset_name"), "Local Warm");

    // The store has no such preset: the download ends without a file, which lets the name be
    // asked for again (the last name asked is the process's, not this processor's).
    auto& client = processor.apiAdaptor;
    // The request having arrived is not enough: queue, worker and downloads must be idle before
    // the test leaves.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return client.getNumQueuedRequests() == 0 && ! client.isWorkerRunning()
                                                 && client.getNumActiveDownloads() == 0; }));
    EXPECT_TRUE (gktest::pumpQueuedMessages());
    API_Adaptor::setPurchaseConfirmation ({});
}

// Scrolling the rows to their end asks for the next page of the panel's own query once, and
// nothing while a request runs or when there is no further page.
TEST_F (SearchPanel, ScrollingToTheEndFetchesTheNextPageOnce)
{
    auto presets = processor.getPresetsTree();

    for (int i = 0; i < 40; ++i)
        presets.appendChild (entry ({ { "name", "Row " + juce::String (i) }, { "pack", "Keys" }, { "id", i + 100 } }), nullptr);

    SearchLayout panel (&processor);
    panel.setSize (300, 300);
    // 40 local rows and two from the service. The worker must be idle too, because scrolling asks
    // for nothing while a request runs.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return hasRows (panel, 42) && panel.getQuery().params.pageCount == 2
                                                 && ! panel.libraryClient->isWorkerRunning(); }));
    // Lays the panel out again now that the 42 rows are there, before the scroll bar is looked at.
    panel.resized();

    auto& bar = panel.columns.presetViewport.getVerticalScrollBar();
    ASSERT_TRUE (bar.isVisible());
    // Later checks count from here, so they do not depend on how many requests the first search
    // took.
    const auto before = service.getRequests ("/presets/get_presets/").size();

    // An empty page adds no rows, so the end of the list stays where it is for the second scroll.
    service.answer ("/presets/get_presets/", R"({"presets":[],"pagination":{"page":2,"pages":2}})");
    // The full height lies beyond the last possible position; the viewport limits it, which lands
    // exactly at the end.
    panel.columns.presetViewport.setViewPosition (0, panel.columns.presetColumn.getHeight());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/presets/get_presets/").size() == before + 1; }));
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").back().value ("page"), "2");
    // With page 2 recorded and the worker idle, the silence that follows can only come from there
    // being no page 3.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.getQuery().params.page == 2 && ! panel.libraryClient->isWorkerRunning(); }));

    // Going back to the top first makes the next call a real move to the end.
    panel.columns.presetViewport.setViewPosition (0, 0);
    panel.columns.presetViewport.setViewPosition (0, panel.columns.presetColumn.getHeight());
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    EXPECT_EQ (service.getRequests ("/presets/get_presets/").size(), before + 1);
}

// A clip fetched from one deck's panel is handed to that deck alone, though another deck's
// panel shows the same results from the same shared client.
TEST_F (SearchPanel, ADownloadIsHandedOnlyToTheProcessorWhosePanelAskedForIt)
{
    // Records what is handed over when a download finishes, so the test can tell which deck
    // received it.
    struct Deck : gktest::TestProcessor
    {
        Deck() : TestProcessor ("Sample Player") {}
        void API_DownloadFinished (API_Adaptor::Response answer) override { received.add (answer.body); }
        juce::StringArray received;
    };

    const auto link = service.getBaseURL() + "media/Clip.wav";
    service.answer ("/audioclip/search_audio/", R"({"clips":[{"id":31,"title":"Clip","pack":"Loops","download_link":")"
                                                    + link.toStdString() + R"("}]})");
    service.answer ("/media/Clip.wav", gktest::LocalWebService::Reply (200, "RIFF....WAVE", "audio/wav"));

    // The decks are declared before the panels that point to them, and so outlive them.
    Deck asking, other;
    SearchLayout askingPanel (&asking), otherPanel (&other);
    askingPanel.setSize (450, 600);
    otherPanel.setSize (450, 600);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return hasRows (askingPanel, 1) && hasRows (otherPanel, 1); }));

    auto* row = askingPanel.columns.presetColumn.items.getFirst();
    askingPanel.columns.mouseDoubleClick (gktest::mouseAt (*row, { 40.0f, 5.0f }, { 40.0f, 5.0f }, {}, 2));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return asking.received.size() == 1; }));

    const auto file = getLocalFileForDownload (juce::URL (link));
    // What is handed over is the full path of the downloaded file, not its content.
    EXPECT_EQ (asking.received[0], file.getFullPathName());
    EXPECT_TRUE (file.existsAsFile());
    // Gives a stray delivery to the other deck time to arrive before its list is checked.
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    EXPECT_TRUE (other.received.isEmpty());
    // One request in total: the other panel, showing the same clip, did not fetch it as well.
    EXPECT_EQ (service.getRequests ("/media/Clip.wav").size(), 1u);
}
