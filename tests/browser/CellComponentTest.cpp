/*
 * Checks a table cell's static rules and its actions. The first tests pass hand-made nodes
 * straight to the functions that give a cell's text, say whether it can be bought and find its
 * audio address. The CellActions tests build a table and a cell over a small tree, log in an
 * administrator, and drive menus, clicks and the buy button against a local web service that
 * records requests and gives prepared answers. Requests run asynchronously, so a test pumps
 * messages until an effect shows, or for a set time to see that none does.
 */
#include "browser/CellComponent.h"
#include "browser/ValueTreeTable.h"

#include "core/MySharedData.h"
#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/ResultNodes.h"
#include "support/MouseEvents.h"
#include "support/NoticeRecorder.h"
#include "support/TempUserRoot.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

namespace
{
    using NodeProperties = std::initializer_list<std::pair<const char*, juce::var>>;
    // The default type counts as a local row; web answers are made with the type "object". The
    // path checks below depend on the difference.
    juce::ValueTree node (NodeProperties p, const char* type = "Preset")    { return gktest::makeNode (p, type); }
} // namespace

//==============================================================================
TEST (CellComponent, CellTextsByColumn)
{
    // A column can also be answered by a child node of that name: its first property is shown, so
    // genre gives "Kick" and not "Snare", and a child without properties gives a dash.
    auto withChild = node ({});
    withChild.appendChild (node ({ { "first", "kick" }, { "second", "snare" } }, "genre"), nullptr);
    withChild.appendChild (juce::ValueTree ("mood"), nullptr);

    // Price: 0 and an owned row both read "Owned", whole dollars have no decimals and 1.5 is
    // padded to $1.50. Length: 3723 s is 1 h, 2 min and 3 s, so 1:02:03; the shorter lengths show
    // no hours, and hours do not wrap at a day, as 93600 s gives 26:00:00.
    const struct
    {
        juce::ValueTree row;
        const char* column;
        // Where several properties could answer, one wins: user_name over producer, pack_name over
        // pack. The first letter is raised, and bpm is cut, not rounded, so 127.6 gives 127. A
        // name that is present but empty stays empty.
        const char* text;
    } rows[] {
        { node ({ { "price", 0 } }), "price", "Owned" },
        { node ({ { "price", 2 } }), "Price", "$2" },
        { node ({ { "price", 1.5 } }), "price", "$1.50" },
        { node ({ { "price", 0.5 } }), "price", "$0.50" },
        { node ({ { "price", 1.99 }, { "owned", true } }), "price", "Owned" },
        { node ({}), "price", "-" },                                    // unknown, not owned
        { node ({ { "length", 45 } }), "length", "00:45" },
        { node ({ { "length", 187 } }), "length", "03:07" },
        { node ({ { "length", 3723 } }), "length", "1:02:03" },
        { node ({ { "length", 93600 } }), "length", "26:00:00" },
        { node ({}), "length", "00:00" },
        { node ({ { "user_name", "ana" }, { "producer", "bo" } }), "user", "Ana" },
        { node ({ { "artist", "cy" } }), "user", "Cy" },
        { node ({ { "pack", "p" }, { "pack_name", "Deep House" } }), "pack", "Deep House" },
        { node ({ { "group_name", "drums" } }), "group", "Drums" },
        { node ({ { "bpm", 127.6 } }), "bpm", "127" },
        { node ({ { "title", "loop one" } }), "name", "Loop one" },
        { node ({ { "preset_name", "warm" } }), "preset", "Warm" },
        { node ({ { "name", "bassline" } }), "name", "Bassline" },
        { node ({ { "name", "" } }), "name", "" },
        { withChild, "genre", "Kick" },
        { withChild, "mood", "-" },
    };

    for (const auto& r : rows)
        EXPECT_EQ (CellComponent::getCellText (r.row, r.column), r.text) << r.column << " " << r.row.toXmlString();
}

TEST (CellComponent, BuyButtonOnlyForAKnownPriceNotOwned)
{
    EXPECT_TRUE (CellComponent::isBuyable (node ({ { "price", 0.5 } })));
    // A price may also be text, as long as it is a number; the "-" below is not one and counts as
    // unknown.
    EXPECT_TRUE (CellComponent::isBuyable (node ({ { "price", "1.99" } })));
    EXPECT_FALSE (CellComponent::isBuyable (node ({ { "price", 0 } })));
    EXPECT_FALSE (CellComponent::isBuyable (node ({})));
    EXPECT_FALSE (CellComponent::isBuyable (node ({ { "price", "-" } })));
    EXPECT_FALSE (CellComponent::isBuyable (node ({ { "price", 3 }, { "owned", true } })));
}

TEST (CellComponent, AssetAddressTrustsOnlyLocalPaths)
{
    API_Adaptor::setBaseURL ("http://127.0.0.1:9/");

    // The order the rows pin down: a usable download link, then the preview link, then an address
    // built from a non-zero id, and last a path, for a local row only. The row with both a path
    // and id 7 gives the id's address.
    const struct
    {
        juce::ValueTree row;
        const char* address;
    } rows[] {
        { node ({ { "download_link", "http://127.0.0.1:9/a.wav" }, { "preview_link", "http://127.0.0.1:9/a_p.mp3" } }), "http://127.0.0.1:9/a.wav" },
        { node ({ { "download_link", "not a link" }, { "preview_link", "http://127.0.0.1:9/a_p.mp3" } }), "http://127.0.0.1:9/a_p.mp3" },
        { node ({ { "path", "/samples/kick.wav" } }), "/samples/kick.wav" },
        { node ({ { "path", "/etc/passwd" } }, "object"), "" },         // a web answer's path
        { node ({ { "id", 42 } }), "http://127.0.0.1:9/audioclip/download/42" },
        { node ({ { "path", "/samples/kick.wav" }, { "id", 7 } }), "http://127.0.0.1:9/audioclip/download/7" },
        { node ({ { "id", 0 } }), "" },
    };

    for (const auto& r : rows)
        EXPECT_EQ (CellComponent::getNodeAssetURL (r.row), r.address) << r.row.toXmlString();

    // The base address is static, so it would otherwise stay set for the tests that follow.
    API_Adaptor::setBaseURL ({});
}

//==============================================================================
namespace
{
    class CellActions : public ::testing::Test
    {
    protected:
        // Members are built in this order and destroyed in reverse, so the temporary root outlives
        // the service and this fixture's hold on the shared data.
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        gktest::LocalWebService service;

        void SetUp() override
        {
            service.useAsService();
            MySharedData::setAdministrators ({ "admin@example.com" });
            // The shared tree's e-mail must be on the list set above, or the right click in
            // AdministratorsRightClickAsksForTheServedPacks would ask for no packs.
            shared->userTree.setProperty ("email", "admin@example.com", nullptr);
        }

        void TearDown() override
        {
            MySharedData::setAdministrators ({});
        }
    };
} // namespace

TEST_F (CellActions, AdminMenuMapsPackIdsOfAnySize)
{
    juce::ValueTree packList ("list");
    auto packs = packList.getOrCreateChildWithName ("packs", nullptr);
    packs.appendChild (node ({ { "id", 5 }, { "name", "Dub" } }, "object"), nullptr);
    packs.appendChild (node ({ { "id", 1500 }, { "name", "Techno" } }, "object"), nullptr);

    juce::ValueTree rows ("rows");
    rows.appendChild (node ({ { "id", 77 }, { "name", "Warm" }, { "pack", "Techno" } }, "object"), nullptr);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name" });
    CellComponent cell (&table, rows.getChild (0), "name");

    // makeAdminMenu fills this list beside the menu. An item's number gives a position in it, not
    // a pack id: firstPackItemId + 1 means index 1, so pack 1500 is sent however large its id.
    juce::Array<int> packIds;
    const auto menu = CellComponent::makeAdminMenu (cell.getNode(), packList, packIds);
    EXPECT_EQ (packIds, juce::Array<int> ({ 5, 1500 }));

    // the pack with the big id is offered and added by its own id
    CellComponent::adminMenuCallback (CellComponent::firstPackItemId + 1, &cell, packIds);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/presets/add_preset_to_pack/").empty(); }));
    const auto added = service.getRequests ("/presets/add_preset_to_pack/").front();
    EXPECT_EQ (added.value ("preset_id"), "77");
    EXPECT_EQ (added.value ("pack_id"), "1500");

    // a menu whose cell has gone does nothing
    auto* gone = new CellComponent (&table, rows.getChild (0), "name");
    // A SafePointer goes null when its component is deleted, so the callback gets no cell, as when
    // a cell vanishes under an open menu.
    juce::Component::SafePointer<CellComponent> pointer (gone);
    delete gone;
    CellComponent::adminMenuCallback (CellComponent::deleteItemId, pointer, packIds);
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_TRUE (service.getRequests ("/presets/delete/").empty());
}

// The administrator's menu: the store's packs with the row's own pack ticked, "Delete", then the
// row's properties, which only show it and send nothing when chosen.
TEST_F (CellActions, AdminMenuListsThePacksDeleteAndTheRowsProperties)
{
    juce::ValueTree packList ("list");
    auto packs = packList.getOrCreateChildWithName ("packs", nullptr);
    packs.appendChild (node ({ { "id", 5 }, { "name", "Dub" } }, "object"), nullptr);
    packs.appendChild (node ({ { "id", 6 }, { "name", "Techno" } }, "object"), nullptr);

    juce::ValueTree rows ("rows");
    rows.appendChild (node ({ { "id", 77 }, { "name", "Warm" }, { "pack", "Techno" } }, "object"), nullptr);
    ValueTreeTable table (rows);
    CellComponent cell (&table, rows.getChild (0), "name");

    juce::Array<int> packIds;
    const auto menu = CellComponent::makeAdminMenu (cell.getNode(), packList, packIds);

    juce::StringArray lines, packLines;
    juce::Array<int> propertyIds;

    // The top level and the packs submenu are gathered apart. A tick is written as " *"; Techno
    // has it because the row's pack property holds that name.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.add ("--");
        else
            lines.add (item.text);

        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                packLines.add (sub.getItem().text + (sub.getItem().isTicked ? " *" : ""));

        if (item.itemID >= CellComponent::firstPropertyItemId)
            propertyIds.add (item.itemID);
    }

    EXPECT_EQ (lines, juce::StringArray ({ "Packs", "Delete", "--", "id: 77", "name: Warm", "pack: Techno" }));
    EXPECT_EQ (packLines, juce::StringArray ({ "Dub", "Techno *" }));

    for (const auto id : propertyIds)
        CellComponent::adminMenuCallback (id, &cell, packIds);

    ASSERT_TRUE (gktest::pumpForAbsence (100));
    EXPECT_TRUE (service.getRequests().empty());
    EXPECT_TRUE (cell.getNode().isValid());
}

TEST_F (CellActions, FailedDeleteIsShownAndKeepsTheRow)
{
    gktest::NoticeRecorder notices;
    juce::ValueTree rows ("rows");
    rows.appendChild (node ({ { "id", 77 }, { "name", "Warm" } }, "object"), nullptr);
    ValueTreeTable table (rows);
    CellComponent cell (&table, rows.getChild (0), "name");

    service.answer ("/presets/delete/", R"({"error_message":"Not allowed"})");
    // Deleting needs no pack list, so an empty one will do. The row may go only once the service
    // has agreed: the error leaves it valid, the later success makes the cell's node invalid.
    CellComponent::adminMenuCallback (CellComponent::deleteItemId, &cell, {});
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains ("Not allowed"); }));
    EXPECT_TRUE (cell.getNode().isValid());
    EXPECT_EQ (service.getRequests ("/presets/delete/").front().names(), juce::StringArray ({ "id", "preset_name", "email" }));

    service.answer ("/presets/delete/", R"({"success":1})");
    CellComponent::adminMenuCallback (CellComponent::deleteItemId, &cell, {});
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! cell.getNode().isValid(); }));
}

TEST_F (CellActions, BuyButtonMarksOwnedOnlyAfterAConfirmedPurchase)
{
    shared->userTree.setProperty ("id", 12, nullptr);
    juce::StringArray asked;
    bool agree = false;
    // Both locals are captured by reference: agree is read at each click, so changing it later
    // changes the answer. The callback is static state and has to be replaced before the locals go
    // out of scope at the end.
    API_Adaptor::setPurchaseConfirmation ([&] (const juce::String& item, std::function<void (bool)> answer)
    {
        asked.add (item);
        answer (agree);
    });

    juce::ValueTree rows ("rows");
    rows.setProperty ("searchtype", "clips", nullptr);
    rows.appendChild (node ({ { "id", 9 }, { "title", "Loop" }, { "price", 0.5 } }, "object"), nullptr);
    ValueTreeTable table (rows);
    CellComponent cell (&table, rows.getChild (0), "price");
    auto row = rows.getChild (0);

    // refused: nothing is sent or marked
    cell.getBuyButton().triggerClick();
    // triggerClick only posts the click; without pumping, the checks would run before it.
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_EQ (asked, juce::StringArray ({ "Loop ($0.50)" }));
    EXPECT_TRUE (service.getRequests ("/clips/purchase").empty());

    // a failed purchase marks nothing and tells the store nothing
    agree = true;
    service.answer ("/clips/purchase", R"({"error_message":"Insufficient funds"})");
    cell.getBuyButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/clips/purchase").empty(); }));
    // The request has been seen, but its answer may still be on the way; the extra wait lets a
    // wrong mark or message show itself.
    ASSERT_TRUE (gktest::pumpForAbsence (200));
    EXPECT_FALSE (row.hasProperty ("owned"));
    EXPECT_TRUE (service.getRequests ("/presets/CW_asset_purchased/").empty());

    service.answer ("/clips/purchase", R"({"balance":4.5,"clip_id":9})");
    cell.getBuyButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return row.hasProperty ("owned"); }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/presets/CW_asset_purchased/").empty(); }));
    API_Adaptor::setPurchaseConfirmation ({});
}

TEST_F (CellActions, AdministratorsRightClickAsksForTheServedPacks)
{
    service.answer ("/presets/list_packs/", R"({"packs":[{"id":5,"name":"Dub"}]})");
    juce::ValueTree rows ("rows");
    rows.appendChild (node ({ { "id", 77 }, { "name", "Warm" } }, "object"), nullptr);
    ValueTreeTable table (rows);
    // Held by pointer so that it can be deleted while the pack list is still awaited.
    auto cell = std::make_unique<CellComponent> (&table, rows.getChild (0), "name");
    cell->setSize (120, 20);

    cell->mouseDown (gktest::mouseAt (*cell, { 60.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/presets/list_packs/").empty(); }));
    EXPECT_EQ (service.getRequests ("/presets/list_packs/").front().value ("product"), MySharedData::getCurrentProductName());
    EXPECT_EQ (table.focusedItem.getChild (0).getProperty ("name").toString(), "Warm");

    // the cell may go before the list comes: the menu then never opens
    cell.reset();
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    juce::PopupMenu::dismissAllActiveMenus();

    // a user not on the administrator list gets no menu
    shared->userTree.setProperty ("email", "someone@example.com", nullptr);
    // The administrator's request is still recorded and would make the last check fail.
    service.clearRequests();
    CellComponent other (&table, rows.getChild (0), "name");
    other.mouseDown (gktest::mouseAt (other, { 60.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    EXPECT_TRUE (service.getRequests ("/presets/list_packs/").empty());
}
