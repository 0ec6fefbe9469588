/*
 * Checks the preset selector against real preset files, against a processor that only has
 * programs, and against an effect slot whose plugin is swapped. The fixture runs a test processor
 * in a host and saves presets through it into pack folders; a box then turns those into a menu
 * whose item ids carry both pack and preset. Tests read that menu as plain data and pass ids
 * straight to the popup callback, then look at what the processor loaded. Files, name lists and
 * menus are separate stages, so after a change on disk the names are refreshed before the box is.
 * A loose preset may be written only after the box's background refresh has ended.
 */
#include "core/GainProcessor.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "core/globals.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "ui/PresetMenuItem.h"
#include "ui/PresetsComboBox.h"

#include "support/Artefacts.h"
#include "support/HeldPresetDownloads.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"
#include "support/WholeFiles.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    /** The sub-menus of a menu: title and the (id, text) of each item. */
    struct SubMenu
    {
        // For a top-level row without a sub-menu this is the row's own text, and items stays
        // empty.
        juce::String title;
        std::vector<std::pair<int, juce::String>> items;
    };

    std::vector<SubMenu> subMenusOf (const juce::PopupMenu& menu)
    {
        std::vector<SubMenu> found;

        // The outer iterator does not descend, so the result has one entry for each top-level row.
        // A size check on it therefore also catches stray plain rows.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            SubMenu sub { it.getItem().text, {} };

            if (it.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
                    sub.items.emplace_back (inner.getItem().itemID, inner.getItem().text);

            found.push_back (sub);
        }

        return found;
    }

    /** A processor of another kind, with three programs, the second current. */
    struct ProgramsProcessor : juce::AudioProcessor
    {
        const juce::String getName() const override                  { return "Outside"; }
        void prepareToPlay (double, int) override                    {}
        void releaseResources() override                             {}
        using juce::AudioProcessor::processBlock;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                 { return 0.0; }
        bool acceptsMidi() const override                            { return false; }
        bool producesMidi() const override                           { return false; }
        juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
        bool hasEditor() const override                              { return false; }
        int getNumPrograms() override                                { return 3; }
        int getCurrentProgram() override                             { return current; }
        void setCurrentProgram (int index) override                  { current = index; }
        // The last program has no name, which lets a test see what text the menu puts in its
        // place.
        const juce::String getProgramName (int index) override       { return index == 2 ? juce::String() : "Prog " + juce::String (index); }
        void changeProgramName (int, const juce::String&) override   {}
        void getStateInformation (juce::MemoryBlock&) override       {}
        void setStateInformation (const void*, int) override         {}

        int current = 1;
    };

    class PresetSelector : public gktest::ParamTestFixture
    {
    protected:
        PresetSelector()
        {
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
        }

        ~PresetSelector() override
        {
            host.reset();
        }

        TestProcessor& processor()      { return host->as<TestProcessor>(); }
        static juce::File folder()      { return presetDir().getChildFile ("Test Processor"); }

        /** Saves the current settings with this level as pack / name. */
        void savePreset (const juce::String& pack, const juce::String& name, float level)
        {
            // The preset is saved through the processor's own settings, so this name and level
            // stay set on it afterwards. For example, "Drums", "Kick" and 0.6 end as Drums/Kick.fx
            // under folder(); an empty pack resolves to folder() itself, which makes the preset a
            // loose one.
            auto& p = processor();
            p.level->param->setStoredValue (level);
            p.getMetaTree().setProperty ("name", name, nullptr);
            const auto written = p.saveCurrentPreset();
            const auto target = folder().getChildFile (pack).getChildFile (name + ".fx");

            // Saving picks its own place for the file, so it is moved only when that is not the
            // wanted pack.
            if (written != target)
            {
                target.getParentDirectory().createDirectory();
                written.moveFileTo (target);
            }
        }

        /** A box's first look starts the background refresh, which imports loose files into
            their packs: a test lays its loose presets down once that job has published. */
        bool backgroundRefreshDone()
        {
            // Needs a box to exist already: with no job started the wait ends at once, and a later
            // job could still import the loose files. The queued messages are pumped after the
            // thread has stopped, so that whatever it posted has arrived too.
            auto& p = processor();
            return gktest::pumpUntil ([&p] { return ! p.presetSearcher->isThreadRunning(); }, 20000)
                && gktest::pumpQueuedMessages();
        }

        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
// The menu: one sub-menu per pack with presets, the loose ones under "No Pack", rows in natural
// order with ids from presetNames; both Kicks load their own settings.
TEST_F (PresetSelector, MenuListsPacksAndEachKickLoadsItsOwn)
{
    // The two Kicks differ only in pack and level, so the level shows which one was loaded. The
    // other presets use 0.1, so neither expected value can be left over from them.
    savePreset ("Drums", "Kick", 0.6f);
    savePreset ("User", "Kick", 0.2f);

    for (const auto* name : { "b2", "B10", "a1" })
        savePreset ("Drums", name, 0.1f);

    // A pack folder without presets, which must not add a fourth sub-menu.
    folder().getChildFile ("Empty").createDirectory();

    auto& p = processor();
    PresetsComboBox box (&p);

    ASSERT_TRUE (backgroundRefreshDone());
    savePreset ({}, "Loose", 0.1f);
    p.clearMetaAndState();
    p.refreshPresetsTree (true); // the list of names, without another background job
    box.refreshUI();

    const auto subs = subMenusOf (box.getMenu());
    ASSERT_EQ (subs.size(), 3u);
    EXPECT_EQ (subs[0].title, "Drums");
    EXPECT_EQ (subs[1].title, "User");
    EXPECT_EQ (subs[2].title, "No Pack");

    // Ids start at 1 because a popup menu reports 0 when it is dismissed. A name that is not in
    // the list would give 0 here, as indexOf returns -1.
    const auto id = [&p] (const char* name) { return p.presetNames.indexOf (name, true) + 1; };
    using Items = std::vector<std::pair<int, juce::String>>;
    // Natural order ignores case and compares digits as numbers, so b2 comes before B10.
    EXPECT_EQ (subs[0].items, (Items { { id ("a1"), "a1" }, { id ("b2"), "b2" }, { id ("B10"), "B10" }, { id ("Kick"), "Kick" } }));
    // An id is the sub-menu's index times packStride, plus the preset's place in presetNames
    // counted from 1. Both Kicks share one place in that list and differ only by the stride: User
    // is sub-menu 1, and "No Pack" is sub-menu 2.
    EXPECT_EQ (subs[1].items, (Items { { PresetsComboBox::packStride + id ("Kick"), "Kick" } }));
    EXPECT_EQ (subs[2].items, (Items { { 2 * PresetsComboBox::packStride + id ("Loose"), "Loose" } }));

    PresetsComboBox::myPopupCallback (subs[1].items[0].first, &box);
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.2f);

    // Row 3 is Kick, after a1, b2 and B10. Loading User's Kick first means that the level has to
    // change again, from 0.2 to 0.6.
    PresetsComboBox::myPopupCallback (subs[0].items[3].first, &box);
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.6f);
    EXPECT_EQ (p.getPresetMetaData()["pack"].toString(), "Drums");

    // a dismissed menu does nothing
    PresetsComboBox::myPopupCallback (0, &box);
    // Waiting gives a wrongly started load the time to finish and show itself in the level.
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.6f);

    // the text follows the processor: starred while unsaved, with the version in debug mode
    p.setDirty (true);
    // There is no refreshUI here: the box has to notice the change by itself while messages are
    // pumped.
    ASSERT_TRUE (gktest::pumpUntil ([&box] { return box.getText() == "*Kick*"; }, 20000));
    // The flag is static and so shared with other tests; it is put back below. The check in
    // between is an EXPECT, since a failed ASSERT would return before the flag is restored.
    const bool wasDebugging = InternalPlugin::debugMode;
    InternalPlugin::debugMode = true;
    box.refreshUI();
    EXPECT_EQ (box.getText(), "*Kick* - 8.30");
    InternalPlugin::debugMode = wasDebugging;
    box.refreshUI();

    // what the header and the open menu look like
    box.setBounds (0, 0, 160, 22);
    gktest::saveArtefact (box.createComponentSnapshot (box.getLocalBounds()), "presets-selector.png");

    juce::Component window;
    window.setBounds (40, 40, 300, 60);
    window.addAndMakeVisible (box);
    box.setTopLeftPosition (10, 10);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (gktest::settleNotices());

    // the open menu: the desktop's new window that is not ours
    const auto findMenuWindow = [&window]() -> juce::Component*
    {
        // Searches from the end of the desktop's list, and the height limit skips small windows.
        // The pointer is good only while that menu is open, so each poll asks again.
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &window && c->isVisible() && c->getHeight() > 30)
                return c;

        return nullptr;
    };

    box.mouseDown (gktest::mouseAt (box, { 10.0f, 10.0f }));
    ASSERT_TRUE (gktest::pumpUntil ([&findMenuWindow] { return findMenuWindow() != nullptr; }, 20000));
    auto* popup = findMenuWindow();
    gktest::saveArtefact (popup->createComponentSnapshot (popup->getLocalBounds()), "presets-menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    // The old menu must be gone before the next one opens, or the search would find it again and
    // the second picture would show the wrong menu.
    ASSERT_TRUE (gktest::pumpUntil ([&findMenuWindow] { return findMenuWindow() == nullptr; }, 20000));

    // a pack's rows
    juce::PopupMenu::MenuItemIterator first (box.getMenu());
    // The iterator stands before the first row until next() is called. That row is the Drums pack,
    // whose sub-menu is then opened on its own.
    ASSERT_TRUE (first.next());
    first.getItem().subMenu->showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&box).withMinimumWidth (box.getWidth()));
    ASSERT_TRUE (gktest::pumpUntil ([&findMenuWindow] { return findMenuWindow() != nullptr; }, 20000));
    auto* rows = findMenuWindow();
    gktest::saveArtefact (rows->createComponentSnapshot (rows->getLocalBounds()), "presets-menu-pack.png");
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (gktest::pumpUntil ([&findMenuWindow] { return findMenuWindow() == nullptr; }));
    window.removeFromDesktop();
}

TEST_F (PresetSelector, WithoutAPackTheMenuIsEmptyAndTheShapeKeepsTwoToOne)
{
    PresetsComboBox box (&processor());
    ASSERT_TRUE (backgroundRefreshDone());
    savePreset ({}, "Loose", 0.1f);
    // Removes the remaining pack folder, so that only Loose.fx is left. The menu is then expected
    // to have no rows at all, not even "No Pack".
    folder().getChildFile ("User").deleteRecursively();
    box.refreshUI();
    EXPECT_EQ (box.getMenu().getNumItems(), 0);

    box.setBounds (0, 0, 200, 150);
    // Asked for 200 x 150, the box keeps its width and cuts its height to half of it, 100.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));

    // The cast selects the constructor for processors, as a box can also be built from a slot.
    PresetsComboBox nothing (static_cast<juce::AudioProcessor*> (nullptr));
    EXPECT_FALSE (nothing.isEnabled());

    // a priced row leans to green when it is free or owned
    const auto text = juce::Colours::lightblue;
    juce::ValueTree plain ("Preset"), free ("Preset");
    free.setProperty ("price", 0, nullptr);
    // The distance to green is the sum of the three channel differences, so a smaller number means
    // a greener tint.
    const auto toGreen = [] (juce::Colour c)
    {
        const auto g = juce::Colours::green;
        return std::abs (c.getRed() - g.getRed()) + std::abs (c.getGreen() - g.getGreen()) + std::abs (c.getBlue() - g.getBlue());
    };
    EXPECT_LT (toGreen (PresetMenuItem::tintFor (text, {}, free)), toGreen (PresetMenuItem::tintFor (text, {}, plain)));
    PresetMenuItem row (plain);
    int w = 0, h = 0;
    row.getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (170, 20));
}

TEST_F (PresetSelector, AnotherProcessorsProgramsAreListed)
{
    ProgramsProcessor outside;
    PresetsComboBox box (&outside);
    EXPECT_EQ (box.getText(), "Prog 1");

    juce::StringArray texts;
    juce::Array<bool> ticks;

    for (juce::PopupMenu::MenuItemIterator it (box.getMenu()); it.next();)
    {
        texts.add (it.getItem().text);
        ticks.add (it.getItem().isTicked);
        // A default Colour is what a menu item has when none was set, so this shows that each row
        // was given its own.
        EXPECT_TRUE (it.getItem().colour != juce::Colour()) << it.getItem().text;
    }

    // The program with an empty name is listed as "program", so its row does not come out blank.
    EXPECT_EQ (texts, juce::StringArray ({ "Prog 0", "Prog 1", "program" }));
    EXPECT_EQ (ticks, juce::Array<bool> ({ false, true, false }));

    // Ids count from 1, so 3 chooses program 2.
    PresetsComboBox::myPopupCallback (3, &box);
    EXPECT_EQ (outside.current, 2);
}

// In a slot's row, a choice acts only while the slot still holds the processor its menu was
// built for.
TEST_F (PresetSelector, ASlotsChoiceActsOnlyOnTheMenusProcessor)
{
    // Declared before the chain, so it is destroyed after it and outlasts the loads that the
    // chain's plugins have started.
    gktest::HeldPresetDownloads downloads; // a missing preset's load waits for its request
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    // Loading finishes later, on the message loop, so this waits until the slot reports a plugin.
    // It must start from an empty slot: with the old plugin still there, the wait would end at
    // once.
    const auto loadGain = [&slot]
    {
        auto d = PluginFactory::createDescription ({ "Gain", 40 });
        slot.loadPlugin (d, true);
        return gktest::pumpUntil ([&slot] { return slot.getEffect().hasPlugin(); }, 20000);
    };

    ASSERT_TRUE (loadGain());
    auto* first = dynamic_cast<InternalPlugin*> (slot.getEffect().getPlugin());
    ASSERT_NE (first, nullptr);
    const auto file = presetDir().getChildFile (first->getName()).getChildFile ("Drums").getChildFile ("Punch.fx");
    ASSERT_TRUE (gktest::writeWholeFile (file, "<Preset name=\"Punch\"/>"));

    PresetsComboBox box (&slot);
    box.refreshUI();
    const auto subs = subMenusOf (box.getMenu());
    ASSERT_EQ (subs.size(), 1u);
    ASSERT_EQ (subs[0].items.size(), 1u);
    file.deleteFile(); // the choice then asks the store for it

    // swapped for another instance: nothing happens
    slot.removePlugin();
    // The removal has to be complete before loadGain runs again, otherwise its wait would be
    // satisfied by the first instance.
    ASSERT_TRUE (gktest::pumpUntil ([&slot] { return ! slot.getEffect().hasPlugin(); }, 20000));
    ASSERT_TRUE (loadGain());
    auto* second = dynamic_cast<InternalPlugin*> (slot.getEffect().getPlugin());
    // The box has deliberately not been refreshed, so this id still belongs to the menu made for
    // the first instance.
    PresetsComboBox::myPopupCallback (subs[0].items[0].first, &box);
    EXPECT_NE (second->pendingPresetName, "Punch");

    // the menu rebuilt for it: the choice is the second instance's
    ASSERT_TRUE (gktest::writeWholeFile (file, "<Preset name=\"Punch\"/>"));
    // The second instance has to list the rewritten file before the box rebuilds its menu from
    // those names.
    second->refreshPresetsTree (true);
    box.refreshUI();
    // Deleted again once the menu is built: the choice must then request the preset, and the held
    // request keeps its name pending long enough to be checked.
    file.deleteFile();
    const auto rebuilt = subMenusOf (box.getMenu());
    ASSERT_EQ (rebuilt.size(), 1u);
    ASSERT_EQ (rebuilt[0].items.size(), 1u);
    PresetsComboBox::myPopupCallback (rebuilt[0].items[0].first, &box);
    EXPECT_EQ (second->pendingPresetName, "Punch");
}
