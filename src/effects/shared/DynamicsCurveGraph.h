#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

class CompressorProcessor;

//==============================================================================
/**
    A compressor's static transfer curve (input across, output down), the area it compresses,
    a fading trail of the live operating point and a level bar. A click or drag sets Threshold
    (vertical) and Ratio (horizontal) inside one gesture. Also built by the editors of effects
    that embed a compressor. Message thread; a 40 ms timer rebuilds the curve when flagged.
*/
class DynamicsCurveGraph : public ColorShiftingComponent,
                           private juce::Timer
{
public:
    explicit DynamicsCurveGraph (CompressorProcessor* processor);
    ~DynamicsCurveGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Strips along the four edges fading from transparent inside to colour at the edge, six
        pixels wide (less on a smaller component); the graphs' common frame. */
    static void paintEdgeFades (juce::Graphics& g, juce::Component& c, juce::Colour colour);

    /** A level as a position 0..1 on Threshold's current range (floor -100 dB). */
    static float positionOnRange (float linearLevel, float minDb) noexcept;

private:
    void timerCallback() override;
    void setFromMouse (juce::Point<float> p);
    void paintTrail (juce::Graphics& g, float minDb);

    CompressorProcessor* processor;
    juce::Image trail { juce::Image::ARGB, 400, 400, true };
    std::unique_ptr<juce::Graphics> trailGraphics;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsCurveGraph)
};
