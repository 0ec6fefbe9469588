#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/**
    The transport of an offline render: a host play head that plays from the start at a fixed
    tempo and time signature and moves on by each block rendered.

    Only the thread that renders reads and moves it, between blocks and inside them.
*/
class RenderTransport : public juce::AudioPlayHead
{
public:
    RenderTransport (double bpm, int numerator, int denominator, double sampleRate);

    /** Tempo, time signature, time in samples and seconds, position in quarter notes, the last
        bar's start, and the play state. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** Moves the position on by numSamples. */
    void advance (int numSamples) noexcept;

    void setPlaying (bool shouldPlay) noexcept      { playing = shouldPlay; }
    void moveTo (juce::int64 sample) noexcept       { samplePosition = sample; }
    juce::int64 getSamplePosition() const noexcept  { return samplePosition; }

private:
    double bpm, sampleRate;
    int numerator, denominator;
    juce::int64 samplePosition = 0;
    bool playing = true;
};
