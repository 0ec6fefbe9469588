#include "SamplePlayer.h"

#include "LoopRecordHelper.h"

bool SamplePlayer::isLoaded()                       { return false; }

void SamplePlayer::loadAudio (juce::File file)
{
    clip->loadFileToClip (file);
}

void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
}
