/*
 * Shows one pack of the results and turns its buttons and dropped images into calls on the owning
 * SearchCols and its library client. The picture takes two steps: refresh() forgets imageFile and
 * requests a missing file, and a later paint() finds the file on disk, decodes it into packImage
 * and records it in imageFile so that further paints skip the lookup. The texts are read from the
 * shared pack node at each paint. Layout and painting both assume that a selected pack is square
 * and push the details of a lower band outside its bounds.
 */
#include "PackItem.h"

#include "content/libraryManager.h"
#include "ui/PictureDecoder.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"
#include "web/API_Adaptor.h"
#include "web/MultipartForm.h"

namespace
{
    // The member pointer picks which StyleSheet icon to copy and colour. Under another look and
    // feel the result is an empty path, not null, so callers can use it unchecked.
    std::unique_ptr<juce::Drawable> icon (juce::DrawablePath StyleSheet::*member, juce::Colour colour)
    {
        if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            return StyleSheet::copyIcon (style->*member, colour);

        return std::make_unique<juce::DrawablePath>();
    }
} // namespace

SearchCols::PackColumn::PackItem::PackItem (juce::ValueTree packNode, SearchCols& owner)
    : pack (packNode), columns (owner)
{
    // DrawableButton keeps its own copies of the images, so these locals may die with the
    // constructor.
    const auto view = icon (&StyleSheet::zoomInIcon, juce::Colours::white);
    const auto viewOff = icon (&StyleSheet::zoomInIcon, juce::Colours::grey);
    viewButton.setImages (view.get(), nullptr, nullptr, viewOff.get());
    viewButton.setColour (juce::TextButton::buttonColourId, juce::Colours::gold);
    viewButton.setColour (raisedColourId, juce::Colours::gold);
    viewButton.setTooltip ("Explore");

    const auto lock = icon (&StyleSheet::lockIcon, juce::Colours::gold);
    const auto dollar = icon (&StyleSheet::dollarIcon, juce::Colours::green);
    // The arguments are the normal, hover, pressed and disabled images: the lock turns into a
    // dollar sign while the mouse is over the button.
    buyButton.setImages (lock.get(), dollar.get(), nullptr, lock.get());
    buyButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    buyButton.setColour (raisedColourId, juce::Colours::green);
    buyButton.setTooltip ("Unlock");

    const auto download = icon (&StyleSheet::downloadTrayIcon, juce::Colours::white);
    downloadButton.setImages (download.get());
    downloadButton.setTooltip ("Download");

    for (auto* b : { &viewButton, &buyButton, &downloadButton })
        addAndMakeVisible (b);

    viewButton.onClick = [this] { viewPackItems(); };
    buyButton.onClick = [this] { columns.buyPack (pack); };
    downloadButton.onClick = [this] { downloadInstaller(); };

    refresh();
}

SearchCols::PackColumn::PackItem::~PackItem() = default;

// The comparison is case-sensitive and reads only "name", so a pack that carries just "pack_name"
// is not bare.
bool SearchCols::PackColumn::PackItem::isBarePack (const juce::ValueTree& p)
{
    const auto name = p.getProperty ("name").toString();
    return name == "All" || name == "User";
}

juce::String SearchCols::PackColumn::PackItem::getCountText (const juce::ValueTree& p)
{
    auto count = (int) p.getProperty ("preset_count", 0);

    // A zero or absent "preset_count" falls back to the children of "presets"; without that child
    // the count stays 0, as an invalid tree has no children.
    if (count == 0)
        count = p.getChildWithName ("presets").getNumChildren();

    return juce::String (count) + " presets";
}

juce::String SearchCols::PackColumn::PackItem::getPriceText (const juce::ValueTree& p)
{
    const auto price = (double) p.getProperty ("price", 0);

    if (price == 0.0)
        return "FREE";

    // Whole prices lose their decimals: 25.0 gives "$25", while 4.5 gives "$4.50". An absent price
    // has already returned "FREE".
    return price == std::floor (price) ? "$" + juce::String ((juce::int64) price) : "$" + juce::String (price, 2);
}

bool SearchCols::PackColumn::PackItem::isDroppableImage (const juce::File& f)
{
    return f.hasFileExtension ("png;jpg;jpeg");
}

void SearchCols::PackColumn::PackItem::refresh()
{
    // Only the file is forgotten. packImage stays, so the old picture is drawn until paint() has
    // loaded another.
    imageFile = juce::File();
    const auto link = pack.getProperty ("image_link").toString();

    if (link.isNotEmpty() && ! getLocalFileForDownload (juce::URL (link)).existsAsFile() && columns.libraryClient != nullptr)
        columns.libraryClient->download (juce::URL (link));
}

void SearchCols::PackColumn::PackItem::viewPackItems()
{
    columns.viewPack (pack);
}

void SearchCols::PackColumn::PackItem::downloadInstaller()
{
    if (! pack.hasProperty ("installer_link_mac") || columns.libraryClient == nullptr)
        return;

    const juce::URL url (pack.getProperty ("installer_link_mac").toString());

    // An empty or non-web property value ends here without a request.
    if (juce::URL::isProbablyAWebsiteURL (url.toString (true)))
        columns.libraryClient->download (url);
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = getWidth(), h = getHeight();

    auto background = findColour (panelColourId);

    // Selected packs are lightened and idle ones darkened; a hovered pack keeps the plain colour.
    // Passing true counts the child buttons as part of the pack, so moving onto one does not end
    // the hover.
    if (selected)
        background = background.withMultipliedLightness (1.25f);
    else if (! isMouseOver (true))
        background = background.withMultipliedLightness (0.66f);

    g.fillAll (background);

    // An empty imageFile means that no picture file has been found yet, so the lookup repeats at
    // each paint until one exists.
    if (imageFile == juce::File())
    {
        auto link = pack.getProperty ("image_link").toString();

        if (link.isEmpty())
            link = pack.getProperty ("artwork_link").toString();

        if (link.isNotEmpty())
        {
            const auto file = getLocalFileForDownload (juce::URL (link));

            if (file.existsAsFile() && juce::ImageFileFormat::findImageFormatForFileExtension (file) != nullptr)
            {
                // Set before decoding, so a file that fails to decode is not tried again at the
                // next paint. It is deleted instead, and after a refresh() it counts as missing
                // and can be fetched anew.
                imageFile = file;
                packImage = PictureDecoder::loadFrom (file);

                // The fading changes the stored pixels, so it belongs to loading; done at each
                // paint it would make the picture ever fainter.
                if (packImage.isValid())
                    packImage.multiplyAllAlphas (0.5f);
                else
                    file.deleteFile();
            }
            else if (! file.existsAsFile() && columns.libraryClient != nullptr)
                columns.libraryClient->download (juce::URL (link));
        }
    }

    if (packImage.isValid() && packImage.getWidth() >= 1 && packImage.getHeight() >= 1)
    {
        const auto iw = (float) packImage.getWidth(), ih = (float) packImage.getHeight();
        // The picture is fitted into a square of side w, never enlarged, and the square is centred
        // on the component. With w 200, h 100 and a 400 x 300 image, s is 0.5 and the top lies at
        // 25 - 50 = -25, so the band shows the middle of the picture.
        const auto s = juce::jmin ((float) w / iw, (float) w / ih, 1.0f);
        g.drawImageTransformed (packImage, juce::AffineTransform::scale (s).translated (((float) w - s * iw) / 2.0f,
                                                                                       ((float) w - s * ih) / 2.0f - (float) ((w - h) / 2)));
    }

    auto name = pack.getProperty ("name").toString();

    if (name.isEmpty())
        name = pack.getProperty ("pack_name").toString();

    if (name == "All")
    {
        const auto dark = findColour (darkBaseColourId);
        // A radial gradient: most opaque near the middle, behind the name, and thinner towards the
        // edges.
        g.setGradientFill (juce::ColourGradient (dark.withAlpha ((juce::uint8) 0xcc), 0.52f * (float) w, 0.52f * (float) h,
                                                 dark.withAlpha ((juce::uint8) 0x73), 0.85f * (float) w, 0.85f * (float) h, true));
        g.fillAll();
    }

    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawFittedText (name, getLocalBounds(), juce::Justification::centred, 1);

    if (! isBarePack (pack))
    {
        const auto y = (int) ((float) (h / 2 - w / 2) + 4.0f);
        g.setFont (juce::Font (14.0f));
        g.drawText (getCountText (pack), 4, y, w / 2, 10, juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::green);
        g.drawText (getPriceText (pack), w / 2, y, (int) (w / 2 - 8), 10, juce::Justification::centredRight, true);
    }

    downloadButton.setVisible (pack.hasProperty ("installer_link_mac") && ! isBarePack (pack));

    paintBorder (g, this);
    paintShine (g, this);

    if (selected)
    {
        g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x54));
        // The lower limit of 2 keeps the frame's width and height from going negative on a tiny
        // component.
        g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (w, 2) - 2.0f, (float) juce::jmax (h, 2) - 2.0f), 2.0f);
    }
}

void SearchCols::PackColumn::PackItem::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto b = (float) (w / 6);
    // Three buttons share the width with four equal gaps. For w 200 the side is 33 and the gap
    // 25.25, which puts the buttons at x 25, 83 and 141.
    const auto gap = ((float) w - 3.0f * b) * 0.25f;
    // Measured from the bottom of the centred square: at 200 x 200 y is 163, while at 200 x 100 it
    // is 113, below the band and thus out of sight.
    const auto y = (int) ((float) (w / 2 + h / 2) - b - 4.0f);
    const auto side = (int) b;

    viewButton.setBounds ((int) gap, y, side, side);
    downloadButton.setBounds ((int) (2.0f * gap + b), y, side, side);
    buyButton.setBounds ((int) (2.0f * b + 3.0f * gap), y, side, side);

    const bool bare = isBarePack (pack);
    viewButton.setVisible (! bare);
    buyButton.setVisible (! bare);

    // Here the download button is only ever hidden; paint() shows it when the pack has an
    // installer link.
    if (bare)
        downloadButton.setVisible (false);
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return sharedData->isUserAdmin();
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    // The administrator check is repeated at the drop itself. Of several dropped files only the
    // first is used.
    if (! sharedData->isUserAdmin() || files.isEmpty() || columns.libraryClient == nullptr)
        return;

    const juce::File image (files[0]);

    if (! isDroppableImage (image) || ! image.existsAsFile())
        return;

    const auto id = (int) pack.getProperty ("id", -1);
    // The "producer" property marks a clip pack and selects both the update endpoint and the
    // matching info request below.
    const bool clipPack = pack.hasProperty ("producer");
    const auto url = MultipartForm::withFile (API_Adaptor::getEndpoint (clipPack ? "clips/pack/update/" : "presets/pack/update/")
                                                  .withParameter ("id", juce::String (id)),
                                              "pack_image", image, "image");

    columns.libraryClient->addRequest (url, API_Adaptor::RequestType::formCall);

    if (clipPack)
        columns.libraryClient->getPackInfo (id);
    else
        columns.libraryClient->getPresetPackInfo (id);
}
