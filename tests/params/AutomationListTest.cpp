/*
 * Checks the list of automated parameters: its rows, add menu, selection, delete key, colours and
 * drawing. Rows are matched to parameters by name, and while a processor is bound, adding from the
 * menu or pressing delete changes the rows and switches the automation in one go. The selected
 * automator is kept apart from the selected row, so it can outlast that row. Selections are
 * announced asynchronously and coalesced, which is why tests pump or settle messages before they
 * judge a count.
 */
#include "core/MessageThreadNotifier.h"
#include "params/AutomationList.h"
#include "params/ParameterAutomator.h"
#include "params/ParameterReferencer.h"

#include "support/AutomatedProcessor.h"
#include "support/ChangeCounter.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

namespace
{
    class AutomationListTest : public gktest::ParamTestFixture
    {
    protected:
        AutomationListTest()
        {
            list.setBounds (0, 0, 200, 300);
            list.setVisible (true); // the list box builds row components only while visible
        }

        ~AutomationListTest() override
        {
            // Runs before the members are destroyed, so the list lets go while the processor still
            // exists, unless the test reset host itself.
            list.setProcessor (nullptr);
        }

        gktest::AutomatedProcessor& processor()      { return host->as<gktest::AutomatedProcessor>(); }
        MidiParam& param (int i)                     { return *processor().getControlParameter (i); }

        /** A click on a row, as the mouse delivers it to the row's component. */
        void clickRow (int row)
        {
            auto* content = list.getViewport()->getViewedComponent();
            // Aims at the middle of a row: with the row height of 22 that the tests use, row 1
            // gives y 33, within 22 to 43.
            auto* rowComponent = content->getComponentAt (10, row * list.getRowHeight() + 11);
            ASSERT_TRUE (rowComponent != nullptr && rowComponent != content) << row;
            const auto centre = rowComponent->getLocalBounds().getCentre().toFloat();
            rowComponent->mouseDown (gktest::mouseAt (*rowComponent, centre));
            rowComponent->mouseUp (gktest::mouseAt (*rowComponent, centre));
        }

        /** Delivers what is still on its way to the list: the processor's start (its settings
            load) and the notices of its parameters, the processor's change messages and the
            list's own announcements, in that order. */
        void settle()
        {
            // Each step may queue work for the next, so another order could leave a message behind
            // that a ChangeCounter made afterwards would count.
            ASSERT_TRUE (host->waitUntilIdle());
            MessageThreadNotifier::dispatchPendingUpdates();
            processor().dispatchPendingMessages();
            list.dispatchPendingMessages();
            ASSERT_TRUE (gktest::settleNotices());
        }

        void pressDelete()
        {
            // Handed to the list directly, so the result doesn't depend on which component has the
            // keyboard focus.
            list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        }

        std::unique_ptr<gktest::ProcessorTestHost> host = gktest::ProcessorTestHost::create<gktest::AutomatedProcessor>();
        AutomationList list;
    };

    struct MenuEntry
    {
        bool header;
        int id;
        juce::String text;
        juce::Colour colour;
    };

    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            entries.push_back ({ item.isSectionHeader, item.itemID, item.text, item.colour });
        }

        return entries;
    }
} // namespace

//==============================================================================
TEST_F (AutomationListTest, PlacesTheAddButtonUnderTheLastRowOrAboveTheCentre)
{
    struct Case { int width, height, rows; juce::Rectangle<int> expected; };
    // With rows, the button sits 4 below the last one and 4 from the right edge: three rows give 3
    // * 22 + 4 = 70 and 200 - 4 - 15 = 181. Without rows the halves are cut to integers, so 201 x
    // 301 gives the same area as 200 x 300.
    const Case cases[] = {
        { 200, 300, 0, { 93, 127, 15, 15 } },    // empty: just above the centre
        { 201, 301, 0, { 93, 127, 15, 15 } },    // integer halves
        { 200, 300, 1, { 181, 26, 15, 15 } },    // under the row, at the right edge
        { 200, 300, 3, { 181, 70, 15, 15 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AutomationList::getAddButtonArea (c.width, c.height, c.rows, 22), c.expected) << c.rows;

    // The same placement in the component, before and after the first addition.
    EXPECT_EQ (list.getAddButton().getBounds(), AutomationList::getAddButtonArea (200, 300, 0, 22));
    list.setProcessor (&processor());
    // Menu ids are one-based, as 0 means dismissed, so 3 adds parameter 2 and makes the first row.
    AutomationList::myMenuCallback (3, &list);
    EXPECT_EQ (list.getAddButton().getBounds(), AutomationList::getAddButtonArea (200, 300, 1, 22));
}

TEST_F (AutomationListTest, RowsAndHintTakeTheirColoursFromTheScheme)
{
    const auto text = juce::Colour (0xffd0d8e0);
    const auto accent = juce::Colour (0xff20a0ff);
    const auto raised = juce::Colour (0xff506070);
    // The seed's brightness picks the variant. These two have 0x40 / 255, about 0.25, and 0xe0 /
    // 255, about 0.88, one for each side of the switch.
    const auto darkSeed = juce::Colour (0xff203040);
    const auto lightSeed = juce::Colour (0xffc0d0e0);
    const auto mix = text.interpolatedWith (accent, 0.5f);

    const auto plain = AutomationList::getRowLook (false, text, accent, darkSeed);
    EXPECT_FALSE (plain.fillsBackground);
    EXPECT_EQ (plain.text, text);

    const auto selected = AutomationList::getRowLook (true, text, accent, darkSeed);
    EXPECT_TRUE (selected.fillsBackground);
    EXPECT_EQ (selected.background, mix.withBrightness (0.2f));
    EXPECT_EQ (selected.text, mix.withBrightness (0.8f));

    // On a light seed the text is darkened to 0.66, selected or not. The tolerance covers the
    // rounding to 8-bit channels.
    for (bool isSelected : { false, true })
        EXPECT_NEAR (AutomationList::getRowLook (isSelected, text, accent, lightSeed).text.getBrightness(), 0.66f, 0.01f);

    // 0xb2 is 178 of 255, an opacity of about 0.7. Both dark seeds give the faded text colour,
    // while the light one gives raised unchanged.
    EXPECT_EQ (AutomationList::getHintColour (text, raised, darkSeed), text.withAlpha ((juce::uint8) 0xb2));
    EXPECT_EQ (AutomationList::getHintColour (text, raised, juce::Colours::black), text.withAlpha ((juce::uint8) 0xb2));
    EXPECT_EQ (AutomationList::getHintColour (text, raised, lightSeed), raised);
}

TEST_F (AutomationListTest, AddMenuListsEveryParameterWithOneHeaderPerGroupRun)
{
    EXPECT_EQ (list.buildAddMenu().getNumItems(), 0) << "no menu without a processor";

    list.setProcessor (&processor());
    const auto entries = entriesOf (list.buildAddMenu());

    // One header and five parameters. Drive has no group tint and lies between Resonance and
    // Width, which have it, yet no second header follows: a parameter without a group doesn't end
    // the run.
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "Filter");

    const auto tint = AutomationList::getGroupTint (list.findColour (textColourId), 1);
    const std::pair<juce::String, bool> expected[] = { { "Cutoff", true }, { "Resonance", true }, { "Drive", false },
                                                       { "Width", true }, { "Tone", false } };

    for (int i = 0; i < 5; ++i)
    {
        // Skips the header at index 0. The id is the parameter's index plus one, because 0 is the
        // menu's result when it is dismissed.
        const auto& e = entries[(size_t) i + 1];
        EXPECT_FALSE (e.header) << i;
        EXPECT_EQ (e.id, i + 1);
        EXPECT_EQ (e.text, expected[i].first);
        EXPECT_EQ (e.colour, expected[i].second ? tint : juce::Colour()) << i;
    }

    EXPECT_EQ (AutomationList::getGroupTint (juce::Colours::white.withHue (0.2f), 2),
               juce::Colours::white.withHue (0.2f).withSaturation (0.5f).withRotatedHue (0.2f));
}

TEST_F (AutomationListTest, FirstAdditionBecomesTheSelectionAndRepeatedOnesAddNoRow)
{
    list.setProcessor (&processor());
    gktest::ChangeCounter changes (list);
    EXPECT_EQ (list.getSelectedAutomator(), nullptr);

    AutomationList::myMenuCallback (3, &list); // "Drive"
    ASSERT_EQ (list.getAutomatedNames(), juce::StringArray ("Drive"));
    EXPECT_TRUE (param (2).isAutomating());
    EXPECT_EQ (list.getSelectedAutomator(), param (2).getAutomator());
    EXPECT_EQ (list.getSelectedRowIndex(), 0);
    EXPECT_EQ (list.getSelectedRow(), 0);

    AutomationList::myMenuCallback (1, &list); // "Cutoff" is appended; the last row is selected
    EXPECT_EQ (list.getAutomatedNames(), juce::StringArray ("Drive", "Cutoff"));
    EXPECT_EQ (list.getSelectedAutomator(), param (0).getAutomator());

    // Stopped elsewhere, then added again from the menu: no second row, the automation runs
    // again, and the last row (another parameter's) is selected.
    clickRow (0);
    EXPECT_EQ (list.getSelectedAutomator(), param (2).getAutomator());
    // Goes past the list, so its row stays and the next call finds the name already there.
    param (2).getAutomator()->setAutomating (false);
    AutomationList::myMenuCallback (3, &list);
    EXPECT_EQ (list.getAutomatedNames(), juce::StringArray ("Drive", "Cutoff"));
    EXPECT_TRUE (param (2).isAutomating());
    EXPECT_EQ (list.getSelectedRow(), 1);
    EXPECT_EQ (list.getSelectedAutomator(), param (0).getAutomator());

    EXPECT_TRUE (gktest::pumpUntil ([&] { return changes.get() >= 1; })) << "selections are announced (asynchronously, coalesced)";

    AutomationList::myMenuCallback (0, &list); // dismissed
    EXPECT_EQ (list.getNumRows(), 2);
    EXPECT_EQ (param (1).getAutomator(), nullptr) << "parameters never touched get no automator";
}

TEST_F (AutomationListTest, ClickingARowSelectsItsAutomatorAndTakesTheKeyboardFocus)
{
    processor().automate (1);
    processor().automate (4);
    list.setProcessor (&processor());
    ASSERT_EQ (list.getAutomatedNames(), juce::StringArray ("Resonance", "Tone"));
    EXPECT_EQ (list.getSelectedAutomator(), param (1).getAutomator());
    settle(); // the binding's own announcements

    // Made after settle(), so it starts at 0 and the exact count below belongs to the click alone.
    gktest::ChangeCounter changes (list);
    clickRow (1);
    EXPECT_EQ (list.getSelectedRowIndex(), 1);
    EXPECT_EQ (list.getSelectedAutomator(), param (4).getAutomator());
    EXPECT_TRUE (gktest::pumpUntil ([&] { return changes.get() >= 1; }));
    ASSERT_TRUE (gktest::settleNotices()); // a second message would have come by now
    EXPECT_EQ (changes.get(), 1) << "coalesced";

    // The delete key then stops that automation and removes its row, while the selected
    // automator stays (the panel keeps showing it) and nothing is announced.
    pressDelete();
    EXPECT_FALSE (param (4).isAutomating());
    EXPECT_TRUE (param (1).isAutomating());
    EXPECT_EQ (list.getAutomatedNames(), juce::StringArray ("Resonance"));
    // The row index and the selected automator are separate states: the first is reset to -1, the
    // second still points to the stopped automator.
    EXPECT_EQ (list.getSelectedRowIndex(), -1);
    EXPECT_EQ (list.getSelectedAutomator(), param (4).getAutomator());
    EXPECT_TRUE (gktest::pumpUntil ([&] { return changes.get() >= 1; }));
    ASSERT_TRUE (gktest::settleNotices()); // a second message would have come by now
    // The click already brought the counter to 1, so the pump above returns at once, and a count
    // still at 1 after settling shows that the deletion sent nothing.
    EXPECT_EQ (changes.get(), 1) << "coalesced";
}

TEST_F (AutomationListTest, FollowsTheProcessorsChangeMessages)
{
    processor().automate (0);
    processor().automate (2);
    list.setProcessor (&processor());
    ASSERT_EQ (list.getAutomatedNames(), juce::StringArray ("Cutoff", "Drive"));

    // A preset load, say: one automation stops, another starts.
    processor().automate (0, false);
    processor().automate (3);
    processor().sendChangeMessage();
    // There are two rows before and after, so the name at index 1 is what shows that the message
    // arrived.
    ASSERT_TRUE (gktest::pumpUntil ([this] { return list.getNumRows() == 2 && list.getAutomatedNames()[1] == "Width"; }));
    EXPECT_EQ (list.getAutomatedNames(), juce::StringArray ("Drive", "Width"));

    // Rebinding brings the rows in line with the new processor and follows only that one.
    gktest::AutomatedProcessor other;
    other.automate (1);
    list.setProcessor (&other);
    EXPECT_EQ (list.getAutomatedNames(), juce::StringArray ("Resonance"));
    processor().automate (4);
    processor().sendChangeMessage();
    // Gives a message from the old processor time to arrive, so that the unchanged rows prove it
    // is no longer followed.
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (list.getAutomatedNames(), juce::StringArray ("Resonance"));
    // other is local and goes before the fixture's list does, so it is unbound here.
    list.setProcessor (nullptr);
}

TEST_F (AutomationListTest, TwoParametersOfOneNameShareTheFirstOnesRow)
{
    // Becomes parameter 5, after the five that the processor starts with. Its name then equals
    // that of parameter 4.
    auto* twin = processor().addParam (new MidiParam ("Tone2", { 0.0f, 1.0f }));
    twin->setName ("Tone");
    list.setProcessor (&processor());
    EXPECT_EQ (list.findParameterFor ("Tone"), 4);
    EXPECT_EQ (list.findParameterFor ("tone"), -1) << "names match case-sensitively";

    // Starts the twin by index, but the row is looked up by name. "Tone" resolves to 4, so the
    // selection goes to the first one's automator, while the twin is the one switched on.
    list.setAutomating (5, true);
    EXPECT_EQ (list.getAutomatedNames(), juce::StringArray ("Tone"));
    EXPECT_EQ (list.getSelectedAutomator(), param (4).getAutomator()) << "the row designates the first";
    EXPECT_TRUE (twin->isAutomating());
}

TEST_F (AutomationListTest, WithoutAProcessorNothingIsCreatedOrSwitched)
{
    processor().automate (1);
    list.setProcessor (&processor());
    ASSERT_EQ (list.getNumRows(), 1);
    host.reset(); // the processor goes

    EXPECT_EQ (list.getProcessor(), nullptr);
    EXPECT_EQ (list.buildAddMenu().getNumItems(), 0);
    list.getAddButton().triggerClick();
    ASSERT_TRUE (gktest::settleNotices()); // a menu would be open by now
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false) << "no menu opened";

    clickRow (0);
    EXPECT_EQ (list.getSelectedRowIndex(), 0) << "a click only stores the row";
    pressDelete();
    EXPECT_EQ (list.getNumRows(), 0) << "deleting only removes the row";

    AutomationList::myMenuCallback (2, &list);
    EXPECT_EQ (list.getNumRows(), 0);
    EXPECT_EQ (list.getSelectedAutomator(), nullptr);
}

TEST_F (AutomationListTest, DrawsTheHintWhileEmptyAndTheRowsOnceFilled)
{
    const auto hint = list.findColour (textColourId).withAlpha ((juce::uint8) 0xb2);
    // Counts the bright pixels in a band of 120 x 30 near the centre. The threshold is 0.6 of the
    // hint's brightness, so the soft edges of the letters count only in part.
    const auto countHintPixels = [&] (const juce::Image& image)
    {
        int n = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 140; y < 170; ++y)
            for (int x = 40; x < 160; ++x)
                if (data.getPixelColour (x, y).getBrightness() > hint.getBrightness() * 0.6f)
                    ++n;

        return n;
    };

    const auto empty = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
    EXPECT_GT (countHintPixels (empty), 20) << "\"Add Automation\" in the middle";

    list.setProcessor (&processor());
    AutomationList::myMenuCallback (1, &list);
    const auto filled = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
    // The one row ends at y 22 and the button under it at 26 + 15 = 41, well above the band that
    // starts at 140, so the count must be exactly 0.
    EXPECT_EQ (countHintPixels (filled), 0);

    const auto look = AutomationList::getRowLook (true, list.findColour (textColourId), list.findColour (accentColourId),
                                                  juce::LookAndFeel::getDefaultLookAndFeel().findColour (seedColourId));
    const juce::Image::BitmapData data (filled, juce::Image::BitmapData::readOnly);
    // Row 0 spans y 0 to 21. The point is at half height and well to the right, to meet the
    // background and not the name.
    const auto c = data.getPixelColour (150, 11);
    EXPECT_NEAR (c.getBrightness(), look.background.getBrightness(), 0.08f) << "the selected row's background";
}
