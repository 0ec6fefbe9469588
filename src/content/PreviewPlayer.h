#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** The shared preview player. Completed with the content library; for now it plays nothing. */
class AudioPlayer
{
public:
    AudioPlayer() = default;
    virtual ~AudioPlayer() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
