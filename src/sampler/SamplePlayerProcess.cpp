#include "SamplePlayer.h"

#include "SamplePlayerAdaptors.h"

void SamplePlayer::prepareToPlay_internal (double newSampleRate, int maximumBlockSize)
{
    clip->setSampleRate (newSampleRate);
    stretcher.prepare (newSampleRate, maximumBlockSize);
    rateCurve.ensureStorageAllocated (maximumBlockSize);

    if (auto* chain = findEffectsHost())
        chain->prepareChain (newSampleRate, maximumBlockSize);
}

void SamplePlayer::processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

void SamplePlayer::handleTriggers (int, double)     {}
void SamplePlayer::updateTransportState()           {}
void SamplePlayer::releaseEnvelope()                {}
