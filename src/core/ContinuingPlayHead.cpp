#include "ContinuingPlayHead.h"

#include <cmath>

void ContinuingPlayHead::setSource (juce::AudioPlayHead* hostPlayHead) noexcept
{
    if (hostPlayHead == source)
        return;

    source = hostPlayHead;
    current = {};
    lastBlockLength = 0;
    started = false;
}

void ContinuingPlayHead::startBlock (int numSamples, double sampleRate) noexcept
{
    const auto answer = source != nullptr ? source->getPosition() : juce::Optional<PositionInfo>();

    if (answer.hasValue())
        current = answer;
    else if (current.hasValue() && current->getIsPlaying())
        current = movedOn (*current, lastBlockLength, sampleRate);

    lastBlockLength = juce::jmax (0, numSamples);
    started = true;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ContinuingPlayHead::getPosition() const
{
    if (! started)
        return source != nullptr ? source->getPosition() : juce::Optional<PositionInfo>();

    return current;
}

juce::AudioPlayHead::PositionInfo ContinuingPlayHead::movedOn (PositionInfo position, int numSamples,
                                                               double sampleRate) noexcept
{
    if (! position.getIsPlaying() || numSamples <= 0 || ! (sampleRate > 0.0))
        return position;

    const double seconds = numSamples / sampleRate;

    if (const auto samples = position.getTimeInSamples())
        position.setTimeInSamples (*samples + numSamples);

    if (const auto time = position.getTimeInSeconds())
        position.setTimeInSeconds (*time + seconds);

    const auto bpm = position.getBpm();
    const auto ppq = position.getPpqPosition();

    if (! bpm.hasValue() || ! ppq.hasValue() || ! std::isfinite (*bpm) || ! std::isfinite (*ppq))
        return position;

    const double q = *ppq + seconds * *bpm / 60.0;
    position.setPpqPosition (q);

    // The bar in quarter notes, from the time signature; the bar marks follow the new position.
    const auto signature = position.getTimeSignature();

    if (signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
    {
        const double barLength = 4.0 * signature->numerator / signature->denominator;
        const double barStart = position.getPpqPositionOfLastBarStart().orFallback (std::floor (*ppq / barLength) * barLength);
        const auto barsPassed = (juce::int64) std::floor ((q - barStart) / barLength);

        if (barsPassed > 0)
        {
            if (position.getPpqPositionOfLastBarStart().hasValue())
                position.setPpqPositionOfLastBarStart (barStart + (double) barsPassed * barLength);

            if (const auto bar = position.getBarCount())
                position.setBarCount (*bar + barsPassed);
        }
    }

    return position;
}
