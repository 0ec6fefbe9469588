#include "AP_Editor.h"

#include "Style.h"
#include "params/MidiLearners.h"

//==============================================================================
AP_Editor::AP_Editor (juce::Component* p, juce::AudioPluginInstance* owner)
    : juce::AudioProcessorEditor (owner),
      panel (p != nullptr ? p : new juce::Component()),
      processor (owner)
{
    addAndMakeVisible (*panel);

    const int w = panel->getWidth();
    const int h = panel->getHeight();
    const int storedWidth = (int) getPluginNode().getProperty ("width", 0);

    if (w < 1 || h < 1)
        setSize (100, 100);
    else if (storedWidth < 1)
        setSize (w, h);
    else
        setSize (storedWidth, juce::roundToInt (storedWidth * (double) h / (double) w));
}

AP_Editor::~AP_Editor()
{
    auto node = getPluginNode();
    node.setProperty ("width", getWidth(), nullptr);
    node.setProperty ("height", getHeight(), nullptr);
}

juce::ValueTree AP_Editor::getPluginNode()
{
    return sharedData->userTree.getOrCreateChildWithName (MidiLearner::filterIdentifier (processor->getName()), nullptr);
}

void AP_Editor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (baseColourId));
}

void AP_Editor::resized()
{
    panel->setBounds (getLocalBounds());
}
