#pragma once

#include "PositionIndicator.h"
#include "WaveNavigator.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_extra/juce_gui_extra.h>

class SamplePlayer;
class MySharedData;

//==============================================================================
/**
    The waveform display of a sampler deck: the clip as a mirrored level envelope from the
    clip's RMS overview, the measures of a loop shaded, the play head with a tail that grows
    with the platter speed, the clip's title, a download pie and a "drop audio here" invitation.
    Under the mouse it is a turntable platter: a press jumps there and stops the platter, a drag
    scrubs (the platter speed chases the mouse), the release restores the speed and plays on.
    It loads audio dropped on it (files, paths, file-tree items, web addresses of the service),
    carries a load button (the deck's load menu, or eject), an unlock button for a store
    preview, an overview strip for long tracks and a marker per cue point.

    The product editor rebinds one viewer to the deck it shows with setSamplePlayer.
    Message thread only: the deck's positions and flags are atomics, the overview is copied
    through the clip's own locked calls.
*/
class WaveformViewer : public ColorShiftingComponent,
                       public juce::Timer,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    explicit WaveformViewer (SamplePlayer* player);
    ~WaveformViewer() override;

    /** Shows another deck (null: none); markers and overview are rebuilt for it. */
    void setSamplePlayer (SamplePlayer* p);
    SamplePlayer* getSamplePlayer() const noexcept      { return player; }

    /** Follows the deck: overview strip, markers, view range, buttons; lays out and repaints. */
    void refreshUI();

    /** Rebuilds the level envelope. */
    void RebuildPath();

    /** Stores a cue through the deck, marks the deck dirty and tells its views. */
    static void setCueOf (SamplePlayer& deck, int index, float fraction);

    //==============================================================================
    /** The level of a column from its averaged overview sum: 0 .. 1. Pure. */
    static float columnLevel (float sum) noexcept;

    /** The platter speed the chase sets for the mouse d quarter seconds ahead of the play head,
        and whether the deck jumps to the mouse instead of chasing it. Pure. */
    struct Chase
    {
        float speed = 0.0f;
        bool jump = false;
    };

    static Chase chaseFor (double quarterSecondsAhead) noexcept;

    /** The compact form's progress for a play position in a clip of n samples. Pure. */
    static float progressFor (double playPosition, int n) noexcept;

    /** The title shown for a track title and a clip file name: the title, else the file name
        without extension, without a trailing "_p". Pure. */
    static juce::String titleFor (const juce::String& trackTitle, const juce::File& file);

    /** The administrators' read-only menu of a preset's metadata: a submenu per child tree
        (titled with its type) of "name: value" items, a separator, then the tree's own. */
    static juce::PopupMenu metadataMenu (const juce::ValueTree& meta);

    /** Whether a drag from the viewer becomes an external drag of the clip file: an owned clip,
        the mouse outside the viewer and more than 200 pixels from the press. Pure. */
    static bool startsDragOut (bool owned, bool mouseInside, int distanceFromPress) noexcept;

    /** Whether a drag described so is taken: "File Tree", a path, a web address, "Sample" or
        "drum". Pure. */
    static bool acceptsDescription (const juce::String& description);

    //==============================================================================
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override     { return true; }
    void itemDropped (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::DrawableButton unlockButton { "unlock", juce::DrawableButton::ImageFitted };
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<PositionIndicator> markers;
    WaveNavigator* getNavigator() const noexcept    { return navigator.get(); }

    double scrubPosition = -1.0;
    bool showMarkers = false;
    bool dragHover = false;
    float viewStart = 0.0f, viewWidth = 1.0f;

protected:
    /** True with a deck whose clip is there, not loading and not empty. */
    bool clipReady() const;

    /** The clip sample under x. */
    double sampleAt (float x) const;

    bool recordingOrStackingAndPlaying() const;
    bool isTrack() const;

    /** The overview sum of the column at clip sample r for columns of step samples, reading the
        cache of one channel (as copied). */
    static float columnSum (const juce::Array<float>& cache, float blockSize, float step, int r);

    /** The play head over a path (the envelope lights up behind it). */
    void paintPlayHead (juce::Graphics& g, const juce::Path& path);
    void paintEdges (juce::Graphics& g);

    juce::ColourGradient waveformFill;
    juce::Path waveformPath;
    juce::Colour waveColour;
    SamplePlayer* player = nullptr;
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<WaveNavigator> navigator;

    /** Whether the current press began on the viewer itself (not on a marker or button). */
    bool pressOnViewer = false;

private:
    void showLoadMenu();

    /** Buys the deck's store clip through the library's client, after the user's confirmation. */
    void purchaseClip();
    void showMetadataMenu();
    void clearDragHover();

    bool draggedOut = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewer)
};

/** The load menu's completion: the result goes to the viewer's deck while the viewer exists. */
void myMenuCallback (int result, WaveformViewer* viewer);
