#include "SamplePlayer.h"

#include "core/MySharedData.h"

#include <cmath>

void SamplePlayer::play (int, float, int)           {}
bool SamplePlayer::isPlaying()                      { return playing.load(); }
void SamplePlayer::refreshMode()                    {}
void SamplePlayer::setLooping (bool)                {}
double SamplePlayer::calculateSyncTempo()           { return 1.0; }
float SamplePlayer::resetSlipPosToMaster()          { return 0.0f; }
void SamplePlayer::resync()                         {}
void SamplePlayer::syncPosition()                   {}
void SamplePlayer::setSyncedLength (float)          {}
void SamplePlayer::refreshState()                   {}
float SamplePlayer::getBPM()                        { return 120.0f; }
void SamplePlayer::clear()                          {}
void SamplePlayer::focus()                          {}
int SamplePlayer::getMeasureLength() const          { return 44100; }
int SamplePlayer::getClipLength() const             { return 0; }
bool SamplePlayer::isLongClip() const               { return false; }
