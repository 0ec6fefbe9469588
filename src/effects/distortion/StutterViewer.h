#pragma once

#include "ui/ColorShiftingComponent.h"

class GlitchProcessor;

//==============================================================================
/**
    The Glitch Machine's recording: the level contour of the two-bar recording, mirrored about
    the middle line, with the current slice and the play position folded onto one bar.

    The contour is drawn from the level summary the processor publishes, never from its buffer,
    which the audio thread may replace. Opaque; repaints every 100 ms. Message thread only; the
    processor must outlive the view.
*/
class StutterViewer : public ColorShiftingComponent,
                      public juce::Timer
{
public:
    explicit StutterViewer (GlitchProcessor* processor);
    ~StutterViewer() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override           { repaint(); }

    /** Where the slice marks lie (x of its start and of its end) in a view w wide. */
    static std::pair<float, float> sliceMarksFor (int sliceStart, int sliceEnd, int samplesPerBar, int w) noexcept;

private:
    GlitchProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};
