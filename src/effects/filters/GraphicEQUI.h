#pragma once

#include "product/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

#include <memory>

class GraphicEQProcessor;

//==============================================================================
/**
    The graphic EQ's panel (450 x 150): the live spectrum of the EQ's output over 31 thin band
    bars. A press or a drag anywhere on the panel sets the band under the pointer to the height it
    is at (top +20 dB, bottom -100 dB), so one stroke draws the curve; a bar's double-click resets
    its band to 0 dB. "Mix" and "Q" have sliders but no place.

    Positions are taken in the panel's own coordinates, whichever child the pointer is over.
    Message thread only; the processor must outlive the panel.
*/
class GraphicEQUI : public ColorShiftingComponent
{
public:
    //==============================================================================
    /** A band bar: a ZS_Slider drawn as a translucent level bar; presses and drags are left to
        the panel (it listens to all its children). */
    class EQSlider : public ZS_Slider
    {
    public:
        using ZS_Slider::ZS_Slider;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent&) override {}

        /** The top of the bar for a normalised value v in a bar h high. */
        static float barTop (float v, float h) noexcept;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQSlider)
    };

    //==============================================================================
    explicit GraphicEQUI (GraphicEQProcessor* processor);
    ~GraphicEQUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** The slider index a panel x selects (n sliders, panel width w): the band under x, the first
        band left of the bars and the last band right of them. */
    static int sliderIndexAt (float x, int w, int n) noexcept;

    /** The value a panel y gives on a panel h high: 1 - y / h, limited to 0..1. */
    static float valueAt (float y, int h) noexcept;

    int getNumSliders() const noexcept              { return sliders.size(); }
    EQSlider* getSlider (int index) const noexcept  { return sliders[index]; }
    FFTGraphView& getSpectrumView() noexcept        { return *spectrumView; }

private:
    void setFromMouse (const juce::MouseEvent& e);

    GraphicEQProcessor* processor;
    juce::OwnedArray<EQSlider> sliders;
    std::unique_ptr<FFTGraphView> spectrumView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
