#include "FingerprintBox.h"

#include "PluginProcessor.h"
#include "ui/Style.h"

FingerprintBox::FingerprintBox (GrooveKilnProc* p, int i)
    : processor (p),
      index (i)
{
    setOpaque (true);
    addAndMakeVisible (enableButton);
    startTimer (25);
}

FingerprintBox::~FingerprintBox()
{
    stopTimer();
}

void FingerprintBox::mouseDown (const juce::MouseEvent&) {}
void FingerprintBox::paint (juce::Graphics& g)          { g.fillAll (background); }
void FingerprintBox::resized()                          { enableButton.setBounds (4, getHeight() - 27, 25, 25); }
void FingerprintBox::timerCallback()                    { repaint(); }
bool FingerprintBox::isInterestedInDragSource (const SourceDetails& d) { return acceptsDescription (d.description.toString()); }
void FingerprintBox::itemDropped (const SourceDetails&) {}
void FingerprintBox::itemDragEnter (const SourceDetails&) { repaint(); }
void FingerprintBox::itemDragExit (const SourceDetails&) { repaint(); }
void FingerprintBox::fileDragEnter (const juce::StringArray&, int, int) { repaint(); }
void FingerprintBox::fileDragExit (const juce::StringArray&) { repaint(); }
void FingerprintBox::filesDropped (const juce::StringArray&, int, int) {}
int FingerprintBox::cellsPerSide (int length) noexcept  { return length > 0 ? (int) std::sqrt ((double) length) : 0; }
bool FingerprintBox::acceptsDescription (const juce::String&) { return false; }
juce::Colour FingerprintBox::nextBackground (juce::Colour b, juce::Colour, bool, bool) noexcept { return b; }
void FingerprintBox::paintCells (juce::Graphics&) {}
void FingerprintBox::refreshCellCopy() {}
