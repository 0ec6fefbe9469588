/*
 * Checks what a deck's effects host offers to the interface: its list of pages, the rows built for
 * its effect list and the rack page with a loaded effect. Pages are created by index and rows as
 * an array, and the tests own and delete both. Creating the pages also changes the host, because
 * the rack page adds slots to the chain, so the parameter lookup gives another result after the
 * page loop than before it.
 */
#include "sampler/SamplePlayerAdaptors.h"

#include "fxhost/ControlsContainer.h"
#include "fxhost/EffectRowUI.h"
#include "fxhost/EffectsRack.h"
#include "sampler/SamplePlayer.h"
#include "sampler_ui/AudioNodeUI.h"
#include "sampler_ui/SamplePlayerUI.h"
#include "sampler_ui/SimpleHolder.h"
#include "support/Artefacts.h"
#include "support/DeckUiFixture.h"
#include "support/MessagePump.h"
#include "support/SlotLoading.h"

#include <gtest/gtest.h>

namespace
{
    using SamplePlayerEffectsHost_ = gktest::DeckUiFixture;
    using R = juce::Rectangle<int>;
} // namespace

TEST_F (SamplePlayerEffectsHost_, TheEightPagesWithTheirSizesAndNothingOutsideThem)
{
    ASSERT_TRUE (loadWrittenClip());
    auto& host = deck().getDeckEffectsHost();
    const juce::StringArray expected { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack", "Automation", "ADSR" };
    EXPECT_EQ (host.getListOfControls(), expected);

    // An index on either side of the eight pages gives null rather than a page.
    EXPECT_EQ (host.createCustomControl (-1), nullptr);
    EXPECT_EQ (host.createCustomControl (8), nullptr);
    // The number addresses the first parameter of slot 1, as the lookup after the loop confirms.
    // It has to be null here, since that slot does not exist yet.
    EXPECT_EQ (host.getControlParameter (2000 + 50 + 0), nullptr) << "one slot before the rack";

    // A size of -1 marks a page whose size is not checked.
    const struct { int index, w, h; const char* file; } pages[] {
        { 0, 100, 100, "deck-page-0-mixing.png" }, { 1, 300, 180, "deck-page-1-transport.png" },
        { 2, 180, 150, "deck-page-2-tempo.png" }, { 3, 350, 150, "deck-page-3-cues.png" },
        { 4, 350, 200, "deck-page-4-loop-roll.png" }, { 5, 400, 200, "deck-page-5-effects-rack.png" },
        { 6, -1, -1, "deck-page-6-automation.png" }, { 7, -1, -1, "deck-page-7-adsr.png" },
    };

    for (const auto& p : pages)
    {
        std::unique_ptr<juce::Component> page (host.createCustomControl (p.index));
        ASSERT_NE (page, nullptr) << p.index;

        if (p.w > 0)
        {
            EXPECT_EQ (page->getWidth(), p.w) << p.index;
            EXPECT_EQ (page->getHeight(), p.h) << p.index;
        }

        // Declared after the page, so the desktop window goes before the component it shows.
        gktest::EditorOnDesktop shown (*page);
        ASSERT_TRUE (gktest::settleNotices());
        EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), p.file).existsAsFile());
    }

    EXPECT_EQ (host.getNumSlots(), 4) << "the rack grew the chain";
    EXPECT_EQ (host.getControlParameter (2000 + 50 + 0), host.getExistingSlot (1)->getEffect().params[0]);

    std::unique_ptr<juce::Component> mixing (host.createCustomControl (0));
    EXPECT_EQ (mixing->getName(), "Sampler " + juce::String (deck().getIndex() + 1));
}

TEST_F (SamplePlayerEffectsHost_, TheRowListHoldsTheStripThePanelTheChooserAndARowPerSlot)
{
    auto& host = deck().getDeckEffectsHost();
    // Makes sure that there are at least two slots, because rows 3 and 4 are read below.
    host.addEffect();
    auto rows = host.buildUIArray();
    // The strip, the transport panel and the chooser take the first three rows, and the slots
    // follow from row 3.
    ASSERT_EQ (rows.size(), 3 + host.getNumSlots());

    auto* panelHolder = dynamic_cast<SimpleHolder*> (rows[1]);
    ASSERT_NE (panelHolder, nullptr);
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (dynamic_cast<SimpleHolder&> (*rows[0]).getHeld()), nullptr);
    EXPECT_EQ (panelHolder->getBounds().getWidth(), 300);
    EXPECT_EQ (panelHolder->getBounds().getHeight(), 180);
    // Laid out by hand, as the holder is not on screen. It keeps a margin of 4 on each side, so
    // 300 x 180 leaves 292 x 172 for the panel.
    panelHolder->resized();
    EXPECT_EQ (panelHolder->getHeld()->getBounds(), R (4, 4, 292, 172));

    auto* chooser = dynamic_cast<ControlsContainer*> (rows[2]);
    ASSERT_NE (chooser, nullptr);
    EXPECT_EQ (chooser->getPageButtons().size(), 8);
    int meta = 0;
    for (auto* p : chooser->getView().params)
        meta += p->getName (10).startsWith ("FXmeta") ? 1 : 0;
    // Ten matches with FXmeta9 as the very last parameter show that none of the ten follows it.
    EXPECT_EQ (meta, 10);
    EXPECT_EQ (chooser->getView().params.getLast()->getName (10), "FXmeta9");

    // The chooser builds the deck's pages.
    chooser->buttonClicked (chooser->getPageButtons()[3]);
    ASSERT_NE (chooser->getViewedControl(), nullptr);
    // Button 3 matches index 3 of the page list, the cue page.
    EXPECT_EQ (chooser->getViewedControl()->getName(), "Sampler Cues");

    EXPECT_NE (dynamic_cast<EffectRowUI*> (rows[3]), nullptr);
    EXPECT_NE (dynamic_cast<EffectRowUI*> (rows[4]), nullptr);

    // The array holds plain pointers and does not own the rows, so they are deleted here.
    for (auto* r : rows)
        delete r;
}

TEST_F (SamplePlayerEffectsHost_, TheRackPageShowsALoadedMultiBandEQ)
{
    auto& host = deck().getDeckEffectsHost();
    // Loaded before the rack is created, so the page finds the effect in its slot when it is
    // built.
    ASSERT_NE (gktest::loadIntoSlot (*host.getExistingSlot (0), gktest::multiBandEQDescription()), nullptr);
    std::unique_ptr<juce::Component> rack (host.createCustomControl (5));
    rack->setSize (600, 150); // wide panels: the XY form
    gktest::EditorOnDesktop shown (*rack);
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "fx-rack-xy.png").existsAsFile());
}
