#include "SamplePlayer.h"

#include "LoopRecordHelper.h"

void SamplePlayer::recordNewClip()                  {}
void SamplePlayer::triggerStopRecording()           {}
void SamplePlayer::stopRecording()                  {}
void SamplePlayer::setStacking (bool)               {}
juce::String SamplePlayer::getTrackTitle() const    { return getName(); }

void SamplePlayer::checkLoopRecordStop (int, int, int, double)                  {}
void SamplePlayer::writeInputToClip (const juce::AudioBuffer<float>&, int)      {}
