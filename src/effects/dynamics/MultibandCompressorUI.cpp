/*
 * Draws the multiband compressor's editor: a display of level bars over threshold boxes, with
 * three knobs to its left. The display polls the processor on a timer and reads levels and
 * parameters afresh at each paint, while a drag writes a threshold straight back. Painting and
 * dragging share one layout, with Hi on top, Mid in the middle and Lo at the bottom, so the two
 * must be changed together.
 */
#include "effects/dynamics/MultibandCompressorUI.h"

#include "effects/dynamics/MultibandCompressor.h"
#include "core/AudioNode.h"
#include "ui/Style.h"

#include <cmath>

BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* p) : processor (p)
{
    startTimer (50);
}

float BandedAudioLevelIndicators::barEnd (float level, float w) noexcept
{
    // The floor of -100 dB also covers level 0, whose logarithm is not finite. In a display 260
    // wide, level 1 (0 dB) ends at 250, 0.1 (-20 dB) at 130 and 0.01 (-40 dB) at 10; silence gives
    // -350, outside the display.
    const float L = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -100.0f) : -100.0f;
    return (L + 40.0f) / 40.0f * (w - 20.0f) + 10.0f;
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto raised = findColour (raisedColourId);
    g.setGradientFill ({ raised, 0.0f, 0.0f, findColour (baseColourId), w, 0.0f, false });
    g.fillAll();

    using B = MBandCompressorProcessor;
    // Parameters per band, once the three mixes are taken off: (27 - 3) / 3 = 8.
    const int k = (processor->getParameters().size() - 3) / 3;
    const std::pair<int, float> boxes[] = { { B::lo, 85.0f }, { B::mid, 45.0f }, { B::hi, 5.0f } };

    for (const auto& [band, y] : boxes)
    {
        const float t = processor->getControlParameter (3 + band * k)->getValue();
        const float r = AudioNode::realValueOf (*processor->getControlParameter (4 + band * k));
        // The box runs from x = t * w to the right edge, the scale mouseDrag() uses: t = 0.75 at
        // width 260 gives f = 65 and a left edge at 195.
        const float f = (1.0f - t) * w;
        g.setGradientFill ({ raised, w - f, 0.0f, findColour (darkBaseColourId), w + 1.0f - r * f, 0.0f, false });
        g.fillRect (w - f, y, f, 30.0f);
        g.setColour (raised);
        g.drawRect (w - f, y, f + 1.0f, 30.0f, 1.0f);
    }

    auto colour = juce::Colours::green;
    const std::pair<int, float> bars[] = { { B::lo, 100.0f }, { B::mid, 60.0f }, { B::hi, 20.0f } };

    for (const auto& [band, y] : bars)
    {
        const float a = processor->getBand ((B::Band) band).averageInputRms.load();

        if (a > 0.5f)
            colour = colour.interpolatedWith (juce::Colours::red, (a - 0.5f) * 2.0f);

        g.setColour (colour);
        g.drawLine (0.0f, y, barEnd (a, w), y, 15.0f);
    }

    g.setColour (findColour (textColourId));
    g.drawRect (0.0f, 0.0f, w, h - 1.0f, 1.0f);
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    using B = MBandCompressorProcessor;
    // At a height of 120 each third is 40 high, so y = 50 gives 1, the Mid band.
    const int third = (int) (e.position.y / ((float) getHeight() / 3.0f));
    const auto band = third == 0 ? B::hi : (third == 1 ? B::mid : B::lo);
    // The lower limit of 1 avoids dividing by a zero width.
    processor->getBand (band).getParam (CompressorProcessor::thresholdIndex)->updateValue (e.position.x / (float) juce::jmax (1, getWidth()), true);
}

//==============================================================================
MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p)
    : bands (p), processor (p),
      midMix (std::make_unique<ZS_Slider> (p->getControlParameter (1))),
      hiMix (std::make_unique<ZS_Slider> (p->getControlParameter (2))),
      loRatio (std::make_unique<ZS_Slider> (p->getControlParameter (4)))
{
    addAndMakeVisible (bands);

    // Indexes 1, 2 and 4 are Mid Mix, Hi Mix and Lo's Ratio, as the processor adds its three mixes
    // first and then Lo's Threshold and Ratio.
    for (auto* s : { midMix.get(), hiMix.get(), loRatio.get() })
        addAndMakeVisible (s);

    setSize (400, 200);
}

MBandCompressorUI::~MBandCompressorUI() = default;

void MBandCompressorUI::resized()
{
    midMix->setBounds (10, 20, 35, 35);
    hiMix->setBounds (10, 60, 35, 35);
    loRatio->setBounds (10, 100, 35, 35);
    // The fixed height of 120 matches the 40-pixel row spacing used in the display's paint().
    bands.setBounds (50, 20, getWidth() - 140, 120);
}

void MBandCompressorUI::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth();
    g.fillAll (findColour (baseColourId));
    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("slope", w - 100, 10, 70, 17, juce::Justification::centred, false);
    g.drawText ("thres", w - 70, 10, 70, 17, juce::Justification::centred, false);
}
