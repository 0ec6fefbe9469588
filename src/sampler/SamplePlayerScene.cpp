#include "SamplePlayer.h"

void SamplePlayer::saveScene (juce::ValueTree)      {}
void SamplePlayer::loadScene (juce::ValueTree)      {}

void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);
}

void SamplePlayer::valueTreeRedirected (juce::ValueTree& tree)
{
    InternalPlugin::valueTreeRedirected (tree);
}
