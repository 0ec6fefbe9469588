#include "SmokeGraph.h"

#include "PluginProcessor.h"
#include "core/MySharedData.h"
#include "ui/Style.h"

SmokeGraph::SmokeGraph (GrooveKilnProc* p)
    : processor (p),
      smokeImage (juce::Image::ARGB, 500, 100, true),
      clock ([] { return juce::Time::getMillisecondCounter(); }),
      random ([] { return juce::Random::getSystemRandom().nextFloat(); })
{
    addAndMakeVisible (centroidAdjust);
    addAndMakeVisible (modeToggle);
    setOpaque (true);
    startTimer (33);
}

SmokeGraph::~SmokeGraph()
{
    stopTimer();
}

void SmokeGraph::CentroidAdjust::mouseMove (const juce::MouseEvent&) {}
void SmokeGraph::CentroidAdjust::paint (juce::Graphics& g) { g.fillAll (findColour (raisedColourId)); }

void SmokeGraph::mouseMove (const juce::MouseEvent&) {}
void SmokeGraph::mouseDown (const juce::MouseEvent&) {}
void SmokeGraph::mouseDrag (const juce::MouseEvent&) {}
void SmokeGraph::paint (juce::Graphics& g)               { g.fillAll (findColour (raisedColourId)); }
void SmokeGraph::paintOverChildren (juce::Graphics&) {}
void SmokeGraph::resized()                               { modeToggle.setBounds (6, 6, 17, 17); }
void SmokeGraph::timerCallback()                         { repaint(); }
void SmokeGraph::drawFrame (const AnalysisFrameCopy&, juce::Graphics&, juce::Colour) {}
void SmokeGraph::setPinnedFrame (int i)                  { pinnedFrame = FramePin::to (*processor, i); }
int SmokeGraph::getPinnedFrameIndex() const              { return pinnedFrame.getIndex (*processor); }

void SmokeGraph::setGraphBounds (juce::Rectangle<int> area, bool roomForThresholdSliders)
{
    setBounds (roomForThresholdSliders ? area.withTrimmedBottom (thresholdSliderRoom) : area);
}

void SmokeGraph::sendToPrint (int) {}
float SmokeGraph::bandToX (float f, int w) noexcept      { return 10.0f + f * (float) (w - 20); }
float SmokeGraph::xToBand (float x, int w) noexcept      { return w > 20 ? juce::jlimit (0.0f, 1.0f, (x - 10.0f) / (float) (w - 20)) : 0.0f; }
juce::Range<float> SmokeGraph::bandAround (float c, float) noexcept { return { c, c }; }
juce::AffineTransform SmokeGraph::smokeShift (int, int, int, float) noexcept { return {}; }
float SmokeGraph::playPosition (const juce::AudioPlayHead::PositionInfo&) noexcept { return 0.0f; }
juce::String SmokeGraph::scanText (juce::uint32) { return " scan "; }
void SmokeGraph::placeSelectorAndButtons() {}
void SmokeGraph::drawThresholdPlot (juce::Graphics&) {}
void SmokeGraph::showSendMenu() {}
void SmokeGraph::refreshFocusedPrint() {}
void SmokeGraph::runTest() {}
void SmokeGraph::copyPrintFrame (int) {}
int SmokeGraph::focusedIndex() const                     { return -1; }
juce::Range<float> SmokeGraph::selectorBand() const      { return {}; }

void myMenuCallback (int result, SmokeGraph* graph)
{
    if (result >= 1 && graph != nullptr)
        graph->sendToPrint (result - 1);
}
