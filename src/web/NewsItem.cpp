/*
 * Shows one news entry straight from its tree and acts on its button. The constructor reads the
 * picture address once, while headline, body and action text are read again at each paint, so a
 * change in the tree shows at the next repaint. paint() also sets the button's text and
 * visibility. A click sends "action_url" either to the content library's client or to the browser
 * opener.
 */
#include "NewsItem.h"

#include "content/libraryManager.h"
#include "core/UrlOpener.h"
#include "ui/Style.h"

NewsList::NewsItem::NewsItem (juce::ValueTree entry)
    : tree (entry)
{
    addAndMakeVisible (picture);

    if (tree.hasProperty ("news_image"))
        picture.setImageURL (tree.getProperty ("news_image").toString());

    actionButton.addListener (this);
    // Added hidden; paint() shows it once the entry proves to have an action text.
    addChildComponent (actionButton);
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener (this);
}

void NewsList::NewsItem::resized()
{
    const int w = getWidth(), h = getHeight();
    // In a 300 x 120 entry the picture is a 104-pixel square at (8, 8), and the button starts at
    // (190, 90).
    picture.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto base = findColour (panelColourId);

    g.setColour (base);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 4.0f);

    g.setGradientFill ({ base.withMultipliedBrightness (1.35f), 0.2f * w, 0.2f * h,
                         base.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f), 0.9f * w, 0.9f * h, true });
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 4.0f, 1.5f);

    g.setColour (findColour (textColourId));
    // The text column starts right of the picture: at 300 x 120, x0 is 128, tw is 156 and third is
    // 40.
    const int x0 = (int) (h + 8.0f), tw = (int) (w - h - 24.0f), third = getHeight() / 3;

    g.setFont (15.0f);
    g.drawText (tree.getProperty ("headline").toString(), juce::Rectangle<int> (x0, 4, tw, third - 4),
                juce::Justification::centredLeft, true);

    g.setFont (12.5f);
    g.drawFittedText (tree.getProperty ("body").toString(), juce::Rectangle<int> (x0, third + 4, tw, 2 * getHeight() / 3 - 8),
                      juce::Justification::topLeft, 5);

    const auto action = tree.getProperty ("action").toString();

    if (action.isNotEmpty() && action != actionButton.getButtonText())
        actionButton.setButtonText (action);

    actionButton.setVisible (action.isNotEmpty());
}

void NewsList::NewsItem::buttonClicked (juce::Button*)
{
    const auto address = tree.getProperty ("action_url").toString();

    // The match is case-sensitive. A ".zip" address never reaches the opener, because the return
    // below ends the call even when the download conditions fail.
    if (address.endsWith (".zip"))
    {
        // A package comes only from the service; the library checks it before installing.
        const juce::URL url (address);

        if (juce::URL::isProbablyAWebsiteURL (address) && API_Adaptor::isServiceAddress (url))
            if (auto* library = shared->getLibrary(); library != nullptr && library->api != nullptr)
                library->api->download (url);

        return;
    }

    UrlOpener::open (juce::URL (address));
}
