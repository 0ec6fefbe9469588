#include "FFT_Frame_Row.h"

#include "PluginProcessor.h"
#include "ui/Style.h"

FFT_Frame_Row::FFT_Frame_Row (BeatCorrelator* c)
    : correlator (c)
{
    sourceBox.addItem ("Input", inputSource);
    sourceBox.addItem ("FFT Mag", fftMagSource);
    sourceBox.addItem ("FFT Change", fftChangeSource);
    sourceBox.addItem ("Mel FFT", melFFTSource);
    sourceBox.addItem ("Mel Change", melChangeSource);
    sourceBox.addItem ("MFCC", mfccSource);
    sourceBox.addItem ("MFCC Change", mfccChangeSource);
    sourceBox.setSelectedId (melFFTSource, juce::sendNotificationAsync);
    addAndMakeVisible (sourceBox);
}

FFT_Frame_Row::~FFT_Frame_Row() = default;

void FFT_Frame_Row::resized()
{
    sourceBox.setBounds (4, 4, 100, 20);
}

void FFT_Frame_Row::timerCallback()
{
    repaint();
}

bool FFT_Frame_Row::showAnalysisFrame (GrooveKilnProc&, int)                    { return false; }
bool FFT_Frame_Row::showPrintFrame (GrooveKilnProc&, int)                       { return false; }
bool FFT_Frame_Row::sourceValues (const FFT_Frame&, int, juce::Array<float>&, const FFT_Frame::FrameStats*& s) { s = nullptr; return false; }
juce::String FFT_Frame_Row::statisticsLine (const FFT_Frame::FrameStats*)     { return {}; }
juce::String FFT_Frame_Row::matchText (const juce::Array<int>&)                 { return "m: "; }
int FFT_Frame_Row::hoverIndex (int, int, int) noexcept                          { return -1; }

void FFT_Frame_Row::paint (juce::Graphics& g)
{
    g.fillAll (findColour (darkBaseColourId));
}
