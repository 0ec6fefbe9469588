#include "CustomPlayHead.h"

namespace
{
    /** How often a reader looks again while a write is under way (a write is a few dozen
        stores, so this is microseconds at most); after that one mixed read stands. */
    constexpr int maxReadAttempts = 4096;
}

CustomPlayHead::CustomPlayHead()
{
    PositionInfo initial;
    initial.setBpm (120.0);
    initial.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    setPosition (initial);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return getPositionInfo();
}

juce::AudioPlayHead::PositionInfo CustomPlayHead::getPositionInfo() const noexcept
{
    PositionInfo p;

    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1) != 0)
            continue;

        p = read();

        if (sequence.load (std::memory_order_relaxed) == before)
            return p;
    }

    return read(); // a writer kept at it: fields from two positions, each one whole
}

juce::AudioPlayHead::PositionInfo CustomPlayHead::read() const noexcept
{
    PositionInfo p;
    p.setBpm (bpm.load());
    p.setPpqPosition (ppq.load());
    p.setPpqPositionOfLastBarStart (ppqOfLastBarStart.load());
    p.setTimeInSeconds (timeInSeconds.load());
    p.setTimeInSamples (timeInSamples.load());

    const auto num = numerator.load();

    if (num.hasValue())
        p.setTimeSignature (TimeSignature { *num, denominator.load().orFallback (4) });

    if (const auto type = frameRateType.load())
        p.setFrameRate (FrameRate ((FrameRateType) *type));

    p.setIsPlaying (isPlaying.load (std::memory_order_acquire));
    p.setIsRecording (isRecording.load (std::memory_order_acquire));
    p.setIsLooping (isLooping.load (std::memory_order_acquire));
    return p;
}

void CustomPlayHead::setPosition (const PositionInfo& p) noexcept
{
    auto current = sequence.load (std::memory_order_relaxed);

    // Claim the write: from an even count to the odd one after it.
    for (;;)
    {
        if ((current & 1) == 0 && sequence.compare_exchange_weak (current, current + 1, std::memory_order_acquire))
            break;

        current = sequence.load (std::memory_order_relaxed);
    }

    bpm.store (p.getBpm());
    ppq.store (p.getPpqPosition());
    ppqOfLastBarStart.store (p.getPpqPositionOfLastBarStart());
    timeInSeconds.store (p.getTimeInSeconds());
    timeInSamples.store (p.getTimeInSamples());

    const auto ts = p.getTimeSignature();
    numerator.store (ts.hasValue() ? juce::Optional<int> (ts->numerator) : juce::Optional<int>());
    denominator.store (ts.hasValue() ? juce::Optional<int> (ts->denominator) : juce::Optional<int>());

    const auto fr = p.getFrameRate();
    frameRateType.store (fr.hasValue() ? juce::Optional<int> ((int) fr->getType()) : juce::Optional<int>());

    isPlaying.store (p.getIsPlaying(), std::memory_order_release);
    isRecording.store (p.getIsRecording(), std::memory_order_release);
    isLooping.store (p.getIsLooping(), std::memory_order_release);

    sequence.store (current + 2, std::memory_order_release);
}
