#pragma once

#include "browser/ValueTreeSorter.h"
#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    A sortable table whose rows are the children of one ValueTree and whose columns are property
    names of those rows; every cell is a CellComponent. It keeps a focused item, a copy of the row
    last clicked, announces double clicks by a change message, pages the search results when
    scrolled past its end, and lets a row's local file be dragged out of the plug-in.

    Message thread only. A change of the rows tree made on another thread is taken up by an
    asynchronous refresh: no tree callback waits for the message thread.
*/
class ValueTreeTable : public ColorShiftingComponent,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ValueTree::Listener,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster,
                       private juce::AsyncUpdater
{
public:
    explicit ValueTreeTable (juce::ValueTree rowsTree);
    ~ValueTreeTable() override;

    /** Replaces all columns by names (the title is cut at the first "_"). */
    void setColumnNames (const juce::StringArray& names);

    /** Shows the children of another tree. */
    void setRows (juce::ValueTree rowsTree);
    juce::ValueTree getRows() const                 { return rows; }

    /** Makes item the focused row (a copy); notify announces it to the change listeners. */
    void setFocusedItem (juce::ValueTree item, bool notify);

    /** The focused-item tree ("focusedItem"): the copy of the focused row as its only child. */
    juce::ValueTree focusedItem { "focusedItem" };

    /** Asks for the next page of results when scrolled past the end; by default the library
        client's current search. The search panel sets its own query's. */
    std::function<void()> requestNextPage;

    /** True while a next page may be asked for (no request running); by default the library
        client's worker is idle. */
    std::function<bool()> canRequestPage;

    /** The width of a column named name, before the header's limits. Pure. */
    static int getColumnWidthForName (const juce::String& name);

    /** The width of the column made for a property whose value reads valueText. Pure. */
    static int getColumnWidthForValue (const juce::String& name, const juce::String& valueText);

    /** The column title of a property name: up to its first "_". Pure. */
    static juce::String getColumnTitle (const juce::String& name);

    /** The local file a drag of node takes out to other applications: a local entry's
        absolute, existing "path"; otherwise an empty File. */
    static juce::File getExternalDragFile (const juce::ValueTree& node);

    /** The next page, when the list is scrolled to its end and may ask; true when it asked. */
    bool pageAtEnd();

    juce::TableListBox& getList() noexcept          { return list; }
    API_Adaptor& getWebClient() noexcept            { return webClient; }
    int getSortColumn() const noexcept              { return sortColumn; }
    bool isAscending() const noexcept               { return ascending; }

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    void deleteKeyPressed (int) override {}
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override       { return true; }
    void itemDragEnter (const SourceDetails&) override                  { repaint(); }
    void itemDropped (const SourceDetails&) override {}
    bool isInterestedInFileDrag (const juce::StringArray&) override     { return true; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { refreshList(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override       { refreshList(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override               { refreshList(); }
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

private:
    void handleAsyncUpdate() override;
    void refreshList();
    void addColumnsFrom (const juce::ValueTree& child);
    juce::ValueTree firstSelectedNode();

    juce::ValueTree rows;
    juce::StringArray columnProperties;     // the full property name of each column, by id - 1
    bool ascending = true;
    int sortColumn = 1;
    ValueTreeSorter sorter;
    juce::TableListBox list { "table", this };
    API_Adaptor webClient;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueTreeTable)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
