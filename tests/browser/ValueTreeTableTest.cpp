/*
 * Checks a table component that shows a juce::ValueTree as rows and columns: header widths and
 * titles, sort order, focus, drag data and updates when the tree changes. A ValueTree is a
 * reference-counted handle, so a test and its table share the same rows, and a sort shows up in
 * the test's own tree. Header and sort results are asserted right after the call, while change
 * messages and rows added by another thread are checked only after the message queue has been
 * pumped.
 */
#include "browser/ValueTreeTable.h"

#include "support/MessagePump.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    juce::ValueTree row (const char* name, const char* user = nullptr)
    {
        juce::ValueTree t ("Preset");
        t.setProperty ("name", name, nullptr);

        // Without a user the property is absent, not empty, so columns taken from such a row would
        // not include it.
        if (user != nullptr)
            t.setProperty ("user_name", user, nullptr);

        return t;
    }

    juce::StringArray namesOf (const juce::ValueTree& rows)
    {
        juce::StringArray names;

        for (const auto& r : rows)
            names.add (r.getProperty ("name").toString());

        return names;
    }

    // Measured with the default font and rounded up, so the expected widths follow the machine's
    // font instead of fixed pixel numbers.
    int textWidth (const juce::String& s) { return (int) std::ceil (juce::Font().getStringWidthFloat (s)); }

    struct ChangeCount : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };
} // namespace

TEST (ValueTreeTable, ColumnWidthsByName)
{
    // The cast drops the fraction: a name 33 px wide gives 49, not 49.5.
    const auto floorOf = [] (const char* name) { return (int) (textWidth (name) * 1.5); };

    EXPECT_EQ (ValueTreeTable::getColumnWidthForName ("name"), juce::jmax (85, floorOf ("name")));
    EXPECT_EQ (ValueTreeTable::getColumnWidthForName ("Title"), 100);
    EXPECT_EQ (ValueTreeTable::getColumnWidthForName ("group"), juce::jmax (40, floorOf ("group")));
    EXPECT_EQ (ValueTreeTable::getColumnWidthForName ("artist"), 200);
    EXPECT_EQ (ValueTreeTable::getColumnWidthForName ("user"), 100);
    // Once the text is wider than 16 px the 1.5 factor beats the 8 px of padding: 60 px of text
    // gives 90 against 68.
    EXPECT_EQ (ValueTreeTable::getColumnWidthForName ("user_name"), juce::jmax (textWidth ("user_name") + 8, floorOf ("user_name")));

    // never wider than 200 from its text, never narrower than 1.5 x the name
    const juce::String longName ("a_really_long_property_name_for_a_column_header");
    EXPECT_EQ (ValueTreeTable::getColumnWidthForName (longName), juce::jmax (200, (int) (textWidth (longName) * 1.5)));

    // These three cases fit a title cut at the first underscore, which leaves nothing of a name
    // that starts with one.
    EXPECT_EQ (ValueTreeTable::getColumnTitle ("user_name"), "user");
    EXPECT_EQ (ValueTreeTable::getColumnTitle ("_private"), "");
    EXPECT_EQ (ValueTreeTable::getColumnTitle ("title"), "title");
}

TEST (ValueTreeTable, SetColumnNamesKeepsEachWithinItsLimits)
{
    ValueTreeTable table (juce::ValueTree ("rows"));
    table.setColumnNames ({ "name", "user_name" });
    auto& header = table.getList().getHeader();

    ASSERT_EQ (header.getNumColumns (false), 2);
    // Column ids start at 1, since JUCE reserves 0 for "no column", so the first name in the list
    // is column 1.
    EXPECT_EQ (header.getColumnName (1), "name");
    EXPECT_EQ (header.getColumnName (2), "user");
    EXPECT_EQ (header.getColumnWidth (1), 120);
    EXPECT_EQ (header.getColumnWidth (2), ValueTreeTable::getColumnWidthForName ("user_name") + 10); // 65 is below its floor

    table.setColumnNames ({});
    EXPECT_EQ (header.getNumColumns (false), 0);

    // a table without columns takes them from its first row
    juce::ValueTree rows ("rows");
    ValueTreeTable fresh (rows);
    // Puts the table back into the state without columns, whatever its constructor set up. The
    // append below must then fill the header within the same call, because nothing is pumped
    // before the asserts.
    fresh.getList().getHeader().removeAllColumns();
    rows.appendChild (row ("kick", "ana"), nullptr);
    EXPECT_EQ (fresh.getList().getHeader().getNumColumns (false), 2);
    EXPECT_EQ (fresh.getList().getHeader().getColumnName (2), "user");
}

TEST (ValueTreeTable, SortsNaturallyAndFlipsOnTheSameColumn)
{
    juce::ValueTree rows ("rows");

    for (auto* n : { "a10", "B", "a2", "b1" })
        rows.appendChild (row (n), nullptr);

    // A row without the sorted property reads as an empty string, so it comes first ascending and
    // last descending.
    juce::ValueTree unnamed ("Preset");
    unnamed.setProperty ("user_name", "x", nullptr);
    rows.appendChild (unnamed, nullptr);

    ValueTreeTable table (rows);
    table.setColumnNames ({ "name", "user_name" });

    // The flag passed in does not choose the direction: it is true here and the result is
    // descending. Ascending order is "", a2, a10, B, b1, as 2 counts as less than 10 and case is
    // ignored.
    table.sortOrderChanged (1, true);    // the same column as the start: reversed
    EXPECT_FALSE (table.isAscending());
    EXPECT_EQ (namesOf (rows), juce::StringArray ({ "b1", "B", "a10", "a2", "" }));

    table.sortOrderChanged (1, true);
    EXPECT_EQ (namesOf (rows), juce::StringArray ({ "", "a2", "a10", "B", "b1" }));

    table.sortOrderChanged (2, true);    // another column keeps the direction, and sorts by its whole property
    EXPECT_TRUE (table.isAscending());
    EXPECT_EQ (table.getSortColumn(), 2);
    // The four rows without a user compare as empty, so "x" is last ascending and moves to the
    // front on the flip below.
    EXPECT_EQ (rows.getChild (rows.getNumChildren() - 1).getProperty ("user_name").toString(), "x");
    table.sortOrderChanged (2, true);
    EXPECT_EQ (rows.getChild (0).getProperty ("user_name").toString(), "x");
}

TEST (ValueTreeTable, FocusedItemIsACopyAndDoubleClicksAnnounceIt)
{
    juce::ValueTree rows ("rows");
    rows.appendChild (row ("kick"), nullptr);
    rows.appendChild (row ("snare"), nullptr);
    ValueTreeTable table (rows);
    table.setSize (300, 200);
    ChangeCount changes;
    table.addChangeListener (&changes);

    table.setFocusedItem (rows.getChild (1), false);
    // focusedItem is a wrapper whose single child is the copy. A node can have only one parent, so
    // placing the row itself there would take it out of the table's tree.
    ASSERT_EQ (table.focusedItem.getNumChildren(), 1);
    EXPECT_TRUE (table.focusedItem.getChild (0).isEquivalentTo (rows.getChild (1)));
    // ValueTree compares by shared node, not by content, so this proves the copy is a separate
    // node.
    EXPECT_NE (table.focusedItem.getChild (0), rows.getChild (1));
    EXPECT_EQ (table.getList().getSelectedRow (0), 1);

    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &table, &table, juce::Time(), {}, juce::Time(), 2, false);
    table.cellDoubleClicked (1, 1, e);
    // Change messages wait in the queue, so the count is only meaningful after pumping.
    gktest::pumpQueuedMessages();
    EXPECT_EQ (changes.count, 1);

    // A click takes the focus from the selection, not from the row number it is given: with
    // nothing selected, clicking row 0 empties focusedItem.
    table.getList().deselectAllRows();
    table.cellClicked (0, 1, e);
    EXPECT_EQ (table.focusedItem.getNumChildren(), 0);
    // The listener is declared after the table and destroyed before it, so it has to be
    // unregistered first.
    table.removeChangeListener (&changes);
}

TEST (ValueTreeTable, DragsCarryWebLinksAndLocalFilesByOrigin)
{
    TempUserRoot root;
    const auto file = root.getRoot().getChildFile ("kick.wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF"));

    juce::ValueTree local ("Sample");
    local.setProperty ("path", file.getFullPathName(), nullptr);
    // Has both a path and a link, to show that the node's origin decides which of them a drag
    // carries.
    juce::ValueTree web ("object");
    web.setProperty ("path", file.getFullPathName(), nullptr);
    web.setProperty ("download_link", "https://example.com/kick.wav", nullptr);
    juce::ValueTree none ("object");

    EXPECT_EQ (ValueTreeTable::getExternalDragFile (local), file);
    EXPECT_EQ (ValueTreeTable::getExternalDragFile (web), juce::File());   // a web answer names no local file
    EXPECT_EQ (ValueTreeTable::getExternalDragFile (none), juce::File());

    juce::ValueTree rows ("rows");
    rows.appendChild (local, nullptr);
    rows.appendChild (web, nullptr);
    rows.appendChild (none, nullptr);
    ValueTreeTable table (rows);

    // The end of a juce::Range is exclusive, so { r, r + 1 } selects row r alone.
    const auto description = [&] (int r) { juce::SparseSet<int> s; s.addRange ({ r, r + 1 }); return table.getDragSourceDescription (s); };
    EXPECT_TRUE (description (0).isVoid());
    EXPECT_EQ (description (1).toString(), "https://example.com/kick.wav");
    EXPECT_TRUE (description (2).isVoid());
    EXPECT_TRUE (table.getDragSourceDescription ({}).isVoid());
}

TEST (ValueTreeTable, RowsAddedOnAWorkerShowWithoutWaitingForTheMessageThread)
{
    juce::ValueTree rows ("rows");
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name" });

    // the worker never waits for the message thread, which is busy here until it is joined
    std::thread worker ([rows] () mutable { rows.appendChild (row ("kick"), nullptr); });
    // The lambda's copy of rows still refers to the shared node, so the table's tree has the new
    // row by now; only the list has yet to catch up.
    worker.join();

    EXPECT_TRUE (gktest::pumpUntil ([&] { return table.getList().getNumRows() == 1; }));
}
