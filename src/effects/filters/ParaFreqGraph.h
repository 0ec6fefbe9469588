#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

class DynFilterProcessor;
class ParametricEQProcessor;

//==============================================================================
/**
    The parametric EQ's response graph: the combined magnitude of the enabled bands over a
    logarithmic grid (10 Hz .. 22040 Hz on the catalogue's frequency law), the analyser's spectrum
    behind it, and a handle per band that drags its "Freq" (x) and "Gain" (y).

    Curve and handles share one scale, the bands' ±24 dB over the full height; the curve is
    evaluated at the prepared sample rate (44.1 kHz before a preparation), from each band's
    message-thread twin under its filter lock. Message thread only.
*/
class ParaFreqGraph : public ColorShiftingComponent,
                      public juce::ChangeBroadcaster,
                      private juce::Timer
{
public:
    /** The scale of curve and handles: ±maxDecibels over the full height. */
    static constexpr float maxDecibels = 24.0f;

    explicit ParaFreqGraph (ParametricEQProcessor* processor);
    ~ParaFreqGraph() override;

    /** Rebuilds the curve. */
    void update();

    DynFilterProcessor* getSelectedBand() const noexcept    { return selectedBand; }
    void setSelectedBand (DynFilterProcessor* band)         { selectedBand = band; repaint(); }
    const juce::Path& getResponsePath() const noexcept      { return responsePath; }

    /** The frequency, Hz, at horizontal position x (0..1). */
    static double frequencyAt (double x) noexcept;

    /** The height, from the top, of a level in dB. */
    static float yForDecibels (float db, float height) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    juce::Point<float> normalisedMouse (const juce::MouseEvent&) const;

    ParametricEQProcessor* processor;
    DynFilterProcessor* selectedBand = nullptr;
    juce::Path responsePath;
    std::unique_ptr<juce::Component> spectrumView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
