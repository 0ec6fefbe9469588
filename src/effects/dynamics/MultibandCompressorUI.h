#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

#include <memory>

class MBandCompressorProcessor;

//==============================================================================
/** Three bands' input levels as bars over their threshold boxes; a drag in a band's third sets
    that band's threshold to x / width. Repaints every 50 ms. Message thread. */
class BandedAudioLevelIndicators : public ColorShiftingComponent,
                                   private juce::Timer
{
public:
    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processor);

    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** The right end of a band's level bar for a linear level, in a display w wide. */
    static float barEnd (float level, float w) noexcept;

private:
    void timerCallback() override   { repaint(); }

    MBandCompressorProcessor* processor;
};

//==============================================================================
/** The multiband compressor's 400 x 200 editor: three knobs and the band display. */
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    BandedAudioLevelIndicators bands;

private:
    MBandCompressorProcessor* processor;
    std::unique_ptr<ZS_Slider> midMix, hiMix, loRatio;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
