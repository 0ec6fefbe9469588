#include "AudioBufferSwap.h"

AudioBufferSwap::AudioBufferSwap (int numChannels)
    : channels (numChannels),
      active (std::make_unique<juce::AudioBuffer<float>> (numChannels, 0))
{
    startTimer (50);
}

AudioBufferSwap::~AudioBufferSwap()
{
    stopTimer();
    delete ready.exchange (nullptr);
    delete retired.exchange (nullptr);
}

void AudioBufferSwap::allocate (int newCapacity)
{
    newCapacity = juce::jmax (0, newCapacity);
    delete ready.exchange (nullptr);
    wanted = 0;

    if (active->getNumSamples() != newCapacity)
        active->setSize (channels, newCapacity);

    active->clear();
    capacity = newCapacity;
}

juce::AudioBuffer<float>& AudioBufferSwap::forBlock (int needed) noexcept
{
    // The old buffer goes back only while the timer has freed the one before.
    if (ready.load() != nullptr && retired.load() == nullptr)
    {
        if (auto* replacement = ready.exchange (nullptr); replacement->getNumSamples() <= active->getNumSamples())
        {
            retired.store (replacement); // built before a prepare made this one larger
        }
        else
        {
            const int kept = juce::jmin (active->getNumSamples(), replacement->getNumSamples());

            for (int c = 0; c < channels; ++c)
                replacement->copyFrom (c, 0, *active, c, 0, kept);

            retired.store (active.release());
            active.reset (replacement);
            capacity = active->getNumSamples();
        }
    }

    if (needed > capacity.load() && needed > wanted.load())
        wanted = needed;

    return *active;
}

void AudioBufferSwap::serviceNow()
{
    delete retired.exchange (nullptr);

    const int want = wanted.load();

    if (want <= capacity.load() || ready.load() != nullptr)
        return;

    // Some headroom, so a bar that keeps growing slowly does not ask at every block.
    auto* bigger = new juce::AudioBuffer<float> (channels, want + want / 4);
    bigger->clear();

    if (auto* stale = ready.exchange (bigger))
        delete stale;
}
