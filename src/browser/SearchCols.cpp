/*
 * Mirrors a search results tree as pack widgets and item rows, and turns clicks on them into
 * selecting, loading, downloading, paging or buying. Added nodes lead to a posted rebuildPacks or
 * insertRow, so the widgets are made after the merge that added the nodes has returned; a replaced
 * tree empties both columns. The selected pack drives the right column: selectPack lays out the
 * packs, fills the rows, decides on the "more" button and then calls onPackSelected. Row i must
 * stand for child i of presetList, because the click handlers go from row number to node.
 */
#include "SearchCols.h"

#include "CellComponent.h"
#include "PackItem.h"
#include "PresetItem.h"
#include "content/libraryManager.h"
#include "core/InternalPlugin.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"
#include "web/API_Adaptor.h"

// The four are defined here because the header only forward-declares PackItem and PresetItem, and
// an OwnedArray needs the complete type to delete its elements.
SearchCols::PackColumn::PackColumn() = default;
SearchCols::PackColumn::~PackColumn() = default;
SearchCols::PresetColumn::PresetColumn() = default;
SearchCols::PresetColumn::~PresetColumn() = default;

void SearchCols::PackColumn::clear()
{
    removeAllChildren();
    items.clear (true);
    // With no pack selected, the next rebuildPacks selects the first widget's pack again and
    // reports it.
    selectedPack = {};
}

void SearchCols::PresetColumn::clear()
{
    // This takes moreButton out of the column as well, as it is a child like the rows; resized()
    // puts it back.
    removeAllChildren();
    items.clear (true);
    selectedItem = {};
}

// Trees compare by node identity, so an invalid pack leaves no widget with a valid node selected.
// Only flags change here: callers follow with resized(), since a selected widget is taller than
// the others.
void SearchCols::PackColumn::setSelectedPack (juce::ValueTree pack)
{
    selectedPack = pack;

    for (auto* item : items)
        item->selected = item->pack == selectedPack;
}

void SearchCols::PresetColumn::setSelectedItem (juce::ValueTree item)
{
    selectedItem = item;

    for (auto* row : items)
        row->selected = row->node == selectedItem;

    // Rows keep one height whether selected or not, so a repaint is enough and no new layout is
    // needed.
    repaint();
}

// Stacks the widgets with gaps of 2: the selected one is a square, the others are half as high.
// With a width of 200 and the first of three packs selected, the tops are 0, 202 and 304, and the
// column ends up 406 + 16 = 422 high. The setSize at the end may call resized() again; that
// settles at once because the height follows from the width and the items.
void SearchCols::PackColumn::resized()
{
    const auto w = getWidth();

    if (items.isEmpty())
    {
        setSize (w, 16);
        return;
    }

    const auto half = (float) (w / 2);
    float y = 0.0f;

    for (auto* item : items)
    {
        if (item->selected)
        {
            item->setBounds (0, (int) y, w, w);
            y += (float) w + 2.0f;
        }
        else
        {
            item->setBounds (0, (int) y, w, (int) half);
            y += half + 2.0f;
        }
    }

    setSize (w, (int) (y + 16.0f));
}

// Rows are 20 high in steps of 24, with the button 8 below the last step. Ten rows give y = 240, a
// button from 248 to 268 and a column height of 284.
void SearchCols::PresetColumn::resized()
{
    const auto w = getWidth();
    int y = 0;

    for (auto* row : items)
    {
        row->setBounds (0, y, w, 20);
        y += 24;
    }

    const auto moreY = y + 8;

    // The button is missing on the first layout and after removeAllChildren(). Adding it with
    // addChildComponent leaves its visible flag as selectPack last set it.
    if (moreButton.getParentComponent() != this)
        addChildComponent (moreButton);

    moreButton.toFront (false);
    moreButton.setBounds (0, moreY, w, 20);
    setSize (w, moreButton.getBottom() + 16);
}

// Brings the rows in step with list by position: existing rows are pointed at new nodes, missing
// ones are added and surplus ones are dropped. Going from 8 rows to a list of 5 re-points or keeps
// the first five and deletes the last three.
void SearchCols::PresetColumn::setPresets (juce::ValueTree list)
{
    // An empty or invalid list deletes the rows here; the loops below then do nothing, and
    // resized() leaves just the button's space.
    if (! list.isValid() || list.getNumChildren() == 0)
    {
        removeAllChildren();
        items.clear (true);
    }

    presetList = list;

    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        const auto child = list.getChild (i);

        // The rows before i exist by now, so equality means that this child has no row yet.
        if (items.size() == i)
        {
            auto* row = items.add (new PresetItem (child));
            row->selected = child == selectedItem;
            addAndMakeVisible (row);
        }
        else if (items[i]->node != child)
        {
            items[i]->node = child;
            items[i]->selected = child == selectedItem;
            items[i]->repaint();
        }
    }

    while (items.size() > list.getNumChildren())
    {
        // The row leaves the component tree before the array deletes it.
        removeChildComponent (items.getLast());
        items.removeLast();
    }

    resized();
    repaint();
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* p, PanelQuery& panelQuery)
    : plugin (p), query (panelQuery)
{
    // Stays null when there is no library, which is why the methods using the client test it
    // first.
    if (auto* library = sharedData->getLibrary())
        libraryClient = library->api.get();

    presetColumn.moreButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    presetColumn.moreButton.onClick = [this] { moreClicked(); };

    for (auto* v : { &packViewport, &presetViewport })
    {
        addAndMakeVisible (v);
        v->setScrollBarsShown (true, false, false, false);
        v->getVerticalScrollBar().addListener (this);
    }

    // The false means that the viewports do not own the columns, which are members of this object.
    packViewport.setViewedComponent (&packColumn, false);
    presetViewport.setViewedComponent (&presetColumn, false);

    // Listens to nested components too: presses on rows and pack widgets arrive in mouseDown and
    // mouseDoubleClick here, told apart by eventComponent.
    addMouseListener (this, true);

    // Puts the packs' vertical scroll bar on the left side.
    packViewport.setScrollBarPosition (false, true);
}

SearchCols::~SearchCols()
{
    removeMouseListener (this);
    results.removeListener (this);
    packViewport.getVerticalScrollBar().removeListener (this);
    presetViewport.getVerticalScrollBar().removeListener (this);
}

void SearchCols::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto t1 = (float) packViewport.getScrollBarThickness();
    const auto t2 = (float) presetViewport.getScrollBarThickness();

    // The height h is provisional: the resized() calls below set it from the contents. They are
    // made explicitly because setBounds does not call resized() when the size is unchanged.
    packColumn.setBounds ((int) (4.0f + t1), 0, (int) ((float) (w / 2) - 4.0f - t1), h);
    presetColumn.setBounds (4, 0, (int) ((float) (w / 2) - 4.0f - t2), h);
    packViewport.setBoundsRelative (0.0f, 0.0f, 0.5f, 1.0f);
    presetViewport.setBoundsRelative (0.5f, 0.0f, 0.5f, 1.0f);
    packColumn.resized();
    presetColumn.resized();
}

//==============================================================================
void SearchCols::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Three cases follow: a new pack, a new item in the selected pack's list, and a new item in
    // another pack, which may need its pack id completed.
    const auto packs = results.getChildWithName ("packs");

    if (parent == packs)
    {
        // Posted rather than run now, because the merge appends a pack with just its name and
        // fills in the description afterwards. The safe pointer covers a panel closed in between.
        juce::Component::SafePointer<SearchCols> self (this);
        juce::MessageManager::callAsync ([self] { if (self != nullptr) self->rebuildPacks(); });
        return;
    }

    // Items hang two levels below their pack, inside its list node, so the list's parent is the
    // pack.
    const auto pack = parent.getParent();

    if (pack.isValid() && pack == packColumn.selectedPack)
    {
        juce::Component::SafePointer<SearchCols> self (this);
        juce::ValueTree added (child);
        juce::MessageManager::callAsync ([self, added] { if (self != nullptr) self->insertRow (added); });
        return;
    }

    // Looks the id up by name when item and pack agree on the name but not on the id. An item
    // without "pack_id" (read as -1) in a pack with id 12 is looked up; if the pack has no id
    // either, both read -1 and nothing happens.
    if (pack.hasType ("pack") && pack.getProperty ("name") == child.getProperty ("pack")
        && (int) child.getProperty ("pack_id", -1) != (int) pack.getProperty ("id", -1) && plugin != nullptr)
    {
        if (auto* library = sharedData->getLibrary())
        {
            const juce::ScopedLock sl (library->libraryLock);
            const auto meta = library->getPackMeta (plugin->getName(), child.getProperty ("pack").toString());

            if (meta.hasProperty ("id"))
                child.setProperty ("pack_id", meta.getProperty ("id"), nullptr);
        }
    }
}

// Changes of item nodes arrive here too, but match no widget; a pack whose description was
// replaced gets its widget refreshed.
void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    for (auto* item : packColumn.items)
        if (item->pack == tree)
            item->refresh();
}

// Called when the panel assigns a new tree to its results. The widgets hold nodes of the old tree,
// so they go before the new root is taken over.
void SearchCols::valueTreeRedirected (juce::ValueTree& tree)
{
    packColumn.clear();
    presetColumn.clear();
    results = tree.getRoot();
    packColumn.resized();
    presetColumn.resized();
    repaint();
}

// Adds a widget for each pack whose name has none yet, so several posted calls in a row do no
// harm. Widgets are not removed here; clear() does that.
void SearchCols::rebuildPacks()
{
    const auto packs = results.getChildWithName ("packs");

    if (! packs.isValid())
        return;

    {
        const juce::ScopedLock sl (searchLock);

        for (const auto& child : packs)
        {
            bool known = false;

            for (auto* item : packColumn.items)
                known = known || item->pack.getProperty ("name").toString() == child.getProperty ("name").toString();

            if (! known)
                packColumn.addAndMakeVisible (packColumn.items.add (new PackColumn::PackItem (child, *this)));
        }

        // First packs after a clear: the first widget's pack becomes the selection, and the
        // panel's table is told.
        if (! packColumn.selectedPack.isValid() && ! packColumn.items.isEmpty())
        {
            packColumn.setSelectedPack (packColumn.items[0]->pack);

            if (onPackSelected != nullptr)
                onPackSelected (packColumn.selectedPack);
        }

        packColumn.resized();
        packColumn.repaint();
    }

    if (auto selected = packColumn.selectedPack; selected.isValid())
    {
        if (auto list = selected.getChildWithName ("presets"); list.isValid())
            presetColumn.setPresets (list);
        else if (auto clips = selected.getChildWithName ("clips"); clips.isValid())
            presetColumn.setPresets (clips);
    }
}

void SearchCols::insertRow (juce::ValueTree child)
{
    const auto parent = child.getParent();

    // The selection may have moved on, or the node may have left its list, since this step was
    // posted.
    if (! parent.isValid() || parent != presetColumn.presetList)
        return;

    // a rebuild posted before this insertion may have shown the row already
    for (auto* existing : presetColumn.items)
        if (existing->node == child)
            return;

    auto* row = new PresetColumn::PresetItem (child);
    presetColumn.addAndMakeVisible (row);
    const auto index = parent.indexOf (child);

    // Keeps the row order equal to the list order. An index equal to the row count, as after an
    // append, goes to the end.
    if (index >= 0 && index < presetColumn.items.size())
        presetColumn.items.insert (index, row);
    else
        presetColumn.items.add (row);

    presetColumn.resized();
    presetColumn.repaint();
}

//==============================================================================
void SearchCols::selectPack (juce::ValueTree pack)
{
    packColumn.setSelectedPack (pack);
    packColumn.resized();
    packColumn.repaint();

    if (auto list = pack.getChildWithName ("presets"); list.isValid())
        presetColumn.setPresets (list);
    else if (auto clips = pack.getChildWithName ("clips"); clips.isValid())
        presetColumn.setPresets (clips);

    // Rows may have been reused for other nodes, so the old row selection is dropped and the view
    // goes back to the top.
    presetColumn.setSelectedItem ({});
    presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0);
    // Asked after setPresets, because the number of rows decides whether the scroll bar is
    // visible.
    presetColumn.moreButton.setVisible (isMoreVisible ((int) pack.getProperty ("id", -1), query.params,
                                                       presetViewport.getVerticalScrollBar().isVisible()));

    if (onPackSelected != nullptr)
        onPackSelected (pack);
}

bool SearchCols::isMoreVisible (int id, const SearchParameters& q, bool scrollBarVisible)
{
    // A real pack that the query is not limited to can still be opened in full, whatever page the
    // query is on: id 7 with q.packId -1 gives true.
    if (id != -1 && id != q.packId)
        return true;

    // With id and q.packId both -1, no search text and no scroll bar, page 1 of 3 shows the button
    // and page 3 of 3 hides it. Once a scroll bar is visible, scrolling does the paging, unless
    // there is search text.
    return ((id == q.packId && ! scrollBarVisible) || q.search.isNotEmpty()) && q.page != q.pageCount;
}

void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    for (int i = 0; i < presetColumn.items.size(); ++i)
        if (e.eventComponent == presetColumn.items[i])
        {
            clickRow (i, e);
            return;
        }

    for (auto* item : packColumn.items)
        if (e.eventComponent == item)
        {
            selectPack (item->pack);

            if (sharedData->isUserAdmin() && e.mods.isPopupMenu())
                displayAsPopup (item->pack);

            return;
        }
}

void SearchCols::clickRow (int index, const juce::MouseEvent& e)
{
    // The row number is used as child number, which holds because setPresets and insertRow keep
    // both in the same order.
    auto item = presetColumn.presetList.getChild (index);
    presetColumn.setSelectedItem (item);

    packColumn.setSelectedPack (item.getParent().getParent());
    packColumn.resized();
    packColumn.repaint();

    if (sharedData->isUserAdmin() && e.mods.isPopupMenu())
        displayAsPopup (item);

    const auto x = juce::roundToInt (e.getEventRelativeTo (presetColumn.items[index]).position.x);

    // The right 20 pixels of a row are its status area: in a row 180 wide, x = 161 counts and x =
    // 160 does not.
    if (x > presetColumn.items[index]->getWidth() - 20)
        itemStatusClicked (item);
}

// Works in two stages: an item that is not on disk is downloaded, and one that is there but not
// owned is offered for purchase.
void SearchCols::itemStatusClicked (juce::ValueTree item)
{
    const auto file = getLocalFileForDownload (getAssetURL (item));

    if (! file.existsAsFile())
    {
        downloadAsset (item);
        return;
    }

    if (libraryClient == nullptr || PresetColumn::PresetItem::isOwned (item, sharedData->getUserId()))
        return;

    // bought once the user has confirmed, without holding up the interface
    const auto id = (int) item.getProperty ("id", -1);
    const auto label = getDragLabel (item) + " (" + CellComponent::getCellText (item, "price") + ")";
    // Captures the node and the file by value and not this panel, so it can still finish after the
    // panel is gone.
    auto onDone = [item, file] (bool ok) mutable
    {
        if (! ok)
            return;

        // A bought item's "kick_p.wav" is deleted, while a "kick.wav" would stay.
        if (file.getFileNameWithoutExtension().endsWith ("_p"))
            file.deleteFile();

        item.setProperty ("owned", true, nullptr);
    };

    if (PresetColumn::PresetItem::isClip (item))
        libraryClient->purchaseAudioClip (id, label, onDone);
    else
        libraryClient->purchase_preset (id, label, onDone);
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    for (int i = 0; i < presetColumn.items.size(); ++i)
    {
        if (e.eventComponent != presetColumn.items[i] || plugin == nullptr)
            continue;

        auto item = presetColumn.presetList.getChild (i);

        // Presets are loaded by name; a web item is passed with an empty pack name, a local one
        // with its own. The other kinds go on to load a file below.
        if (query.params.kind == 2)
        {
            if (item.hasProperty ("name"))
                plugin->loadPreset (item.getProperty ("name").toString(), false,
                                    isWebItem (item) ? juce::String() : item.getProperty ("pack").toString());
            return;
        }

        const auto url = getAssetURL (item);
        const auto file = url.isEmpty() ? getTrustedLocalFile (item) : getLocalFileForDownload (url);

        if (file.existsAsFile())
            plugin->loadAudio (file);
        else
            downloadAsset (item);

        return;
    }
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar != &presetViewport.getVerticalScrollBar() || ! bar->isVisible() || libraryClient == nullptr)
        return;

    const auto end = (int) bar->getMaximumRangeLimit();

    // Asks for a page when the view is within 15 units of the end: with a limit of 600, a visible
    // end of 585 passes and 580 does not. A running worker blocks it, so one scroll does not queue
    // several pages.
    if (end <= 30 || end > (int) bar->getCurrentRange().getEnd() + 15 || libraryClient->isWorkerRunning())
        return;

    if (packColumn.selectedPack.isValid())
        query.params.packId = (int) packColumn.selectedPack.getProperty ("id", -1);

    libraryClient->nextPageOfSearchResults (query.params, query.name);
}

void SearchCols::moreClicked()
{
    const auto id = (int) packColumn.selectedPack.getProperty ("id", -1);
    const auto& q = query.params;

    // The next page is wanted when the query already covers what is shown: "All" with search text,
    // or the queried pack without any. Pack 7 under a query with packId -1 is opened through its
    // widget instead.
    if ((id == -1 && q.search.isNotEmpty()) || (q.packId == id && q.search.isEmpty()))
    {
        if (libraryClient != nullptr)
            libraryClient->nextPageOfSearchResults (query.params, query.name);

        return;
    }

    for (auto* item : packColumn.items)
        if (item->selected)
        {
            item->viewPackItems();
            return;
        }
}

void SearchCols::viewPack (juce::ValueTree pack)
{
    if (libraryClient == nullptr)
        return;

    const auto id = (int) pack.getProperty ("id", -1);

    if (pack.hasProperty ("producer"))
    {
        libraryClient->viewPack (query.params, query.name, id, 1);
    }
    else if (pack.hasProperty ("id"))
    {
        // the panel's own query: the shared client's worker is never stopped for it
        libraryClient->viewPresetPack (query.params, query.name, id);
    }
}

void SearchCols::buyPack (juce::ValueTree pack)
{
    if (libraryClient == nullptr)
        return;

    const auto userId = sharedData->getUserId();

    if (userId == -1)
    {
        displayMessageWindow ("Not Logged In!");
        return;
    }

    // Built before the question is asked, so the purchase concerns this pack and user even if the
    // selection changes meanwhile.
    const auto url = API_Adaptor::getEndpoint ("presets/purchase_pack/")
                         .withParameter ("user_id", juce::String (userId))
                         .withParameter ("pack_id", juce::String ((int) pack.getProperty ("id", -1)));
    const auto item = pack.getProperty ("name").toString() + " (" + PackColumn::PackItem::getPriceText (pack) + ")";
    // Both the dialog's answer and the server's answer can arrive after the panel has closed.
    juce::WeakReference<SearchCols> self (this);

    // asked once, then bought on the client's own thread: the interface never waits
    confirmPurchase (item, [self, url] (bool agreed)
    {
        if (! agreed || self == nullptr || self->libraryClient == nullptr)
            return;

        self->libraryClient->makeAPICallAsync (url, 20000, [self] (const API_Adaptor::Response& answer)
        {
            // The answer's properties decide: a balance means success, an error message is shown
            // as it is, and neither counts as failure. The balance goes to the shared user data
            // even if the panel is gone.
            if (answer.tree.hasProperty ("balance"))
            {
                userData.getOrCreateChildWithName ("Crateworks", nullptr)
                    .setProperty ("balance", (float) (double) answer.tree.getProperty ("balance"), nullptr);
                displayMessageWindow ("Purchase Complete!");

                // Notifies the client's change listeners, among them the search panels.
                if (self != nullptr && self->libraryClient != nullptr)
                    self->libraryClient->sendChangeMessage();
            }
            else if (answer.tree.hasProperty ("error_message"))
                displayMessageWindow (answer.tree.getProperty ("error_message").toString());
            else
                displayMessageWindow ("Purchase Failed!");
        });
    });
}

std::function<void (const juce::String&, std::function<void (bool)>)> SearchCols::confirmPurchase =
    [] (const juce::String& item, std::function<void (bool)> answer)
    {
        // Returns at once; the callback gets 1 for "Buy", and other results count as a refusal.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Purchase",
                                            "Buy \"" + item + "\"?", "Buy", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result == 1); }));
    };

void SearchCols::downloadAsset (juce::ValueTree& item)
{
    const auto url = getAssetURL (item);

    if (getLocalFileForDownload (url).existsAsFile())
        return;

    if (auto* library = sharedData->getLibrary(); library != nullptr && plugin != nullptr)
        library->downloadFor (url, *plugin);
}
