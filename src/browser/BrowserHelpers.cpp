/*
 * Turns one result node into what the browser can act on: a link, a local file, the text and
 * picture of a drag, or a property menu. Where a local path could come into play, the node's type
 * is tested first, so a web item is answered from its links alone. The functions keep nothing
 * between calls and do not take searchLock themselves, so a caller that needs it must already hold
 * it.
 */
#include "BrowserHelpers.h"

#include "ui/Style.h"

juce::CriticalSection searchLock;

juce::URL getAssetURL (juce::ValueTree& node)
{
    auto asset = node.getChildWithName ("asset");
    const auto& tree = asset.isValid() ? asset : node;

    if (tree.hasProperty ("download_link"))
        return juce::URL (tree.getProperty ("download_link").toString());

    if (tree.hasProperty ("preview_link"))
        return juce::URL (tree.getProperty ("preview_link").toString());

    return {};
}

bool isWebItem (const juce::ValueTree& node)
{
    return node.hasType ("object");
}

juce::File getTrustedLocalFile (const juce::ValueTree& node)
{
    if (isWebItem (node))
        return {};

    const auto path = node.getProperty ("path").toString();

    // juce::File resolves a relative path against the working directory, so "loops/a.wav" is
    // turned away before a File is built from it.
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File f (path);
    return f.existsAsFile() ? f : juce::File();
}

juce::String getDragText (const juce::ValueTree& node)
{
    // A local entry whose path is empty falls through to its links, just as a web item does.
    if (! isWebItem (node))
        if (auto path = node.getProperty ("path").toString(); path.isNotEmpty())
            return path;

    if (auto link = node.getProperty ("download_link").toString(); link.isNotEmpty())
        return link;

    return node.getProperty ("preview_link").toString();
}

juce::String getDragLabel (const juce::ValueTree& node)
{
    return node.hasProperty ("title") ? node.getProperty ("title").toString()
                                      : node.getProperty ("name").toString();
}

juce::Image makeDragImage (const juce::String& label, juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (image);

    const auto panel = c.findColour (panelColourId);
    g.setColour (panel);
    g.fillRoundedRectangle (1.0f, 1.0f, 198.0f, 18.0f, 4.0f);

    g.setGradientFill (juce::ColourGradient (panel.withMultipliedBrightness (1.35f), 40.0f, 4.0f,
                                             panel.withMultipliedBrightness (0.75f).withRotatedHue (200.0f / 15000.0f),
                                             180.0f, 18.0f, true));
    g.drawRoundedRectangle (1.5f, 1.5f, 197.0f, 17.0f, 4.0f, 1.5f);
    // A stroke lies half on each side of its outline, so the 0.75 inset keeps this ring inside the
    // image: 0.75 + 198.5 + 0.75 = 200.
    g.drawRoundedRectangle (0.75f, 0.75f, 198.5f, 18.5f, 4.0f, 1.5f);

    g.setColour (c.findColour (textColourId));
    g.drawText (label, 4, 4, 192, 12, juce::Justification::centredLeft, true);

    g.setColour (c.findColour (raisedColourId));
    g.drawRect (0, 0, 200, 20, 1);
    return image;
}

juce::PopupMenu makePropertiesMenu (juce::ValueTree tree)
{
    auto lines = [] (const juce::ValueTree& t, juce::PopupMenu& menu)
    {
        for (int i = 0; i < t.getNumProperties(); ++i)
        {
            const auto name = t.getPropertyName (i);
            // The empty callback makes the line a normal, enabled item that has no effect when
            // chosen.
            menu.addItem (name.toString() + " : " + t.getProperty (name).toString(), [] {});
        }
    };

    juce::PopupMenu menu;

    for (const auto& child : tree)
    {
        juce::PopupMenu sub;
        lines (child, sub);
        menu.addSubMenu (child.getType().toString(), sub);
    }

    lines (tree, menu);
    return menu;
}

void displayAsPopup (juce::ValueTree tree)
{
    makePropertiesMenu (tree).showMenuAsync (juce::PopupMenu::Options());
}

