#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

class SamplePlayer;
class AudioClip;

//==============================================================================
/**
    The overview strip of a long track under the waveform viewer: the whole clip as a thumbnail
    with the viewer's window over it. Dragging moves the window; dragging up widens it, down
    narrows it (5 % .. the whole clip). Its change message tells the viewer to take the new
    range. Files dropped on it load into the deck. Message thread only.
*/
class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit WaveNavigator (SamplePlayer* deck);
    ~WaveNavigator() override;

    /** Shows file (ignored when missing, a folder or the file shown already). */
    void setFile (const juce::File& file);

    /** The window after a drag from (startAtDown, widthAtDown) by dy pixels (up is negative) to
        a mouse at fraction fx of the strip's width. Pure. */
    static juce::Range<double> dragWindow (double widthAtDown, float dy, double fx) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics&) override;
    void resized() override {}
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void timerCallback() override                   { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    double viewStart = 0.0, viewWidth = 1.0;

private:
    bool clipReady() const;

    juce::File currentFile;
    juce::AudioFormatManager formatManager;
    SamplePlayer* player;
    AudioClip* clip;
    juce::AudioThumbnailCache thumbnailCache { 10 };
    double startAtDown = 0.0, widthAtDown = 0.1;
    std::unique_ptr<juce::AudioThumbnail> thumbnail;
    double startTime = 0.0, endTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};
