/*
 * Draws one table cell from a result node and turns clicks on it into focus, preview, drag,
 * purchase or administration. Text, colour and icons are worked out from the node at each paint,
 * so a changed property shows after a repaint. The address from getNodeAssetURL ties drawing to
 * playback: a click hands it to the preview player, and the cell counts as playing while the
 * player reports the same address. Purchases and administrator calls finish in callbacks that may
 * outlive the cell, so these hold safe pointers and test them before touching it.
 */
#include "CellComponent.h"

#include "BrowserHelpers.h"
#include "ValueTreeTable.h"
#include "content/PreviewPlayer.h"
#include "core/JsonToJuce.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"
#include "web/API_Adaptor.h"

namespace
{
    // Keys are tried in the order given, and a property that exists but is empty still wins over
    // the later keys.
    juce::var firstPresent (const juce::ValueTree& node, std::initializer_list<const char*> keys, const juce::var& otherwise)
    {
        for (const auto* key : keys)
            if (node.hasProperty (key))
                return node.getProperty (key);

        return otherwise;
    }

    juce::String twoDigits (int v)
    {
        return juce::String (v).paddedLeft ('0', 2);
    }

    juce::String formatPrice (double price)
    {
        // Whole amounts lose their decimals: 5.0 gives "$5", while 4.5 gives "$4.50".
        if (price == std::floor (price))
            return "$" + juce::String ((juce::int64) price);

        return "$" + juce::String (price, 2);
    }

    // The icon is passed as a pointer to member, so it can be looked up in whichever StyleSheet is
    // the default look and feel. With another look and feel an empty drawable is returned, so
    // callers need no null test.
    std::unique_ptr<juce::Drawable> iconCopy (juce::DrawablePath StyleSheet::*icon, juce::Colour colour)
    {
        if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            return StyleSheet::copyIcon (style->*icon, colour);

        return std::make_unique<juce::DrawablePath>();
    }

    juce::Path iconPath (juce::DrawablePath StyleSheet::*icon)
    {
        if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            return (style->*icon).getPath();

        return {};
    }
} // namespace

CellComponent::CellComponent (ValueTreeTable* ownerTable, juce::ValueTree rowNode, const juce::String& column)
    : node (rowNode), columnName (column), owner (ownerTable)
{
    setInterceptsMouseClicks (true, true);
    // Repaints when the mouse enters, leaves or presses, because paint picks its colours from the
    // hover state.
    setRepaintsOnMouseActivity (true);

    if (isPriceColumn())
    {
        addAndMakeVisible (buyButton);
        const auto lock = iconCopy (&StyleSheet::lockIcon, juce::Colours::gold);
        const auto dollar = iconCopy (&StyleSheet::dollarIcon, juce::Colours::green);
        const auto check = iconCopy (&StyleSheet::checkIcon, juce::Colours::green);
        // The images stand for normal, over, down and disabled, so an item that cannot be bought
        // keeps the lock under the mouse. The button keeps its own copies, which is why these
        // local drawables may end with the constructor.
        buyButton.setImages (lock.get(), dollar.get(), check.get(), lock.get());
        buyButton.setColour (raisedColourId, juce::Colours::transparentBlack);
        buyButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
        buyButton.setTooltip ("Buy");
        buyButton.addListener (this);
    }
}

CellComponent::~CellComponent()
{
    // Also runs for columns that never added the listener, where removing it has no effect.
    buyButton.removeListener (this);
}

void CellComponent::setNode (juce::ValueTree newNode)
{
    node = newNode;
    repaint();
}

//==============================================================================
juce::String CellComponent::getCellTextValue() const
{
    return getCellText (node, columnName);
}

// Looks the column up as a property, then as a child node, and then applies the rules of that
// column. The "-" stands for a missing value throughout, and several branches test for it before
// they try other keys.
juce::String CellComponent::getCellText (const juce::ValueTree& node, const juce::String& column)
{
    auto col = column.toLowerCase();

    // The column is called "user" but the property is "user_name"; the renaming must come before
    // the lookup and before the tests below.
    if (col == "user")
        col = "user_name";

    juce::var value ("-");

    // A child of the column's name supplies its first property, whatever that is called; a child
    // without properties counts as missing.
    if (node.hasProperty (col))
        value = node.getProperty (col);
    else if (auto child = node.getChildWithName (col); child.isValid())
        value = child.getNumProperties() == 0 ? juce::var ("-") : child.getProperty (child.getPropertyName (0));

    // Taken before the branches change the value, so it tells whether the lookup itself found
    // anything.
    const auto isDash = value.toString() == "-";

    if (col == "name" && isDash)
        value = node.getProperty ("title", juce::String());
    else if (col == "preset" && isDash)
        value = firstPresent (node, { "preset", "preset_name", "presetName" }, value);
    else if (col == "bpm")
        value = juce::String ((int) value);
    else if (col == "price")
    {
        // a missing price is unknown, not free
        if (isDash)
            value = "-";
        else if ((bool) node.getProperty ("owned", false) || (double) value == 0.0)
            value = "Owned";
        else
            value = formatPrice ((double) value);
    }
    else if (col == "length")
    {
        // Seconds become minutes and seconds, with hours only when needed: 75 gives "01:15" and
        // 3725 gives "1:02:05". A missing length converts to 0 and shows as "00:00".
        const auto t = (int) value;
        const auto s = t % 60, m = (t / 60) % 60, h = t / 3600;
        value = h == 0 ? twoDigits (m) + ":" + twoDigits (s)
                       : juce::String (h) + ":" + twoDigits (m) + ":" + twoDigits (s);
    }
    else if (col == "creator" || col == "user_name" || col == "producer" || col == "artist")
    {
        // An artist or producer may be stored under another key, so these columns share one list
        // of substitutes; a value found directly is kept.
        if (value.toString().equalsIgnoreCase ("-"))
            value = firstPresent (node, { "producer", "artist", "producer_name", "username", "user_name" }, value);
    }
    else if (col == "pack")
        value = firstPresent (node, { "pack_name", "pack_subdir" }, value);
    else if (col == "group")
        value = firstPresent (node, { "group_subdir", "group_name", "group" }, value);

    // Only the first letter is raised, so "deep house" becomes "Deep house"; a leading "-", "$",
    // "/" or digit is unchanged.
    const auto text = value.toString();
    return text.isEmpty() ? text : text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::String CellComponent::getNodeAssetURL() const
{
    return getNodeAssetURL (node);
}

// Tries the download link, the preview link and the local path, moving on while the result does
// not look like a web address. The returned text can therefore be a URL, a file path or empty, and
// callers must tell these apart.
juce::String CellComponent::getNodeAssetURL (const juce::ValueTree& node)
{
    auto u = node.getProperty ("download_link").toString();

    if (! juce::URL::isProbablyAWebsiteURL (u))
        u = node.getProperty ("preview_link").toString();

    // a web item's "path" came with the answer: it names nothing of this machine
    if (! juce::URL::isProbablyAWebsiteURL (u))
        u = isWebItem (node) ? juce::String() : node.getProperty ("path").toString();

    // An id above 0 yields a download address, for example one ending in "audioclip/download/42".
    // This step also replaces a path found above, so a local path is returned only for a node
    // without such an id.
    if (! juce::URL::isProbablyAWebsiteURL (u) && node.hasProperty ("id") && (int) node.getProperty ("id") > 0)
        u = API_Adaptor::getBaseURL() + "audioclip/download/" + juce::String ((int) node.getProperty ("id"));

    return u;
}

// Compares what the player has loaded with this node's address as text. The comparison does not
// involve the column, so the cells of one row agree on whether it is playing.
bool CellComponent::isCurrentlyPreviewing() const
{
    auto* player = sharedData->getPreviewPlayer();

    if (player == nullptr || ! player->playing.load())
        return false;

    juce::String playing;

    // A URL takes precedence over a loaded path, and toString (true) keeps its query parameters,
    // without which an address that has them would not match.
    if (! player->previewURL.isEmpty())
        playing = player->previewURL.toString (true);
    else if (juce::File::isAbsolutePath (player->loadedPath) && juce::File (player->loadedPath).existsAsFile())
        playing = player->loadedPath;

    // Without the emptiness test, a node with no address would match a player that has neither a
    // URL nor an existing file.
    return playing.isNotEmpty() && playing == getNodeAssetURL();
}

// Agrees with the price column: an owned item, a missing price and a price of 0 all give false,
// while an unowned item at 4.5 gives true. Both the button's state and the click handler rely on
// it.
bool CellComponent::isBuyable (const juce::ValueTree& node)
{
    return ! (bool) node.getProperty ("owned", false)
        && node.hasProperty ("price")
        && node.getProperty ("price").toString() != "-"
        && (double) node.getProperty ("price") > 0.0;
}

//==============================================================================
void CellComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    auto c = findColour (textColourId);

    // The text colour is built in steps, each starting from the last: link kind, missing link,
    // file on disk, then hover.
    c = node.hasProperty ("download_link") ? c.withMultipliedBrightness (1.2f).withRotatedHue (-0.15f)
                                           : c.withMultipliedSaturation (0.5f);

    // The path is consulted only for local entries; for a web item the same test sees nothing but
    // its links.
    const auto link = isWebItem (node) ? juce::String (firstPresent (node, { "download_link", "preview_link" }, {}))
                                       : juce::String (firstPresent (node, { "path", "download_link", "preview_link" }, {}));

    if (link.isEmpty() || link == "null")
        c = juce::Colours::red.withSaturation (0.3f);
    else if (! link.startsWith ("/") && ! link.startsWith ("~") && juce::URL::isProbablyAWebsiteURL (link))
    {
        // only the download placement names a web link's local file
        const auto local = getLocalFileForDownload (juce::URL (link));
        const bool onDisk = node.hasProperty ("download_link") && local.existsAsFile();
        c = c.withMultipliedBrightness (onDisk ? 1.2f : 0.66f);
    }

    if (isMouseOverOrDragging (true))
        c = c.withRotatedHue (0.125f).withMultipliedBrightness (1.25f);

    auto text = getCellTextValue();

    // A path is shortened to its folder, so "/music/kicks/a.wav" is drawn as "../kicks".
    if (text.startsWith ("/") || text.startsWith ("~"))
        text = "../" + juce::File (text).getParentDirectory().getFileName();

    const auto asset = getNodeAssetURL();
    int x = 4;

    // The icon square has a margin of 7 on each side, so a height of 14 or less would leave it no
    // size. At a height of 24 the square is 10 wide.
    if (asset.isNotEmpty() && ! asset.endsWith (".fx") && hasPreviewColumn() && h > 14)
    {
        const auto square = juce::Rectangle<float> (7.0f, 7.0f, (float) h - 14.0f, (float) h - 14.0f);
        const bool previewing = isCurrentlyPreviewing();
        auto path = iconPath (previewing ? &StyleSheet::stopIcon : &StyleSheet::playIcon);

        // A plain square serves as the stop mark, and also stands in when no play icon is
        // available, since an empty path could not be scaled to fit.
        if (previewing || path.isEmpty())
        {
            path.clear();
            path.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
        }

        path.applyTransform (path.getTransformToScaleToFit (square, false));

        if (previewing)
        {
            g.setColour (juce::Colours::blue);
            g.fillPath (path);
            g.setColour (juce::Colours::blue.withMultipliedBrightness (1.8f));
            g.strokePath (path, juce::PathStrokeType (0.75f));
        }
        else if (isMouseOver (false) && getMouseXYRelative().x < h)
        {
            g.setColour (juce::Colours::green);
            g.fillPath (path);
            g.setColour (juce::Colours::green.withMultipliedBrightness (1.4f));
            g.strokePath (path, juce::PathStrokeType (0.75f));
        }
        else
        {
            g.setColour (juce::Colours::darkgrey);
            g.fillPath (path);
        }

        // Moves the text clear of the icon; cells without one keep the starting offset of 4.
        x = h - 3;
    }

    // A file already on this machine replaces the colour built above, hover tint included.
    if (const auto local = getLocalFileForDownload (juce::URL (asset)); asset.isNotEmpty() && local.existsAsFile())
        c = juce::Colours::greenyellow;
    else if (const auto own = getTrustedLocalFile (node); own != juce::File())
        c = juce::Colours::greenyellow;

    // Refreshed at each paint, so the button follows a node that was exchanged or has just become
    // owned.
    if (isPriceColumn())
        buyButton.setEnabled (isBuyable (node));

    // The button is made visible only in the price column, where it fills a square as wide as the
    // cell is high; the text starts after it.
    const auto b = buyButton.isVisible() ? h : 0;
    g.setColour (c);
    g.setFont (juce::Font (14.0f));
    g.drawText (text, x + b, 4, w - x - b - 4, h - 8, juce::Justification::centredLeft, true);

    if (h > 0)
    {
        g.setColour (findColour (panelColourId).withAlpha ((juce::uint8) 0xcc));
        g.fillRect (w - 1, 0, 1, h);
    }
}

void CellComponent::resized()
{
    buyButton.setBounds (0, 0, getHeight(), getHeight());
}

void CellComponent::mouseMove (const juce::MouseEvent&)
{
    // The play icon's highlight depends on where in the cell the mouse is, so entering and leaving
    // alone would not refresh it.
    repaint();
}

//==============================================================================
void CellComponent::mouseDown (const juce::MouseEvent& e)
{
    if (owner != nullptr)
        owner->setFocusedItem (node, false);

    // Opening the menu does not end the click: the preview handling below still runs.
    if (sharedData->isUserAdmin() && (e.mods.isPopupMenu() || e.mods.isCtrlDown()))
        openAdminMenu();

    auto* player = sharedData->getPreviewPlayer();

    if (player == nullptr)
        return;

    // A click anywhere in a cell of the playing row stops it. The return keeps that same click
    // from starting the preview again.
    if (isCurrentlyPreviewing())
    {
        player->playing = false;
        return;
    }

    if (hasPreviewColumn() && e.getPosition().x < getHeight())
    {
        // a local entry previews its own file; a web address is fetched on the player's thread
        const auto asset = getNodeAssetURL();

        if (juce::File::isAbsolutePath (asset))
            player->previewFile (asset);
        else
            player->play (juce::URL (asset));
    }
}

void CellComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming during a gesture, so one that has already started a drag, in the
    // table or here, must not start a second.
    if (owner == nullptr || owner->isDragAndDropActive() || isDragAndDropActive())
        return;

    // The drag begins at a rounded distance of 10 pixels, so a slightly unsteady click does not
    // count as one.
    if (juce::roundToInt (e.getDistanceFromDragStart()) <= 9)
        return;

    // a local file leaves the plug-in through the table's external drag
    if (ValueTreeTable::getExternalDragFile (node) != juce::File())
        return;

    startDragging (getDragText (node), this, juce::ScaledImage (makeDragImage (getDragLabel (node), *this), 1.0), true);
}

void CellComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (owner != nullptr)
        owner->setFocusedItem (node, true);
}

void CellComponent::buttonClicked (juce::Button* b)
{
    // The state is tested again here because the enabled flag dates from the last paint and the
    // node may have changed since.
    if (b != &buyButton || ! isPriceColumn() || owner == nullptr || ! isBuyable (node))
        return;

    const auto id = (int) node.getProperty ("id", -1);
    // The parent names the kind of result. A node without a parent gives an empty kind and is
    // treated as a clip if it has an id.
    const auto kind = node.getParent().getProperty ("searchtype").toString();
    const auto item = getDragLabel (node) + " (" + getCellTextValue() + ")";
    auto row = node;
    juce::Component::SafePointer<CellComponent> self (this);
    auto& client = owner->getWebClient();

    // The copied tree handle shares its data with the row, so the purchase is recorded even if the
    // cell has been deleted or given another node. Only the repaint needs the cell itself.
    auto markOwned = [row, self] () mutable
    {
        row.setProperty ("owned", true, nullptr);

        if (self != nullptr)
            self->repaint();
    };

    if (kind == "presets")
    {
        client.purchase_preset (id, item, [markOwned] (bool ok) mutable
        {
            if (ok)
                markOwned();
        });
    }
    else if (kind == "clips" || (kind.isEmpty() && node.hasProperty ("id")))
    {
        // The table can go away before the purchase is answered, so it is held weakly and tested
        // before its client is used again.
        juce::WeakReference<ValueTreeTable> table (owner);

        client.purchaseAudioClip (id, item, [markOwned, table, id] (bool ok) mutable
        {
            if (! ok)
                return;

            if (table != nullptr)
            {
                table->getWebClient().setPresetPurchased (id);
                table->getWebClient().getClipInfo (id, false, false);
            }

            markOwned();
        });
    }
}

//==============================================================================
juce::PopupMenu CellComponent::makeAdminMenu (const juce::ValueTree& node, const juce::ValueTree& packList,
                                              juce::Array<int>& packIds)
{
    juce::PopupMenu packs;
    packIds.clear();

    // An answer without "packs" gives an invalid child, the loop does not run, and the menu still
    // opens with an empty pack list.
    for (const auto& pack : packList.getChildWithName ("packs"))
    {
        const auto name = pack.getProperty ("name").toString();
        // The item id carries the position in packIds, not the pack's own id: the third pack gets
        // firstPackItemId + 2 and its real id sits at packIds[2]. The tick marks the pack whose
        // name matches the node's.
        packs.addItem (firstPackItemId + packIds.size(), name, true, name == node.getProperty ("pack").toString());
        packIds.add ((int) pack.getProperty ("id"));
    }

    juce::PopupMenu menu;
    menu.addSubMenu ("Packs", packs);
    menu.addItem (deleteItemId, "Delete");

    if (node.isValid())
    {
        menu.addSeparator();

        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            menu.addItem (firstPropertyItemId + i, name.toString() + ": " + node.getProperty (name).toString());
        }
    }

    return menu;
}

void CellComponent::openAdminMenu()
{
    if (owner == nullptr)
        return;

    const auto url = API_Adaptor::getEndpoint ("presets/list_packs/")
                         .withParameter ("product", MySharedData::getCurrentProductName());
    juce::Component::SafePointer<CellComponent> self (this);

    // the pack list comes on its own thread; the menu opens when it is there
    owner->getWebClient().makeAPICallAsync (url, 5000, [self] (const API_Adaptor::Response& answer)
    {
        if (self == nullptr)
            return;

        juce::ValueTree packList ("packList");
        JsonToJuceReader().ReadJsonSynchronous (answer.body, packList);

        juce::Array<int> packIds;
        auto menu = makeAdminMenu (self->node, packList, packIds);

        // The menu returns at once, so the callback takes its own copy of packIds, which it needs
        // to turn the chosen item back into a pack.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (self.getComponent()),
                            [self, packIds] (int result) { adminMenuCallback (result, self, packIds); });
    });
}

void CellComponent::adminMenuCallback (int result, juce::Component::SafePointer<CellComponent> cell,
                                       juce::Array<int> packIds)
{
    // The cell may have been deleted while the menu was open, which turns the safe pointer null.
    if (cell == nullptr || cell->owner == nullptr)
        return;

    auto node = cell->node;
    auto& client = cell->owner->getWebClient();

    if (result == deleteItemId)
    {
        const auto url = API_Adaptor::getEndpoint ("presets/delete/")
                             .withParameter ("id", node.getProperty ("id").toString())
                             .withParameter ("preset_name", node.getProperty ("name").toString())
                             .withParameter ("email", cell->sharedData->getEmail());

        client.makeAPICallAsync (url, 6000, [cell] (const API_Adaptor::Response& answer)
        {
            const auto error = answer.tree.getProperty ("error_message").toString();

            // An empty body counts as a failure just like an explicit error message. The message
            // is shown even when the cell is gone, as it does not use it.
            if (answer.body.isEmpty() || error.isNotEmpty())
            {
                displayMessageWindow (error.isNotEmpty() ? error : juce::String ("Delete Failed!"));
                return;
            }

            if (cell != nullptr)
                cell->setNode ({});
        });
    }
    else if (result >= firstPackItemId && result < firstPackItemId + packIds.size())
    {
        const auto url = API_Adaptor::getEndpoint ("presets/add_preset_to_pack/")
                             .withParameter ("preset_id", juce::String ((int) node.getProperty ("id", -1)))
                             .withParameter ("pack_id", juce::String (packIds[result - firstPackItemId]));

        client.makeAPICallAsync (url, 4000, [] (const API_Adaptor::Response&) {});
    }
}
