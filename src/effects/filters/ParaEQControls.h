#pragma once

#include "effects/filters/BasicSelector.h"
#include "effects/filters/ParaFreqGraph.h"

#include <memory>
#include <vector>

class ParametricEQProcessor;
class ZS_Slider;

//==============================================================================
/**
    The parametric EQ's panel (300 x 200): the band selector "1".."4", sliders for band 2's
    "Freq", "Gain" and "Res", and the response graph with its band handles. The selector and the
    graph's handles follow each other. The catalogue's design menus are not part of this panel:
    the bands keep their Butterworth shelves. Message thread only.
*/
class ParaEQControls : public ColorShiftingComponent,
                       private juce::ChangeListener
{
public:
    explicit ParaEQControls (ParametricEQProcessor* processor);
    ~ParaEQControls() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    BasicSelector& getSelector() noexcept       { return selector; }
    ParaFreqGraph& getGraph() noexcept          { return graph; }
    ZS_Slider* getSlider (int index) const noexcept;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ParametricEQProcessor* processor;
    ParaFreqGraph graph;
    BasicSelector selector;
    std::vector<std::unique_ptr<ZS_Slider>> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaEQControls)
};
