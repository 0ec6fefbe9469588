#pragma once

#include "product/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

#include <memory>

class MultiBandEQProcessor;

//==============================================================================
/**
    The multi-band EQ's panel "Three Band EQ" (450 x 150): the live spectrum of the EQ's output
    across the top 60 %, the EQ's display curve drawn over it in grey, and the four gains
    "Low", "Mid", "Mid Hi" and "Hi" in quarters below, framed by the shine and bevel whose light
    follows the panel's place on the screen.

    Message thread only. The curve is read from the processor's display curve (atomics the audio
    thread writes) at every paint; the processor must outlive the panel.
*/
class MultiBandEQ_UI : public ColorShiftingComponent
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor* processor);
    ~MultiBandEQ_UI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The curve as paint strokes it for a panel w x h: through (i, 1 - curve[i]) scaled into
        (10, 10) .. (w - 10, h / 2); empty when the curve is empty or flat in both directions. */
    static juce::Path buildCurvePath (const std::vector<float>& curve, int w, int h);

    ZS_Slider hiSlider, midSlider, midHiSlider, lowSlider;

    FFTGraphView& getSpectrumView() noexcept    { return *spectrumView; }

private:
    std::unique_ptr<FFTGraphView> spectrumView;
    MultiBandEQProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
