/*
 * Draws one preset or clip row and starts its preview or drag. The static helpers work out from
 * the node where the content lies and who owns it, and paint() turns their answers into a
 * background colour, a status icon and a play mark. Hovering and fading work as a loop: paint()
 * resets fade and starts the timer, and the timer advances fade and repaints until the highlight
 * is gone.
 */
#include "PresetItem.h"

#include "content/PreviewPlayer.h"
#include "content/libraryManager.h"
#include "core/globals.h"
#include "ui/Style.h"
#include "web/API_Adaptor.h"

namespace
{
    void drawIcon (juce::Graphics& g, juce::DrawablePath StyleSheet::*member, juce::Rectangle<float> area, juce::Colour colour)
    {
        if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        {
            auto copy = StyleSheet::copyIcon (style->*member, colour);
            const auto bounds = copy->getDrawableBounds();

            // centred, never enlarged beyond the icon's own size
            auto target = area;

            // Only an icon smaller in both directions keeps its size: 10 x 10 in a 16 x 16 area
            // stays 10 x 10. Others are scaled to fit.
            if (bounds.getWidth() < area.getWidth() && bounds.getHeight() < area.getHeight())
                target = area.withSizeKeepingCentre (bounds.getWidth(), bounds.getHeight());

            copy->drawWithin (g, target, juce::RectanglePlacement::centred, 0.5f);
        }
    }
} // namespace

SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree itemNode)
    : node (itemNode)
{
}

SearchCols::PresetColumn::PresetItem::~PresetItem()
{
    stopTimer();
}

// Later finds replace earlier ones: the download place, then a local entry's paths, of which the
// last existing one wins, then the preset file. A candidate that does not exist on disk ends as an
// empty File.
juce::File SearchCols::PresetColumn::PresetItem::getLocalFile (juce::ValueTree& n)
{
    const auto url = getAssetURL (n);
    auto file = getLocalFileForDownload (url);

    // a web item's own paths came with the answer and are not looked at
    if (url.isEmpty() && ! isWebItem (n) && n.hasProperty ("path"))
        for (const auto* key : { "path", "source", "originalFile" })
            if (const auto text = n.getProperty (key).toString(); juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile())
                file = juce::File (text);

    const auto product = n.getProperty ("product_name").toString();
    const auto pack = n.getProperty ("pack").toString();
    const auto label = getDragLabel (n);

    // Each part must already be a legal file name. A product called "a/b" would lose its slash, no
    // longer match itself and skip the lookup, so it cannot add a folder level to the path.
    if (product.isNotEmpty() && pack.isNotEmpty() && label.isNotEmpty()
        && juce::File::createLegalFileName (product) == product && juce::File::createLegalFileName (pack) == pack
        && juce::File::createLegalFileName (label) == label)
    {
        const auto preset = presetDir().getChildFile (product).getChildFile (pack).getChildFile (label + ".fx");

        if (preset.existsAsFile())
            file = preset;
    }

    return file.existsAsFile() ? file : juce::File();
}

bool SearchCols::PresetColumn::PresetItem::isOwned (juce::ValueTree& n, int userId)
{
    // For a clip, a download link in its "asset" child is enough; without that child the "owned"
    // flag decides.
    if (isClip (n))
        return n.getChildWithName ("asset").hasProperty ("download_link") || (bool) n.getProperty ("owned", false);

    return LibraryManager::isPresetOwned (n, userId);
}

bool SearchCols::PresetColumn::PresetItem::hasPlayMark (const juce::ValueTree& n)
{
    const auto assetPreview = n.getChildWithName ("asset").hasProperty ("preview_link");

    // A clip may be played from its own path or link, whereas a preset needs a preview link in its
    // "asset" child.
    if (isClip (n))
        return n.hasProperty ("path") || n.hasProperty ("preview_link") || assetPreview;

    return assetPreview;
}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = getWidth(), h = getHeight();
    const auto url = getAssetURL (node);
    const bool local = getLocalFile (node) != juce::File();

    // Local content gets a darkened panel colour, online content a translucent black, and a row
    // with neither file nor address a translucent red.
    auto c = local ? findColour (panelColourId).withMultipliedLightness (0.75f)
                   : (url.isEmpty() ? juce::Colours::red : juce::Colours::black).withAlpha ((juce::uint8) 0x40);

    if (selected)
        c = c.withMultipliedBrightness (2.0f);
    else if (isMouseOver (true))
    {
        // Fade is held at 0 while the mouse is over the row. After it leaves, 50 ticks of 10 ms
        // lower the brightness factor from 1.5 to 1.0, so it is 1.25 at fade 25. The initial 100
        // means a fresh row has no highlight to fade.
        fade = 0;
        startTimer (10);
        c = c.withMultipliedBrightness (1.5f);
    }
    else if (fade < 50)
        c = c.withMultipliedBrightness (1.5f - 0.5f * (float) fade / 50.0f);

    g.fillAll (c);

    const auto status = juce::Rectangle<float> ((float) (w - h), 0.1f * (float) h, 0.8f * (float) h, 0.8f * (float) h);
    const bool overIcon = isMouseOver (true) && getMouseXYRelative().x > w - 20;
    const bool owned = isOwned (node, sharedData->getUserId());

    // The order matters: the cloud hides the ownership of anything not yet on disk. After that
    // owned clips get a check, unowned items a lock or, under the mouse, a dollar sign, and an
    // owned preset no icon.
    if (! local && ! url.isEmpty())
        drawIcon (g, &StyleSheet::cloudIcon, status, juce::Colour (0xfff5f5dc));
    else if (isClip (node) && owned)
        drawIcon (g, &StyleSheet::checkIcon, status, juce::Colours::green);
    else if (! owned)
        drawIcon (g, overIcon ? &StyleSheet::dollarIcon : &StyleSheet::lockIcon, status,
                  overIcon ? juce::Colours::green : juce::Colours::gold);

    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (14.0f));

    if (hasPlayMark (node))
    {
        drawIcon (g, &StyleSheet::playIcon, juce::Rectangle<float> (4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f),
                  findColour (textColourId));
        g.drawText (getDragLabel (node), h, 0, w - 25 - h, h, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (getDragLabel (node), 2, 0, w - 25, h, juce::Justification::centredLeft, true);
    }
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (fade >= 50)
    {
        stopTimer();
        return;
    }

    ++fade;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDown (const juce::MouseEvent& e)
{
    // Only the strip at the left edge, where the play mark is drawn, starts a preview.
    if (juce::roundToInt (e.position.x) > 19)
        return;

    auto* player = sharedData->getPreviewPlayer();

    if (player == nullptr)
        return;

    auto file = getTrustedLocalFile (node);

    // A file of a non-audio type, such as a preset's ".fx", cannot be previewed, so the download
    // place of the link is tried instead.
    if (file == juce::File() || ! audio_exts.contains (file.getFileExtension()))
        file = getLocalFileForDownload (getAssetURL (node));

    if (file.existsAsFile() && audio_exts.contains (file.getFileExtension()))
        player->previewFile (file.getFullPathName());
    else if (const auto url = getAssetURL (node); ! url.isEmpty())
        player->play (url);   // fetched on the player's own thread
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // Ten pixels of movement separate a drag from a shaky click, and the second test stops further
    // mouse moves from starting the drag again.
    if (juce::roundToInt (e.getDistanceFromDragStart()) < 10 || isDragAndDropActive())
        return;

    startDragging (getDragText (node), this, juce::ScaledImage (makeDragImage (getDragLabel (node), *this), 1.0), true,
                   nullptr, &e.source);
}
