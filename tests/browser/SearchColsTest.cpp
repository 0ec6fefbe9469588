/*
 * Checks the pack widgets, preset rows and table cells of the search columns without a whole
 * search panel around them. Widgets are built from hand-made trees and then painted into an image
 * whose pixels are read, or clicked, dragged and given dropped files. The fixture sets up a local
 * web service, so a test can prepare the answer to a path and afterwards read what was sent there.
 * Clicks and requests finish later on the message loop, so their effects are awaited with
 * pumpUntil. Login data, administrators and the purchase confirmation are shared state, which
 * TearDown resets.
 */
#include "browser/CellComponent.h"
#include "browser/PackItem.h"
#include "browser/PresetItem.h"
#include "browser/ValueTreeTable.h"

#include "core/globals.h"
#include "support/EditorSnapshot.h"
#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/PeerMouse.h"
#include "support/ResultNodes.h"
#include "support/TempUserRoot.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using NodeProperties = std::initializer_list<std::pair<const char*, juce::var>>;
    juce::ValueTree node (NodeProperties p, const char* type = "object")   { return gktest::makeNode (p, type); }

    using PackItem = SearchCols::PackColumn::PackItem;
    using PresetItem = SearchCols::PresetColumn::PresetItem;

    /** The component as it paints over black. */
    juce::Image paintOverBlack (juce::Component& c)
    {
        // An RGB image has no alpha channel, so what a widget paints translucently is read back
        // already mixed with the black below it.
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        c.paintEntireComponent (g, false);
        return image;
    }

    /** The colour drawn at half opacity over background in area, from its most changed pixel;
        transparent when nothing was drawn there. */
    juce::Colour halfOpaqueColourIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        // Starting from zero change means a uniform area leaves found transparent.
        int best = 0;
        juce::Colour found = juce::Colours::transparentBlack;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                const int dr = p.getRed() - background.getRed(), dg = p.getGreen() - background.getGreen(),
                          db = p.getBlue() - background.getBlue();
                const int change = std::abs (dr) + std::abs (dg) + std::abs (db);

                if (change > best)
                {
                    best = change;
                    // At half opacity a pixel lies midway between background and colour, so twice
                    // the difference, added to the background, gives the colour back: background
                    // 10 and pixel 130 give 10 + 240 = 250. Rounding can overshoot (0 and 128 give
                    // 256), hence the limit.
                    const auto channel = [] (int bg, int d) { return (juce::uint8) juce::jlimit (0, 255, bg + 2 * d); };
                    found = juce::Colour (channel (background.getRed(), dr), channel (background.getGreen(), dg),
                                          channel (background.getBlue(), db));
                }
            }

        // The change is summed over three channels; a total of 30 or less counts as noise and not
        // as a drawn icon.
        return best > 30 ? found : juce::Colours::transparentBlack;
    }

    // Straight-line distance in RGB: 0 for equal colours, about 441 between black and white.
    float distance (juce::Colour a, juce::Colour b)
    {
        const auto d = [] (int x, int y) { return (float) ((x - y) * (x - y)); };
        return std::sqrt (d (a.getRed(), b.getRed()) + d (a.getGreen(), b.getGreen()) + d (a.getBlue(), b.getBlue()));
    }

    class SearchColumns : public ::testing::Test
    {
    protected:
        // Members are destroyed in reverse order, so the columns go before the query and the
        // processor they were given, and the temporary root goes last.
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        gktest::LocalWebService service;
        gktest::TestProcessor processor { "Groove Test" };
        PanelQuery query;
        std::unique_ptr<SearchCols> columns;

        void SetUp() override
        {
            // Done before the columns are built, so that nothing they do can come ahead of it.
            service.useAsService();
            columns = std::make_unique<SearchCols> (&processor, query);
        }

        void TearDown() override
        {
            // These values live outside the fixture object, so a login or an administrator left
            // here could change the outcome of the next test in the same process.
            MySharedData::setAdministrators ({});
            shared->userTree.removeProperty ("id", nullptr);
            shared->userTree.removeProperty ("email", nullptr);
            SearchCols::confirmPurchase = savedConfirmation;
        }

        /** A file in the download place of the service's path, written now. */
        juce::String servedFileOnDisk (const juce::String& path)
        {
            // The base URL ends in a slash, so path must not begin with one. The link is returned,
            // not the file, because rows find their file through the link.
            const auto link = service.getBaseURL() + path;
            const auto file = getLocalFileForDownload (juce::URL (link));
            EXPECT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText ("RIFF"));
            return link;
        }

    private:
        // Initialised when the fixture is constructed, before a test body can replace the hook, so
        // TearDown restores the value from before the test.
        decltype (SearchCols::confirmPurchase) savedConfirmation = SearchCols::confirmPurchase;
    };
} // namespace

//==============================================================================
// "All" and "User" show only their name; store packs get "view" and "buy", and "download" only
// with an installer; the selected pack is drawn brighter than the rest.
TEST_F (SearchColumns, PackWidgetsShowTheirButtonsByKindAndTheSelectedOneStandsOut)
{
    // "All" has an installer link and still shows no buttons, so its name outweighs the link.
    // "Keys" shows that a price of 0 does not hide "buy".
    const struct
    {
        juce::ValueTree pack;
        bool buttons, download;
    } cases[] {
        { node ({ { "name", "All" }, { "id", -1 }, { "installer_link_mac", "https://example.com/all.pkg" } }, "pack"), false, false },
        { node ({ { "name", "User" } }, "pack"), false, false },
        { node ({ { "name", "Dub" }, { "id", 5 }, { "price", 25 }, { "installer_link_mac", "https://example.com/dub.pkg" } }, "pack"), true, true },
        { node ({ { "name", "Keys" }, { "id", 6 }, { "price", 0 } }, "pack"), true, false },
    };

    for (const auto& c : cases)
    {
        PackItem item (c.pack, *columns);
        item.setSize (120, 120);
        const auto plain = paintOverBlack (item);
        const auto name = c.pack.getProperty ("name").toString();
        EXPECT_EQ (item.viewButton.isVisible(), c.buttons) << name;
        EXPECT_EQ (item.buyButton.isVisible(), c.buttons) << name;
        EXPECT_EQ (item.downloadButton.isVisible(), c.download) << name;

        item.selected = true;
        const auto selected = paintOverBlack (item);
        // The same pixel is compared in both paintings. Brightness runs from 0 to 1, so the margin
        // of 0.05 is about 13 of 255 steps, more than rounding could cause.
        EXPECT_GT (selected.getPixelAt (20, 100).getBrightness(), plain.getPixelAt (20, 100).getBrightness() + 0.05f) << name;
    }
}

// The status icon at a row's right end tells where its content is and whether it is owned:
// a cloud while it is only online, a check for an owned clip, a lock for what is not owned,
// nothing for an owned preset. A row with no content at all is tinted red.
TEST_F (SearchColumns, PresetRowsShowWhereTheirContentIsAndWhetherItIsOwned)
{
    const auto cloud = juce::Colour (0xfff5f5dc), gold = juce::Colours::gold, green = juce::Colours::green;
    // Only Here.wav is written to disk. Elsewhere.wav has a link of the same form but no file, so
    // the "online only" row differs by that alone.
    const auto onDisk = servedFileOnDisk ("media/Here.wav");
    const auto online = service.getBaseURL() + "media/Elsewhere.wav";

    const struct
    {
        const char* label;
        juce::ValueTree row;
        juce::Colour icon;      // transparent: none
    } cases[] {
        { "online only", node ({ { "name", "A" }, { "download_link", online } }), cloud },
        { "owned clip on disk", node ({ { "title", "B" }, { "download_link", onDisk }, { "owned", true } }), green },
        { "preset on disk, not owned", node ({ { "name", "C" }, { "download_link", onDisk } }), gold },
        { "owned preset on disk", node ({ { "name", "D" }, { "download_link", onDisk }, { "owned", true } }), juce::Colours::transparentBlack },
        { "nothing anywhere", node ({ { "name", "E" } }), gold },
    };

    for (const auto& c : cases)
    {
        PresetItem row (c.row);
        row.setSize (200, 20);
        const auto image = paintOverBlack (row);
        // Sampled left of the icon area, and from each row's own image, because a row without
        // content has a tinted background that would otherwise be taken for part of the icon.
        const auto background = image.getPixelAt (150, 1);
        // The area is the last 20 px of the 200 px row. The tolerance of 90 below cannot confuse
        // two icons: the closest pair, gold and the cloud colour, are about 222 apart.
        const auto drawn = halfOpaqueColourIn (image, { 180, 0, 20, 20 }, background);

        if (c.icon.isTransparent())
            EXPECT_TRUE (drawn.isTransparent()) << c.label << ": " << drawn.toDisplayString (false);
        else
            EXPECT_LT (distance (drawn, c.icon), 90.0f) << c.label << ": " << drawn.toDisplayString (false);
    }

    PresetItem missing (node ({ { "name", "E" } }));
    missing.setSize (200, 20);
    // Painted over black, the background pixel shows the tint by itself: red must be clearly
    // there, while green and blue together stay near zero.
    const auto tint = paintOverBlack (missing).getPixelAt (150, 1);
    EXPECT_GT (tint.getRed(), 40);
    EXPECT_LT (tint.getGreen() + tint.getBlue(), 20);
}

// A press that moves less than 10 px is a click: only from 10 px does a row or a table cell
// start dragging its item.
TEST_F (SearchColumns, RowsAndCellsStartADragOnlyFromTenPixels)
{
    const auto item = node ({ { "id", 7 }, { "name", "Warm" }, { "download_link", service.getBaseURL() + "media/Warm.fx" } });
    juce::ValueTree rows ("rows");
    rows.appendChild (item, nullptr);
    // The cell below keeps a pointer to this table, so the table is declared first and destroyed
    // after it.
    ValueTreeTable table (rows);

    PresetItem row (item);
    CellComponent cell (&table, item, "name");

    // Both pointers lead to the same object: a row and a cell are each the component that is
    // dragged and the container that runs the drag.
    const struct
    {
        juce::Component* source;
        juce::DragAndDropContainer* container;
    } sources[] { { &row, &row }, { &cell, &cell } };

    for (const auto& s : sources)
    {
        s.source->setSize (200, 20);
        // Shown anew for each source; the mouse is declared after it and so is gone before the
        // window is.
        gktest::EditorOnDesktop shown (*s.source);
        gktest::PeerMouse mouse (*s.source);

        // The moves are purely horizontal, so distance is the difference in x: 60 to 69 is 9 px,
        // still a click, and 60 to 70 is 10 px, a drag.
        mouse.press (*s.source, { 60.0f, 10.0f });
        mouse.dragTo (*s.source, { 69.0f, 10.0f });
        EXPECT_FALSE (s.container->isDragAndDropActive()) << s.source->getName();
        mouse.dragTo (*s.source, { 70.0f, 10.0f });
        EXPECT_TRUE (s.container->isDragAndDropActive()) << s.source->getName();
        mouse.release (*s.source, { 70.0f, 10.0f });
        // The drag must be over before the window closes and the next source is tried.
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! s.container->isDragAndDropActive(); }));
    }
}

// The pack's buy button asks once with the pack's name and price and buys only when agreed;
// the new balance is kept with the account, a refusal by the store is shown.
TEST_F (SearchColumns, APackIsBoughtOnlyWhenLoggedInAndConfirmed)
{
    // userData is global, so an account entry left from before could hold a balance and spoil the
    // check after the refusal. If there is no such entry, nothing is removed.
    userData.removeChild (userData.getChildWithName ("Crateworks"), nullptr);
    gktest::NoticeRecorder notices;
    juce::StringArray asked;
    bool agree = false;
    // Answers at once, without a dialog. It captures agree by reference, so the steps below change
    // the reply without installing another hook.
    SearchCols::confirmPurchase = [&] (const juce::String& item, std::function<void (bool)> answer)
    {
        asked.add (item);
        answer (agree);
    };

    auto pack = node ({ { "name", "Dub" }, { "id", 5 }, { "price", 25 } }, "pack");
    PackItem item (pack, *columns);

    // triggerClick only posts a message, so the click takes effect while pumpUntil runs. Without a
    // user id it ends in a notice, before the question is asked.
    item.buyButton.triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains ("Not Logged In!"); }));
    EXPECT_TRUE (asked.isEmpty());

    shared->userTree.setProperty ("id", 12, nullptr);
    item.buyButton.triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return asked.size() == 1; }));
    EXPECT_EQ (asked[0], "Dub ($25)");
    // A request that must not happen cannot be waited for, so messages are pumped for a short
    // while before the service is found unasked.
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_TRUE (service.getRequests ("/presets/purchase_pack/").empty());

    // From here on the question is answered yes, so the outcome depends on the store's reply
    // alone.
    agree = true;
    service.answer ("/presets/purchase_pack/", R"({"error_message":"Insufficient funds"})");
    item.buyButton.triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains ("Insufficient funds"); }));
    // A refusal must leave no balance behind, which the removal at the start of the test makes
    // checkable.
    EXPECT_FALSE (userData.getChildWithName ("Crateworks").hasProperty ("balance"));

    service.answer ("/presets/purchase_pack/", R"({"balance":12.5})");
    item.buyButton.triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains ("Purchase Complete!"); }));
    EXPECT_FLOAT_EQ ((float) userData.getChildWithName ("Crateworks").getProperty ("balance"), 12.5f);
    // The refused attempt went to the same path, so the last request is the one that succeeded.
    // Form values arrive as text, although the ids were set as numbers.
    const auto bought = service.getRequests ("/presets/purchase_pack/").back();
    EXPECT_EQ (bought.value ("user_id"), "12");
    EXPECT_EQ (bought.value ("pack_id"), "5");
    userData.removeChild (userData.getChildWithName ("Crateworks"), nullptr);
}

// Administrators set a pack's store image by dropping a PNG or JPEG on it: it is uploaded to
// the pack's kind of store entry, and the pack is asked for afresh. Nobody else can drop.
TEST_F (SearchColumns, AdministratorsDropAnImageOnAPackToUploadIt)
{
    // The upper-case extension checks that case is ignored. The content is plain text, so the
    // upload has to send the bytes as they are, without decoding a picture.
    const auto picture = root.getRoot().getChildFile ("cover.PNG");
    const auto other = root.getRoot().getChildFile ("cover.gif");
    ASSERT_TRUE (picture.replaceWithText ("png") && other.replaceWithText ("gif"));

    auto presetPack = node ({ { "name", "Dub" }, { "id", 5 } }, "pack");
    // Apart from name and id, this pack differs from the other by its producer, and the table
    // below expects it at the clip paths.
    auto clipPack = node ({ { "name", "Loops" }, { "id", 8 }, { "producer", "ana" } }, "pack");
    PackItem presets (presetPack, *columns), clips (clipPack, *columns);

    shared->userTree.setProperty ("email", "someone@example.com", nullptr);
    EXPECT_FALSE (presets.isInterestedInFileDrag ({ picture.getFullPathName() }));
    // Called although the drag was declined, because the drop has to refuse by itself too. The
    // request count further down would expose an upload.
    presets.filesDropped ({ picture.getFullPathName() }, 10, 10);

    MySharedData::setAdministrators ({ "admin@example.com" });
    shared->userTree.setProperty ("email", "admin@example.com", nullptr);
    EXPECT_TRUE (presets.isInterestedInFileDrag ({ picture.getFullPathName() }));
    // A GIF and a PNG that does not exist: neither may be sent, even for an administrator.
    presets.filesDropped ({ other.getFullPathName() }, 10, 10);
    presets.filesDropped ({ root.getRoot().getChildFile ("gone.png").getFullPathName() }, 10, 10);

    presets.filesDropped ({ picture.getFullPathName() }, 10, 10);
    clips.filesDropped ({ picture.getFullPathName() }, 10, 10);

    // Only the clip pack's info request, from the last drop, is awaited. The checks below expect
    // the other three requests to have arrived by then.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/pack/get_pack_info/").empty(); }));
    const struct
    {
        const char* update;
        const char* info;
        const char* infoField;
        const char* id;
    } expected[] { { "/presets/pack/update/", "/presets/get_pack/", "pack_id", "5" },
                   { "/clips/pack/update/", "/pack/get_pack_info/", "id", "8" } };

    for (const auto& e : expected)
    {
        const auto updates = service.getRequests (e.update);
        // Exactly one update for each pack shows that the three refused drops sent nothing; a
        // leaked one would make two for id 5.
        ASSERT_EQ (updates.size(), 1u) << e.update;
        EXPECT_EQ (updates.front().value ("id"), e.id);
        const auto image = std::find_if (updates.front().fields.begin(), updates.front().fields.end(),
                                         [] (const auto& f) { return f.name == "pack_image"; });
        // Stops the test here if the field is missing, since the iterator is dereferenced next.
        ASSERT_NE (image, updates.front().fields.end());
        EXPECT_EQ (image->fileName, "cover.PNG");
        EXPECT_EQ (image->value, "png");
        EXPECT_TRUE (updates.front().text.contains ("multipart/form-data; boundary=GrooveKilnForm")) << "the client's own form";
        ASSERT_EQ (service.getRequests (e.info).size(), 1u) << e.info;
        EXPECT_EQ (service.getRequests (e.info).front().value (e.infoField), e.id);
    }
}

// "view" asks for a pack's contents by its kind, "download" fetches the pack's installer, and
// "more" views the selected pack, then asks for its next page.
TEST_F (SearchColumns, ThePackButtonsViewDownloadAndPageThroughAPack)
{
    const auto installer = service.getBaseURL() + "files/dub.pkg";
    service.answer ("/files/dub.pkg", gktest::LocalWebService::Reply (200, "installer", "application/octet-stream"));
    auto presetPack = node ({ { "name", "Dub" }, { "id", 5 }, { "installer_link_mac", installer } }, "pack");
    auto clipPack = node ({ { "name", "Loops" }, { "id", 8 }, { "producer", "ana" } }, "pack");
    auto* presets = columns->packColumn.items.add (new PackItem (presetPack, *columns));
    auto* clips = columns->packColumn.items.add (new PackItem (clipPack, *columns));
    // "more" works on the selected pack, which stays this one while the "view" buttons change the
    // pack being viewed.
    columns->packColumn.setSelectedPack (presetPack);

    const auto presetsPage1 = "/presets/get_presets/ pack_id=5&search=&page=1";
    const auto presetsPage1Mine = "/presets/get_presets/ pack_id=5&search=&page=1&user_email=kim@example.org";

    // The order matters. The login in the second step stays, so later forms carry the email.
    // Viewing clip pack 8 makes the first "more" view pack 5 again from page 1; with that pack
    // viewed and 3 pages set, the second "more" asks for page 2. The installer request has no
    // form, so its text ends in a space.
    const struct
    {
        const char* what;
        std::function<void()> press;
        juce::String sent;  // the path and its form as the service saw it
    } steps[] {
        { "view a preset pack, logged out", [&] { presets->viewButton.triggerClick(); }, presetsPage1 },
        { "view it logged in", [&] { shared->userTree.setProperty ("email", "kim@example.org", nullptr);
                                     presets->viewButton.triggerClick(); }, presetsPage1Mine },
        { "view a clip pack", [&] { clips->viewButton.triggerClick(); },
          "/audioclip/search_audio/ pack=8&search=&searchPlatform=ZS Groove Kiln&page=1&email=kim@example.org" },
        { "download the installer", [&] { presets->downloadButton.triggerClick(); }, "/files/dub.pkg " },
        { "more, while another pack is viewed", [&] { columns->presetColumn.moreButton.triggerClick(); }, presetsPage1Mine },
        { "more, with pages left", [&] { query.params.pageCount = 3; columns->presetColumn.moreButton.triggerClick(); },
          "/presets/get_presets/ product_name=&user_email=kim@example.org&page=2&pack_id=5" },
    };

    // the library asks the service things of its own meanwhile: only the step's path counts
    const auto sentTo = [this] (const juce::String& path)
    {
        // Gives one text for each request in the layout of the steps table: the path, a space,
        // then name=value pairs joined by "&" in the order they were sent.
        juce::StringArray seen;

        for (const auto& r : service.getRequests (path.toStdString()))
        {
            juce::StringArray form;

            for (const auto& f : r.fields)
                form.add (juce::String (f.name) + "=" + juce::String (f.value));

            seen.add (juce::String (r.path) + " " + form.joinIntoString ("&"));
        }

        return seen;
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Two steps expect the same text, so without clearing, the later one would be satisfied by
        // the earlier request.
        service.clearRequests();
        step.press();
        // Cut at the first space, so spaces inside form values do no harm.
        const auto path = step.sent.upToFirstOccurrenceOf (" ", false, false);
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! sentTo (path).isEmpty(); }));
        // Requests are joined by line breaks, so a second one to the same path makes the
        // comparison fail.
        EXPECT_EQ (sentTo (path).joinIntoString ("\n"), step.sent);
    }

    EXPECT_TRUE (gktest::pumpUntil ([&] { return getLocalFileForDownload (juce::URL (installer)).existsAsFile(); }));
    // The presets and clips pointers must not be used after this.
    columns->packColumn.items.clear();
}
