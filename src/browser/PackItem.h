#pragma once

#include "SearchCols.h"

//==============================================================================
/**
    One pack of the results in the left column: its image, name, count and price, and the
    buttons "view", "buy" and "download". The selected pack is a square with its details and
    buttons; the others are bands half as high. "All" and "User" show only their name.
    Administrators can drop a PNG or JPEG image on it to set the pack's store image.

    The pack node is the results tree's own (shared). Message thread only.
*/
class SearchCols::PackColumn::PackItem : public ColorShiftingComponent,
                                         public juce::FileDragAndDropTarget
{
public:
    PackItem (juce::ValueTree packNode, SearchCols& owner);
    ~PackItem() override;

    /** Forgets the recognised image and asks for it when it is not on disk. */
    void refresh();

    /** Asks the web service for the pack's contents (through the panel's query). */
    void viewPackItems();

    /** The count text ("12 presets") and price text ("FREE", "$25") of a pack. Pure. */
    static juce::String getCountText (const juce::ValueTree& pack);
    static juce::String getPriceText (const juce::ValueTree& pack);

    /** True for the packs "All" and "User", which show only their name. */
    static bool isBarePack (const juce::ValueTree& pack);

    /** True for an image file an administrator may drop: ".png", ".jpg" or ".jpeg" in any case. */
    static bool isDroppableImage (const juce::File& f);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override {}
    void filesDropped (const juce::StringArray& files, int, int) override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree pack;
    juce::File imageFile;
    juce::Image packImage;
    juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };
    SearchCols& columns;
    bool selected = false;

private:
    void downloadInstaller();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
};
