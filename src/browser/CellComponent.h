#pragma once

#include "core/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ValueTreeTable;

//==============================================================================
/**
    One cell of a ValueTreeTable: one property of one row node as text, coloured by whether the
    row's content is on disk, downloadable, online only or missing; a preview button in the
    "name" and "title" columns and a buy button in a "price" column.

    The node is the table's own row (shared, not copied), read afresh at every paint; the table
    reuses a cell for another row by handing it the new node. A press focuses the row and starts
    or stops its preview (the player fetches web content on its own thread, so a press never
    waits on the network); a double click announces the row; a drag carries its link; the buy
    button asks once for confirmation with the price and buys without blocking the interface.
    Administrators get a menu of the store's packs, "Delete" and the row's properties.

    Message thread only.
*/
class CellComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener
{
public:
    CellComponent (ValueTreeTable* ownerTable, juce::ValueTree rowNode, const juce::String& column);
    ~CellComponent() override;

    /** Shows another row (or, with an invalid tree, a row without data). */
    void setNode (juce::ValueTree newNode);
    juce::ValueTree getNode() const             { return node; }
    const juce::String& getColumnName() const   { return columnName; }

    /** The cell's text. */
    juce::String getCellTextValue() const;

    /** The cell text of column for node. Pure. */
    static juce::String getCellText (const juce::ValueTree& node, const juce::String& column);

    /** The address of the row's content: "download_link", else "preview_link", else a local
        entry's "path", else for a positive "id" the store's clip download address; or empty. */
    juce::String getNodeAssetURL() const;
    static juce::String getNodeAssetURL (const juce::ValueTree& node);

    /** True while the shared preview player plays this row's content. */
    bool isCurrentlyPreviewing() const;

    /** True when the buy button may buy: not owned and a known price above zero. Pure. */
    static bool isBuyable (const juce::ValueTree& node);

    /** The administrator's menu closed with result. The pack items' numbers map to packIds by
        position; the cell is looked at only while it exists. */
    static void adminMenuCallback (int result, juce::Component::SafePointer<CellComponent> cell,
                                   juce::Array<int> packIds);

    /** Menu item numbers of the administrator's menu. */
    enum AdminMenuIds
    {
        deleteItemId = 1,
        firstPackItemId = 1000,
        firstPropertyItemId = 1000000
    };

    /** The administrator's menu for node from a "presets/list_packs/" answer tree; packIds
        receives the pack ids in item order. */
    static juce::PopupMenu makeAdminMenu (const juce::ValueTree& node, const juce::ValueTree& packList,
                                          juce::Array<int>& packIds);

    juce::DrawableButton& getBuyButton() noexcept   { return buyButton; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    bool isPriceColumn() const      { return columnName.equalsIgnoreCase ("price"); }
    bool hasPreviewColumn() const   { return columnName.equalsIgnoreCase ("name") || columnName.equalsIgnoreCase ("title"); }
    void openAdminMenu();

    juce::ValueTree node;
    juce::String columnName;
    ValueTreeTable* owner = nullptr;
    juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageFitted };
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CellComponent)
};
