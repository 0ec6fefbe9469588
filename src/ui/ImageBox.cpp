/*
 * Turns a file or a web address into a decoded picture, keeps a second copy rescaled to the box,
 * and paints one of the two according to placement. The setters and the client's change message go
 * through resized and repaint, so the fitted copy follows a new picture. An address whose local
 * file exists is loaded at once; otherwise the client is asked to download it, and
 * changeListenerCallback later picks the finished file out of the stored answers.
 */
#include "ImageBox.h"

#include "PictureDecoder.h"
#include "Style.h"
#include "StylePainting.h"

namespace
{
    /** Consumers of the client's answers drop the stale ones first once this many are kept. */
    constexpr int answersBeforePruning = 9;
} // namespace

ImageBox::ImageBox()
{
    webClient.addChangeListener (this);
    setInterceptsMouseClicks (false, false);
}

ImageBox::~ImageBox()
{
    // The client is a member and dies only after this body, so the box leaves its listener list
    // while both are still whole.
    webClient.removeChangeListener (this);
}

//==============================================================================
juce::Rectangle<int> ImageBox::fittedSize (int w, int h, int iw, int ih) noexcept
{
    if (w < 1 || h < 1 || iw < 1 || ih < 1)
        return {};

    // The smaller ratio keeps both sides inside the box: a 400 x 80 picture in a 100 x 100 box
    // gives min (0.25, 1.25) = 0.25, so 100 x 20. The casts truncate, so a very thin picture can
    // end with a side of 0, which resized treats as nothing to show.
    const double r = juce::jmin ((double) w / iw, (double) h / ih);
    return { (int) (iw * r), (int) (ih * r) };
}

juce::AffineTransform ImageBox::placementTransform (int where, int w, int h, int iw, int ih) noexcept
{
    if (iw <= 0 || ih <= 0)
        return {};

    const float sx = (float) w / (float) iw;
    const float sy = (float) h / (float) ih;

    if (where == cover)
    {
        // The larger ratio leaves no gap, and the surplus is split evenly: 400 x 80 in 100 x 100
        // gives s = 1.25, a 500 x 100 picture, moved by (100 - 500) / 2 = -200 across.
        const float s = juce::jmax (sx, sy);
        return juce::AffineTransform::scale (s).translated (((float) w - s * (float) iw) / 2.0f,
                                                            ((float) h - s * (float) ih) / 2.0f);
    }

    if (where == stretch)
        return juce::AffineTransform::scale (sx, sy);

    return {};
}

juce::String ImageBox::waitingDots (int millisecond)
{
    // A second falls into three steps: 0..333 ms adds no dot, 334..667 one, 668..999 two.
    return ".." + juce::String::repeatedString (".", juce::jlimit (0, 2, millisecond / 334));
}

bool ImageBox::isFinishedPictureDownload (const API_Adaptor::Response& r)
{
    // A finished download is stored under the file's own URL, with the file's path as its body.
    return r.url.toString (false).startsWith ("file")
        && juce::File::isAbsolutePath (r.body)
        && juce::File (r.body).hasFileExtension ("jpg;jpeg;png");
}

//==============================================================================
void ImageBox::loadFrom (const juce::File& file)
{
    // Replaces only the full-size picture; callers run resized afterwards to renew the fitted
    // copy.
    image = PictureDecoder::loadFrom (file);
}

void ImageBox::setImageFile (juce::File file)
{
    loadFrom (file);
    resized();
    repaint();
}

void ImageBox::setImageURL (juce::String url)
{
    if (url == imageUrl)
        return; // asked before, also when that download failed

    imageUrl = url;

    if (url.isEmpty())
    {
        image = {};
    }
    else if (juce::URL::isProbablyAWebsiteURL (url))
    {
        const juce::URL address (url);

        if (const auto local = getLocalFileForDownload (address); local.existsAsFile())
        {
            loadFrom (local);
        }
        else
        {
            webClient.download (address); // an address without a local place is not fetched
            // Without a picture, resized empties the fitted copy too, which is the state in which
            // paint shows the waiting dots.
            image = {};
        }
    }

    resized();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &webClient)
    {
        int stored = 0;

        {
            // The lock covers just the reading of the count and is released before the client is
            // called again below.
            const juce::ScopedLock sl (webClient.responseLock);
            stored = webClient.responses.size();
        }

        if (stored > answersBeforePruning)
            webClient.removeOldResponses();

        // Only picture downloads are taken; other answers are left for whoever asked for them.
        for (const auto& r : webClient.getResponses())
        {
            if (isFinishedPictureDownload (r))
            {
                loadFrom (juce::File (r.body));
                // Taken answers are removed so that the next change message does not load the same
                // file again. With several finished pictures, the last one in the list stays on
                // show.
                webClient.removeResponse (r);
            }
        }
    }

    resized();
    repaint();
}

//==============================================================================
void ImageBox::resized()
{
    const auto size = image.isValid() ? fittedSize (getWidth(), getHeight(), image.getWidth(), image.getHeight())
                                      : juce::Rectangle<int>();

    // Scaled from the full-size picture and not from the previous fitted copy, so repeated
    // resizing does not add up losses.
    fittedImage = size.isEmpty() ? juce::Image()
                                 : image.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::highResamplingQuality);
}

void ImageBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (panelColourId));

    if (fittedImage.isNull())
    {
        if (webClient.isWorkerRunning())
        {
            const int m = juce::Time::getCurrentTime().getMilliseconds();
            const int k = m / 334;
            // The text brightens in step with the dots: k = 0, 1, 2 gives factors of 0.7, about
            // 0.77 and about 0.83.
            g.setColour (findColour (textColourId).withMultipliedBrightness ((float) k * 0.2f / 3.0f + 0.7f));
            g.setFont (juce::Font (20.0f));
            g.drawText (waitingDots (m), 0, 0, w, 2 * h / 3, juce::Justification::centred, true);
        }
    }
    else
    {
        const int iw = image.getWidth(), ih = image.getHeight();

        switch (placement)
        {
            case cover:
            case stretch:
                // Drawn from the full-size picture; the fitted copy only decides above whether
                // there is anything to draw.
                g.drawImageTransformed (image, placementTransform (placement, w, h, iw, ih));
                break;

            case tile:
                g.setTiledImageFill (fittedImage, 0, 0, 1.0f);
                g.fillRect (getLocalBounds());
                break;

            default:
                break;
        }
    }

    if (showFrame && w >= 8 && h >= 8)
    {
        paintRaisedFrame (g, *this, findColour (raisedColourId));
    }

    if (showVignette)
    {
        const auto v = findColour (textColourId).withRotatedHue (0.5f).withBrightness (0.1f);
        // A radial gradient, from a faint centre to full strength at three eighths of the
        // diagonal: in an 80 x 80 box from (40, 40) to (70, 70), about 42 pixels. Beyond that the
        // corners keep the full colour.
        g.setGradientFill (juce::ColourGradient (v.withAlpha ((juce::uint8) 0x40), (float) (w / 2), (float) (h / 2),
                                                 v, (float) (7 * w / 8), (float) (7 * h / 8), true));
        g.fillAll();
    }

    paintShine (g, this);
}
