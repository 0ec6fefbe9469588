#include "SamplePlayerMidiAdaptor.h"

#include "SamplePlayer.h"

SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& d)
    : deck (d)
{
}

SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor() = default;

void SamplePlayerMidiAdaptor::timerCallback()                       {}
void SamplePlayerMidiAdaptor::parameterValueChanged (int, float)    {}
void SamplePlayerMidiAdaptor::parameterGestureChanged (int, bool)   {}
