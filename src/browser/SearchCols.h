#pragma once

#include "BrowserHelpers.h"
#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class API_Adaptor;
class InternalPlugin;

//==============================================================================
/**
    The search results as two columns in scroll views: the packs on the left (the selected one
    drawn large with its buttons) and the selected pack's presets or clips on the right, with a
    "more" button below them.

    The columns follow their panel's results tree as a listener: new packs become pack widgets,
    new items of the selected pack become rows, a replaced tree empties both. The tree is only
    changed on the message thread; the widgets are made there too, from posted steps holding a
    safe pointer. Paging and pack views use the panel's own query.

    Message thread only.
*/
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener
{
public:
    //==============================================================================
    class PackColumn : public ColorShiftingComponent
    {
    public:
        class PackItem;

        PackColumn();
        ~PackColumn() override;

        void clear();
        void paint (juce::Graphics&) override {}
        void resized() override;

        /** Marks the widget of pack selected and the others not. */
        void setSelectedPack (juce::ValueTree pack);

        juce::ValueTree selectedPack;
        juce::OwnedArray<PackItem> items;
    };

    //==============================================================================
    class PresetColumn : public ColorShiftingComponent
    {
    public:
        class PresetItem;

        PresetColumn();
        ~PresetColumn() override;

        void clear();
        void paint (juce::Graphics&) override {}
        void resized() override;

        /** One row per child of list, reusing the rows that show the same nodes. */
        void setPresets (juce::ValueTree list);

        /** Marks the row of item selected and the others not. */
        void setSelectedItem (juce::ValueTree item);

        juce::ValueTree presetList;
        juce::ValueTree selectedItem;
        juce::TextButton moreButton { "more" };
        juce::OwnedArray<PresetItem> items;
    };

    //==============================================================================
    SearchCols (InternalPlugin* plugin, PanelQuery& query);
    ~SearchCols() override;

    /** Fetches the item's content when it is not on disk; the finished download goes to this
        panel's plug-in alone. */
    void downloadAsset (juce::ValueTree& item);

    /** Whether "more" is shown for the selected pack. Pure. */
    static bool isMoreVisible (int selectedPackId, const SearchParameters& q, bool scrollBarVisible);

    /** The "more" button's click. */
    void moreClicked();

    /** Views a pack's items through the panel's query: a clip pack (with "producer") by its
        pack view, a preset pack by a presets search of that pack. */
    void viewPack (juce::ValueTree pack);

    /** Buys a whole pack once the user has confirmed it with its price; the balance is kept
        as the other purchases keep it. */
    void buyPack (juce::ValueTree pack);

    /** Asks whether to buy an item (named with its price); tests answer it themselves. */
    static std::function<void (const juce::String& item, std::function<void (bool)> answer)> confirmPurchase;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void scrollBarMoved (juce::ScrollBar*, double) override;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    /** Makes pack the selected pack and shows its items (as a click on it does). */
    void selectPack (juce::ValueTree pack);

    InternalPlugin* plugin = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* libraryClient = nullptr;
    PanelQuery& query;
    juce::ValueTree results;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport;
    juce::Viewport presetViewport;

    /** Called whenever the selected pack changes (the panel's table follows it). */
    std::function<void (juce::ValueTree)> onPackSelected;

private:
    void rebuildPacks();
    void insertRow (juce::ValueTree child);
    void clickRow (int index, const juce::MouseEvent& e);
    void itemStatusClicked (juce::ValueTree item);

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
