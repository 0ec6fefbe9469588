#include "PreviewPlayer.h"

#include "core/VectorOps.h"

AudioPlayer::AudioPlayer()
    : previewBuffer (2, 6000)
{
    previewBuffer.clear();
    formatManager.registerBasicFormats();
    downloadBuffer.setSize ((size_t) downloadBudget, true);
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    deviceRate = (int) sampleRate;
    maxPreviewSamples = 3 * deviceRate;
    downloadBudget = 10 * maxPreviewSamples;

    const juce::ScopedLock sl (playLock);
    downloadBuffer.setSize ((size_t) juce::jmax (0, maxPreviewSamples), true);
}

void AudioPlayer::releaseResources() {}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    juce::ScopedNoDenormals noDenormals;

    if (! playing.load() || info.buffer == nullptr)
        return;

    const juce::ScopedTryLock stl (playLock);

    if (! stl.isLocked())
        return;

    const int n = info.numSamples;
    const int length = previewBuffer.getNumSamples();
    const int pos = readPosition;
    const bool endsHere = pos + n >= length;
    const int count = endsHere ? length - pos : n;
    const int numPreviewChannels = previewBuffer.getNumChannels();

    if (count > 0 && numPreviewChannels > 0)
    {
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        {
            const float* source = previewBuffer.getReadPointer (c % numPreviewChannels, pos);
            float* destination = info.buffer->getWritePointer (c, info.startSample);

            if (endsHere)
            {
                // the last block fades out over the whole block length
                for (int j = 0; j < count; ++j)
                    destination[j] += source[j] * (1.0f - (float) j / (float) n);
            }
            else
            {
                VectorOps::add (destination, source, count);
            }
        }
    }

    if (endsHere)
    {
        readPosition = 0;
        playing.store (false);
    }
    else
    {
        readPosition = pos + n;
    }
}
