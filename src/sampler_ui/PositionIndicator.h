#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;
class WaveformViewer;

//==============================================================================
/**
    The draggable marker of one cue point on a waveform viewer: dragging it moves the cue, the
    delete keys unset it. Cue edits go through the deck (setCue) and mark it dirty, so a host
    saves them. Message thread only.
*/
class PositionIndicator : public juce::Component,
                          public juce::KeyListener
{
public:
    PositionIndicator (SamplePlayer* deck, int cueIndex);
    ~PositionIndicator() override;

    /** Places the marker over its cue for a view of the clip from start, width wide (fractions);
        hides it for an unset cue, while recording, or outside the view. */
    void checkLocation (float start, float width);

    /** The marker's x for a cue at p in a parent parentWidth wide. Pure. */
    static int xFor (float p, float start, float width, int parentWidth) noexcept;

    int getIndex() const noexcept                   { return index; }

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

private:
    WaveformViewer* findViewer() const;

    SamplePlayer* player;
    const int index;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionIndicator)
};
