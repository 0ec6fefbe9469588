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
        current = current.hasValue() ? followedOn (completed (*answer, sampleRate), movedOn (*current, lastBlockLength, sampleRate))
                                     : completed (*answer, sampleRate);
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

juce::AudioPlayHead::PositionInfo ContinuingPlayHead::completed (PositionInfo position, double sampleRate) noexcept
{
    const auto signature = position.getTimeSignature();
    const bool validSignature = signature.hasValue() && signature->numerator > 0 && signature->denominator > 0;
    const double barLength = validSignature ? 4.0 * signature->numerator / signature->denominator : 4.0;
    const auto bar = position.getBarCount();

    if (! position.getPpqPosition().hasValue() || ! std::isfinite (*position.getPpqPosition()))
    {
        const auto bpm = position.getBpm();
        juce::Optional<double> seconds;

        if (const auto samples = position.getTimeInSamples(); samples.hasValue() && sampleRate > 0.0)
            seconds = (double) *samples / sampleRate;
        else if (const auto time = position.getTimeInSeconds(); time.hasValue() && std::isfinite (*time))
            seconds = *time;

        juce::Optional<double> ppq;

        if (seconds.hasValue() && bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm))
            ppq = *seconds * *bpm / 60.0;

        if (bar.hasValue())
        {
            // The host's bar holds when the timeline's tempo has changed on the way: the time
            // gives only the place within it.
            const double barStart = (double) *bar * barLength;
            const double within = ppq.hasValue() ? *ppq - std::floor (*ppq / barLength) * barLength : 0.0;
            ppq = barStart + within;
        }

        position.setPpqPosition (ppq);
    }

    const auto ppq = position.getPpqPosition();

    if (! ppq.hasValue())
        return position;

    const double barStart = std::floor (*ppq / barLength + 1.0e-9) * barLength;

    if (! position.getPpqPositionOfLastBarStart().hasValue())
        position.setPpqPositionOfLastBarStart (bar.hasValue() ? (double) *bar * barLength : barStart);

    if (! bar.hasValue())
        position.setBarCount ((juce::int64) std::floor (barStart / barLength + 0.5));

    return position;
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

juce::AudioPlayHead::PositionInfo ContinuingPlayHead::followedOn (PositionInfo position, const PositionInfo& expected) noexcept
{
    const auto ppq = position.getPpqPosition(), expectedPpq = expected.getPpqPosition();
    const auto bpm = position.getBpm(), expectedBpm = expected.getBpm();

    // A difference that is not a number (an infinite or unknown position) is the host's own.
    if (position.getIsPlaying() && expected.getIsPlaying() && ppq.hasValue() && expectedPpq.hasValue()
        && bpm.hasValue() && expectedBpm.hasValue() && *bpm == *expectedBpm
        && std::abs (*ppq - *expectedPpq) <= followOnTolerance)
        position.setPpqPosition (*expectedPpq);

    return position;
}
