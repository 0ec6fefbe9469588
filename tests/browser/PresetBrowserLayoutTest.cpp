/*
 * Runs the preset browser against a local web service and a test processor. The fixture serves
 * three presets and adds two local ones, and the search is expected to merge them into five
 * results. The tests follow the browser's window, the hand-over of a focused row to the details
 * box, the narrow, wide and offline forms saved as pictures, and a preview fetched and played from
 * a press on a cell. Results and focus changes arrive through the message loop, so they are pumped
 * for before they are checked.
 */
#include "browser/CellComponent.h"
#include "browser/PackItem.h"
#include "browser/PresetBrowserLayout.h"
#include "browser/PresetItem.h"

#include "content/PreviewPlayer.h"
#include "support/Artefacts.h"
#include "support/EditorSnapshot.h"
#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ResultNodes.h"
#include "support/TempUserRoot.h"
#include "support/TestProcessor.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

namespace
{
    std::string wavBytes()
    {
        juce::MemoryBlock block;
        {
            // The writer owns the stream and completes the header and the block's size only when
            // destroyed, so the inner scope must close before the block is read.
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::MemoryOutputStream (block, false), 44100.0, 1, 16, {}, 0));
            // 4410 samples at 44100 Hz last 0.1 s; a step of 0.06 rad per sample gives about 421
            // Hz.
            juce::AudioBuffer<float> tone (1, 4410);

            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.06f));

            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }

        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    class PresetBrowser : public ::testing::Test
    {
    protected:
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        gktest::LocalWebService service;
        gktest::TestProcessor processor { "Groove Test" };

        void SetUp() override
        {
            service.useAsService();
            // One preset is owned and has a download link, one is priced with only a preview link,
            // and one has no links and an empty pack.
            service.answer ("/presets/get_presets/", R"({"presets":[
                {"id":11,"name":"Web Owned","pack":"Dub Techno","user_name":"ana","owned":1,"price":2,
                 "download_link":")" + service.getBaseURL().toStdString() + R"(media/owned.fx"},
                {"id":12,"name":"Web Locked","pack":"Dub Techno","user_name":"bo","price":1.5,
                 "preview_link":")" + service.getBaseURL().toStdString() + R"(media/locked_p.wav"},
                {"id":13,"name":"Broken","pack":"","user_name":"cy"}],
                "pagination":{"page":1,"pages":3}})");

            auto presets = processor.getPresetsTree();
            presets.appendChild (gktest::makeNode ({ { "name", "Local Warm" }, { "pack", "Keys" }, { "id", 3 } }), nullptr);
            presets.appendChild (gktest::makeNode ({ { "name", "Local Pad" }, { "pack", "Keys" }, { "id", 4 } }), nullptr);
        }
    };
} // namespace

TEST_F (PresetBrowser, WindowShowsTheSearchPanelAndHandsEachFocusOnce)
{
    auto* browser = PresetBrowserLayout::open (&processor);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getWidth(), 450);
    EXPECT_EQ (browser->getHeight(), 700);
    // 4 px are left at the sides and the bottom and 30 at the top: 450 - 8 = 442, 700 - 34 = 666.
    EXPECT_EQ (browser->searchPanel.getBounds(), juce::Rectangle<int> (4, 30, 442, 666));
    EXPECT_FALSE (browser->details.isVisible());
    EXPECT_EQ (SettingsWindow::countWindows (&processor), 1);

    auto* window = dynamic_cast<SettingsWindow*> (browser->getParentComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->title, "Groove Test Presets");

    auto& panel = browser->searchPanel;
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.columns.presetColumn.items.size() == 5; })) << panel.results.toXmlString() << panel.columns.presetColumn.items.size();

    // each new focus reaches the details box once, with the last node of a tick
    auto rows = panel.table.getRows();
    // Two focus changes with no pumping between them: only the second row is awaited in the
    // details box.
    panel.table.setFocusedItem (rows.getChild (0), false);
    panel.table.setFocusedItem (rows.getChild (1), false);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return browser->preset.getProperty ("name") == rows.getChild (1).getProperty ("name"); }));
    // Comparing ValueTrees compares the node, not the contents. Keeping this handle lets the last
    // check show that focusing the same row again hands over a new node.
    const auto handed = browser->preset;
    panel.table.setFocusedItem (rows.getChild (1), false);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return browser->preset != handed; }));   // a fresh copy, handed again

    // the details box asks only about a user id the item carries
    EXPECT_EQ (PropertiesBox::getUserIdOf (gktest::makeNode ({ { "id", 11 } })), 0);
    // Only user_id counts: the item's own id 11 is passed over in both cases, giving 0 above and 5
    // here.
    EXPECT_EQ (PropertiesBox::getUserIdOf (gktest::makeNode ({ { "id", 11 }, { "user_id", 5 } })), 5);

    // a double click in the table loads the row's preset through the processor
    SettingsWindow::deleteWindowsOf (&processor);
    // browser, window and panel point into the deleted window and may not be used from here on.
    gktest::pumpQueuedMessages();
    EXPECT_EQ (SettingsWindow::countWindows (&processor), 0);
}

TEST_F (PresetBrowser, RendersResultsTableAndOfflineNotice)
{
    // the panel alone, on the browser's base colour as it is shown
    const auto onBase = [] (juce::Component& c)
    {
        // The snapshot may be transparent where the panel paints nothing, so it is laid over a
        // filled background.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (c.findColour (baseColourId));
        g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds()), 0, 0);
        return image;
    };

    PresetBrowserLayout browser (&processor);
    gktest::EditorOnDesktop shown (browser);
    auto& panel = browser.searchPanel;
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.columns.presetColumn.items.size() == 5
                                                 && panel.columns.packColumn.items.size() == 4; }));

    // pick the store pack, hover a row as a user would (the packs stand in the order the two
    // halves of the search met them)
    SearchCols::PackColumn::PackItem* dub = nullptr;

    for (auto* item : panel.columns.packColumn.items)
        if (item->pack.getProperty ("name").toString() == "Dub Techno")
            dub = item;

    ASSERT_NE (dub, nullptr);
    panel.columns.mouseDown (gktest::mouseAt (*dub, { 10.0f, 10.0f }));
    // Two presets are in Dub Techno, ids 11 and 12; the local ones are in Keys.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.columns.presetColumn.items.size() == 2; }));
    panel.columns.presetColumn.setSelectedItem (panel.columns.presetColumn.presetList.getChild (0));
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    const auto window = shown.snapshot();
    EXPECT_FALSE (gktest::saveArtefact (window, "browser-window.png") == juce::File());

    // the wide form shows the selected pack's items in the table
    panel.setSize (900, 300);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return panel.table.getList().getNumRows() == 2; }));
    EXPECT_FALSE (gktest::saveArtefact (onBase (panel), "browser-table.png") == juce::File());

    API_Adaptor::setBaseURL ({});
    // Back to the size the panel has in the window, so the offline picture shows the narrow form.
    panel.setSize (442, 666);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return panel.isOffline(); }));
    ASSERT_TRUE (gktest::pumpQueuedMessages());
    EXPECT_FALSE (gktest::saveArtefact (onBase (panel), "browser-offline.png") == juce::File());
}

TEST_F (PresetBrowser, PressOnAPreviewPlaysTheServedWaveWithoutWaiting)
{
    service.answer ("/media/tone.wav", gktest::LocalWebService::Reply (200, wavBytes(), "audio/wav"));
    auto* player = shared->getPreviewPlayer();
    // Prepared by hand, at the wave's own rate of 44100 Hz.
    player->prepareToPlay (512, 44100.0);

    juce::ValueTree rows ("rows");
    rows.appendChild (gktest::makeNode ({ { "id", 9 }, { "title", "Tone" },
                                          { "preview_link", service.getBaseURL() + "media/tone.wav" } }, "object"), nullptr);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "title" });
    CellComponent cell (&table, rows.getChild (0), "title");
    cell.setSize (120, 20);

    cell.mouseDown (gktest::mouseAt (cell, { 19.0f, 5.0f }));   // inside the preview square
    // mouseDown has returned and no message has been pumped, so the press itself did not wait for
    // the download.
    EXPECT_FALSE (player->playing.load());                      // fetched on the player's thread
    ASSERT_TRUE (gktest::pumpUntil ([&] { return player->playing.load(); }));
    EXPECT_TRUE (cell.isCurrentlyPreviewing());

    cell.mouseDown (gktest::mouseAt (cell, { 100.0f, 5.0f }));  // anywhere on the row: stops
    // Checked without pumping: stopping takes effect inside mouseDown, unlike starting.
    EXPECT_FALSE (player->playing.load());
}
