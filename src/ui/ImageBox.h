#pragma once

#include "ColorShiftingComponent.h"
#include "core/MySharedData.h"
#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Shows one picture (a pack cover, a news picture, a preset image) from a local file or a web
    address. For a web address it first looks in the address's local download place and otherwise
    asks its own web client to download it, showing animated dots while the client works and
    loading the picture when the download's answer arrives.

    The owner chooses after construction how the picture is fitted (placement) and whether it gets
    a frame or a vignette. The box never takes mouse clicks, for itself or its children.

    Message thread only; the download runs on the client's worker, whose answers come back through
    its change message.
*/
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    enum Placement
    {
        cover = 0,      ///< scaled to cover the box, centred and cropped
        tile = 1,       ///< the fitted picture repeated from the top-left corner
        stretch = 3     ///< scaled to the box in both directions
    };

    ImageBox();
    ~ImageBox() override;

    /** Shows the picture of a file (none when it cannot be read). */
    void setImageFile (juce::File file);

    /** Shows the picture of an address: a web address from its local download place, or
        downloaded there; empty text clears the picture; any other text leaves it. Addresses
        come from the service's answers, so a local path is never read here (a file the user
        picked goes to setImageFile). The same text as the last call does nothing at all. */
    void setImageURL (juce::String url);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    const juce::Image& getImage() const noexcept           { return image; }
    const juce::Image& getFittedImage() const noexcept     { return fittedImage; }
    API_Adaptor& getWebClient() noexcept                    { return webClient; }

    //==============================================================================
    /** The size of a picture iw x ih fitted whole into a box w x h, aspect kept; empty when the
        box or the picture has no area. */
    static juce::Rectangle<int> fittedSize (int w, int h, int iw, int ih) noexcept;

    /** How placement cover or stretch draws a picture iw x ih into a box w x h (identity for a
        picture without area, and for the other placements). */
    static juce::AffineTransform placementTransform (int placement, int w, int h, int iw, int ih) noexcept;

    /** The waiting text at millisecond m of the current second: ".." and up to two more dots. */
    static juce::String waitingDots (int millisecond);

    /** Whether a stored answer is a finished download of a picture this box can show. */
    static bool isFinishedPictureDownload (const API_Adaptor::Response& r);

    int placement = tile;
    bool showFrame = false;
    bool showVignette = false;

private:
    void loadFrom (const juce::File& file);

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor webClient;

    juce::Image image { juce::Image::ARGB, 400, 80, true };
    juce::Image fittedImage;
    juce::String imageUrl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
