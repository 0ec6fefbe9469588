/*
 * Shows the children of a ValueTree as table rows, with sorting, selection, paging and file drags.
 * Column ids are one-based places in columnProperties, which holds the whole property names while
 * the header may show shortened ones, so the two must be filled together. Changes to the tree
 * reach the list directly on the message thread and through an async update from elsewhere. Clicks
 * put a copy of the selected row into focusedItem, and scrolling to the bottom can ask for another
 * page through two replaceable callbacks.
 */
#include "ValueTreeTable.h"

#include "CellComponent.h"
#include "BrowserHelpers.h"
#include "content/libraryManager.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
    int textWidth (const juce::String& text)
    {
        return (int) std::ceil (juce::Font().getStringWidthFloat (text));
    }

    // The floor of 1.5 times the name's width wins over the cap of 200: for a name 40 wide, 50
    // becomes 60 and 250 becomes 200, but a name 160 wide gives 240.
    int flooredAndCapped (int w, const juce::String& name)
    {
        const auto m = (int) (textWidth (name) * 1.5);
        return w < m ? m : juce::jmin (w, 200);
    }
} // namespace

ValueTreeTable::ValueTreeTable (juce::ValueTree rowsTree)
    : rows (rowsTree)
{
    setRepaintsOnMouseActivity (true);
    list.setModel (this);

    if (rows.getNumChildren() > 0)
    {
        const auto first = rows.getChild (0);

        for (int i = 0; i < first.getNumProperties(); ++i)
        {
            columnProperties.add (first.getPropertyName (i).toString());
            list.getHeader().addColumn (first.getPropertyName (i).toString(), i + 1, 150, 150, 300);
        }
    }

    list.setHeaderHeight (20);
    list.setOutlineThickness (2);
    list.setColour (juce::ListBox::outlineColourId,
                    findColour (panelColourId).interpolatedWith (findColour (raisedColourId), 0.5f));
    list.setOpaque (false);
    addAndMakeVisible (list);

    list.getHeader().setSortColumnId (1, true);
    list.setMultipleSelectionEnabled (false);
    list.updateContent();

    // Listening to nested children as well brings drags and wheel moves made over the cells to the
    // handlers below.
    addMouseListener (this, true);
    focusedItem.addListener (this);
    rows.addListener (this);

    requestNextPage = [this]
    {
        if (auto* library = sharedData->getLibrary(); library != nullptr && library->api != nullptr)
            library->api->nextPageOfSearchResults();
    };

    canRequestPage = [this]
    {
        auto* library = sharedData->getLibrary();
        return library != nullptr && library->api != nullptr && ! library->api->isWorkerRunning();
    };
}

ValueTreeTable::~ValueTreeTable()
{
    // A refresh that is still posted must not run on a destroyed table.
    cancelPendingUpdate();
    removeMouseListener (this);
    focusedItem.removeListener (this);
    rows.removeListener (this);
}

//==============================================================================
int ValueTreeTable::getColumnWidthForName (const juce::String& name)
{
    int w = textWidth (name) + 8;

    const struct { const char* name; int width; } fixed[] {
        { "name", 85 }, { "title", 100 }, { "group", 40 }, { "price", 50 },
        { "artist", 200 }, { "producer", 200 }, { "user", 100 }
    };

    for (const auto& f : fixed)
        if (name.equalsIgnoreCase (f.name))
            w = f.width;

    return flooredAndCapped (w, name);
}

// Five text columns ignore their value and start from 100, so "title" gives 108 unless the floor
// set by the name is higher.
int ValueTreeTable::getColumnWidthForValue (const juce::String& name, const juce::String& valueText)
{
    int w = textWidth (valueText);

    for (const auto* wide : { "name", "title", "artist", "producer", "user" })
        if (name.equalsIgnoreCase (wide))
            w = 100;

    return flooredAndCapped (w + 8, name);
}

// "price_usd" is shown as "price"; a name without "_" stays whole.
juce::String ValueTreeTable::getColumnTitle (const juce::String& name)
{
    return name.upToFirstOccurrenceOf ("_", false, false);
}

juce::File ValueTreeTable::getExternalDragFile (const juce::ValueTree& node)
{
    return getTrustedLocalFile (node);
}

void ValueTreeTable::setColumnNames (const juce::StringArray& names)
{
    auto& header = list.getHeader();
    header.removeAllColumns();
    columnProperties = names;

    for (int i = 0; i < names.size(); ++i)
    {
        const auto w = getColumnWidthForName (names[i]);
        header.addColumn (getColumnTitle (names[i]), i + 1, w + 10, w + 10, 250);
    }

    // The header clamps these widths to each column's own limits: "artist" in second place has a
    // minimum of 210, so it does not shrink to 65.
    const int widths[] { 120, 65, 70 };

    for (int id = 1; id <= 3; ++id)
        if (header.getIndexOfColumnId (id, false) >= 0)
            header.setColumnWidth (id, widths[id - 1]);

    list.updateContent();
}

void ValueTreeTable::setRows (juce::ValueTree rowsTree)
{
    if (rowsTree == rows)
        return;

    // The listener is off while the handle is pointed at the other tree, then goes onto the new
    // one. Columns are kept, but the selection is dropped because its row numbers belonged to the
    // old tree.
    rows.removeListener (this);
    rows = rowsTree;
    rows.addListener (this);
    list.deselectAllRows();
    refreshList();
}

void ValueTreeTable::addColumnsFrom (const juce::ValueTree& child)
{
    columnProperties.clear();

    for (int i = 0; i < child.getNumProperties(); ++i)
        columnProperties.add (child.getPropertyName (i).toString());

    // Walking backwards puts the last property leftmost, while each id still matches its place in
    // columnProperties: id, title, price appear as price (3), title (2), id (1).
    for (int i = child.getNumProperties(); --i >= 0;)
    {
        const auto name = child.getPropertyName (i).toString();
        const auto w = getColumnWidthForValue (name, child.getProperty (name).toString());
        list.getHeader().addColumn (getColumnTitle (name), i + 1, w, w, 250);
    }
}

void ValueTreeTable::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        triggerAsyncUpdate();
        return;
    }

    // Additions below a row and to focusedItem arrive here too, so the parent is checked before a
    // child may define the columns of an empty header.
    if (parent == rows && list.getHeader().getNumColumns (false) == 0)
        addColumnsFrom (child);

    list.updateContent();
    list.repaint();
    resized();
}

void ValueTreeTable::refreshList()
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        triggerAsyncUpdate();
        return;
    }

    list.updateContent();
    list.repaint();
}

// Runs on the message thread, so refreshList takes its direct path and does not post itself again.
void ValueTreeTable::handleAsyncUpdate()
{
    refreshList();
}

//==============================================================================
int ValueTreeTable::getNumRows()
{
    return rows.isValid() ? rows.getNumChildren() : 0;
}

void ValueTreeTable::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    auto c = findColour (panelColourId);

    if (rowIsSelected)
        c = c.interpolatedWith (findColour (accentColourId), 0.5f);
    else if (rowNumber % 2 == 0)
        c = c.contrasting (0.1f);

    if (! c.isTransparent())
        g.fillAll (c);
}

juce::Component* ValueTreeTable::refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                                         juce::Component* existing)
{
    auto& header = list.getHeader();
    const auto name = header.getIndexOfColumnId (columnId, false) >= 0 ? header.getColumnName (columnId) : juce::String();
    const auto node = rows.getChild (rowNumber);

    auto* cell = dynamic_cast<CellComponent*> (existing);

    // a cell made for another column is not reused: its column decides its buttons
    if (cell != nullptr && cell->getColumnName() != name)
    {
        // The table hands over an existing cell for reuse or deletion, so one that is not returned
        // has to be deleted here.
        delete existing;
        cell = nullptr;
    }

    if (cell == nullptr)
        return new CellComponent (this, node, name);

    juce::ignoreUnused (isRowSelected);
    cell->setNode (node);
    return cell;
}

juce::ValueTree ValueTreeTable::firstSelectedNode()
{
    const auto row = list.getSelectedRow (0);
    return row >= 0 ? rows.getChild (row) : juce::ValueTree();
}

void ValueTreeTable::cellClicked (int, int, const juce::MouseEvent&)
{
    setFocusedItem (firstSelectedNode(), false);
}

void ValueTreeTable::cellDoubleClicked (int, int, const juce::MouseEvent&)
{
    setFocusedItem (firstSelectedNode(), true);
}

// Replaces the focused copy, or just clears it when item is invalid. A copy is needed because a
// tree node can have only one parent, and the row must stay in rows. Listeners are told only when
// notify is set, which a double click does and a single click does not.
void ValueTreeTable::setFocusedItem (juce::ValueTree item, bool notify)
{
    focusedItem.removeAllChildren (nullptr);

    if (item.isValid())
        focusedItem.appendChild (item.createCopy(), nullptr);

    // The lookup is by identity, so a copy of a row gives -1 and leaves the selection as it was.
    const auto index = rows.indexOf (item);

    if (item.isValid() && index >= 0)
        list.selectRow (index, false, true);

    if (notify)
        sendChangeMessage();

    list.updateContent();
    list.repaint();
}

void ValueTreeTable::sortOrderChanged (int newSortColumnId, bool)
{
    if (newSortColumnId == 0)
        return;

    // Only a repeated column flips the direction; another column keeps the current one. From
    // column 1 ascending, choosing 2 sorts ascending, 2 again descending, and 1 then stays
    // descending.
    if (newSortColumnId == sortColumn)
        ascending = ! ascending;

    sortColumn = newSortColumnId;

    // by the column's whole property name: a title cut at "_" names no property
    sorter.property = list.getHeader().getIndexOfColumnId (newSortColumnId, false) >= 0
                          ? columnProperties[newSortColumnId - 1]
                          : juce::String();
    sorter.ascending = ascending;
    // This reorders the tree itself, so everyone who shares it sees the new order; rows that
    // compare equal may change places.
    rows.sort (sorter, nullptr, false);

    if (rows.getNumChildren() > 1)
    {
        list.updateContent();
        list.repaint();
    }
}

int ValueTreeTable::getColumnAutoSizeWidth (int columnId)
{
    const auto title = list.getHeader().getColumnName (columnId);

    if (title.containsIgnoreCase ("artist"))
        return 100;

    if (title.containsIgnoreCase ("title"))
        return 130;

    // the widest cell text of the column
    int widest = 20;

    // Every row is measured; with no rows the result is 20 + 8 = 28.
    for (const auto& row : rows)
        widest = juce::jmax (widest, textWidth (CellComponent::getCellText (row, title)));

    return widest + 8;
}

juce::var ValueTreeTable::getDragSourceDescription (const juce::SparseSet<int>& selected)
{
    if (selected.isEmpty())
        return {};

    // Only text that looks like a web address becomes a description; the void value returned
    // otherwise keeps the table from starting a drag.
    const auto text = getDragText (rows.getChild (selected[0]));
    return juce::URL::isProbablyAWebsiteURL (text) ? juce::var (text) : juce::var();
}

//==============================================================================
bool ValueTreeTable::pageAtEnd()
{
    auto* viewport = list.getViewport();

    if (viewport == nullptr)
        return false;

    const auto contentHeight = viewport->getViewedComponent() != nullptr ? viewport->getViewedComponent()->getHeight() : 0;
    const auto viewHeight = viewport->getViewHeight();

    // Content that fits has no end to reach, and leaving here also keeps the range below from
    // being zero.
    if (contentHeight <= viewHeight)
        return false;

    const auto range = contentHeight - viewHeight;

    if ((double) viewport->getViewPositionY() / (double) range < 1.0)
        return false;

    if (canRequestPage == nullptr || canRequestPage())
    {
        if (requestNextPage != nullptr)
            requestNextPage();

        // Stepping back from the end means the user must scroll down again before another page is
        // asked for. With content 1000 and view 200 the range is 800, and the position goes from
        // 800 to 760.
        viewport->setViewPosition (viewport->getViewPositionX(), juce::jmax (0, juce::roundToInt (range * 0.95)));
    }

    // True means the list was at its end, even if no page could be requested; mouseDrag then
    // starts no file drag for this event.
    return true;
}

void ValueTreeTable::mouseDrag (const juce::MouseEvent& e)
{
    if (pageAtEnd())
        return;

    if (isDragAndDropActive() || e.getDistanceFromDragStart() < 10)
        return;

    // The event may come from a nested cell, so the press is converted to table coordinates before
    // presses on the header or the scroll bar strips are ruled out.
    const auto press = e.getEventRelativeTo (this).getMouseDownPosition();
    const auto bar = list.getViewport() != nullptr ? list.getViewport()->getScrollBarThickness() : 0;

    if (press.x >= getWidth() - bar || press.y >= getHeight() - bar || press.y < list.getHeader().getHeight())
        return;

    // An empty File means the selected row has nothing to drag; the false argument tells the
    // receiver that it may not move the file.
    if (const auto file = getExternalDragFile (firstSelectedNode()); file != juce::File())
        performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
}

void ValueTreeTable::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    pageAtEnd();
}

void ValueTreeTable::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::green);
}

void ValueTreeTable::resized()
{
    list.setBounds (getLocalBounds());
    repaint();
}
