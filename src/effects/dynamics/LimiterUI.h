#pragma once

#include "effects/dynamics/LimiterGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class LimiterProcessor;

//==============================================================================
/** The limiter's 650 x 350 panel: its LimiterGraph with three rows of four knobs (threshold,
    ratio, attack, release of each stage) over its right third. Message thread. */
class LimiterUI : public ColorShiftingComponent,
                  public juce::SettableTooltipClient
{
public:
    /** The twelve stage knobs in three coloured rows. */
    class LimiterControls : public ColorShiftingComponent
    {
    public:
        explicit LimiterControls (LimiterProcessor* processor);
        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::OwnedArray<ZS_Slider> sliders;
    };

    explicit LimiterUI (LimiterProcessor* processor);
    ~LimiterUI() override;

    void resized() override;

    LimiterGraph graph;
    LimiterControls controls;

private:
    LimiterProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterUI)
};

/** A translucent bevelled panel in colour c over r. */
void paintAsPanel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c);
