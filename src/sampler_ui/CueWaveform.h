#pragma once

#include "WaveformViewer.h"

//==============================================================================
/**
    The waveform of the cue page: a click proposes a cue, "+" stores the proposal in the first
    free cue slot, a click on a marker selects that cue and "-" deletes it. Cue edits go through
    the deck and mark it dirty. It draws a one-sided log envelope in place of the viewer's.
    Message thread only.
*/
class CueWaveform : public WaveformViewer
{
public:
    explicit CueWaveform (SamplePlayer* deck);
    ~CueWaveform() override;

    /** The envelope height of a column from its averaged overview sum: (log2 (sum) + 9) / 15,
        0 for silence and below. Pure. */
    static float logLevel (float sum) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    float newCuePosition = -1.0f;
    int selectedCue = -1;
    juce::TextButton addButton { "+" };
    juce::TextButton removeButton { "-" };

private:
    juce::Path buildEnvelope();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueWaveform)
};
