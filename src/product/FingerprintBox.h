#pragma once

#include "ui/ColorShiftingComponent.h"

class GrooveKilnProc;

//==============================================================================
/**
    One fingerprint's slot in the row under the analysis views: a colour stripe, a flash each time
    the print's deck is triggered, a grid of cells drawn from the learned print's cepstrum, its
    name, a frame while it is the focused print and, over the right half of the focused slot, the
    hint that a press makes it learn anew.

    A press focuses the slot's print; on the right half of the already focused slot it makes the
    print forget its sound. The enable button, shown while the mouse is over the slot, switches the
    print on and off. Dropped samples (files, file-tree items, paths, addresses of the web service)
    load into the deck with the slot's index.

    Message thread only. The print is looked up under the fingerprint-array lock; its frames are
    cleared under the processor's fingerprint lock, and the cells draw a copy of the print's cepstrum
    taken under it (try-locked while painting: a busy worker leaves the last copy on show).
*/
class FingerprintBox : public ColorShiftingComponent,
                       public juce::Timer,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropTarget
{
public:
    FingerprintBox (GrooveKilnProc* processor, int index);
    ~FingerprintBox() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the enable button while the mouse is over the slot; repaints (every 25 ms). */
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override     { return true; }
    void itemDropped (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    /** Cells per side of the grid for a cepstrum row of length values: (int) sqrt (length). Pure. */
    static int cellsPerSide (int length) noexcept;

    /** Whether a drag description is one the slot loads: "File Tree", a path beginning with "/"
        or "~", a web address, "Sample" or "drum". Pure. */
    static bool acceptsDescription (const juce::String& text);

    /** The background after a paint: a flash (matched while enabled) or the fade of the last one,
        desaturated unless the print is learned and enabled. Pure. */
    static juce::Colour nextBackground (juce::Colour background, juce::Colour printColour,
                                        bool flash, bool learnedAndEnabled) noexcept;

    GrooveKilnProc* const processor;
    const int index;
    juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
    juce::Colour background { juce::Colours::grey };

private:
    void paintCells (juce::Graphics& g);
    void refreshCellCopy();

    // The cells' copy of the print's cepstrum: taken under the fingerprint lock, kept while the
    // lock is busy.
    juce::Array<float> cellRow;
    float cellNorm = 0.0f, cellStdDev = 0.0f;
    bool cellsShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FingerprintBox)
};
