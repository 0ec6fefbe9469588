/*
 * Derives the whole play-head position afresh from one sample count, so rounding errors do not
 * build up over blocks; advance moves that count on.
 */
#include "RenderTransport.h"

#include <cmath>

RenderTransport::RenderTransport (double tempo, int beats, int beatUnit, double rate)
    : bpm (tempo), sampleRate (rate), numerator (beats), denominator (beatUnit)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderTransport::getPosition() const
{
    PositionInfo position;
    const double seconds = (double) samplePosition / sampleRate;
    const double ppq = seconds * bpm / 60.0;
    // 7/8 gives 3.5 quarters a bar, so ppq 8 lies in bar 2 (counted from 0), which starts at 7.
    const double quartersPerBar = numerator * 4.0 / denominator;
    const double bars = std::floor (ppq / quartersPerBar);

    position.setBpm (bpm);
    position.setTimeSignature (TimeSignature { numerator, denominator });
    position.setTimeInSamples (samplePosition);
    position.setTimeInSeconds (seconds);
    position.setPpqPosition (ppq);
    position.setPpqPositionOfLastBarStart (bars * quartersPerBar);
    position.setBarCount ((juce::int64) bars);
    position.setIsPlaying (playing);
    position.setIsRecording (false);
    position.setIsLooping (false);
    return position;
}

void RenderTransport::advance (int numSamples) noexcept
{
    // While stopped the count holds, and getPosition keeps reporting the same place.
    if (playing)
        samplePosition += numSamples;
}
