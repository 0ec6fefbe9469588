#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

//==============================================================================
/**
    The loops of the accuracy benchmark, built from a sampled kit with exact ground truth.

    A kit is a Hydrogen drum kit folder: its drumkit.xml names each instrument and its sample
    files; the kick, the snare and the closed hi-hat are taken (the first instrument whose name
    says so). A loop is a number of bars of one beat (kick on 1, the "and" of 2 and 3, snare on 2
    and 4, a hat on every off-beat eighth) in one of three kinds: dry, humanised (timing within
    about 10 ms, velocities 0.6 to 1) or dry under a bass line and noise; or, the fourth kind, a
    funk beat as hosts meet it, humanised: hats on every sixteenth, the kick only off the beat (the
    "and" of 1 and 3, the "a" of 2), snare on 2 and 4.
*/
class DrumLoops
{
public:
    enum class Drum { kick, snare, hat };
    enum class Kind { dry, humanised, underBass, funk };

    struct Hit
    {
        Drum drum;
        juce::int64 sample;     ///< from the loop's start
    };

    struct Loop
    {
        juce::String name;
        Kind kind = Kind::dry;
        double bpm = 120.0, sampleRate = 44100.0;
        int bars = 0;
        juce::AudioBuffer<float> audio;
        std::vector<Hit> hits;
    };

    /** Reads the kit in folder; false, with the reason, when it lacks a kick, snare or closed hat. */
    bool loadKit (const juce::File& folder, juce::String& error);

    /** A loop of bars bars of the kit at bpm and sampleRate. */
    Loop makeLoop (Kind kind, double bpm, double sampleRate, int bars, int seed) const;

    static const char* nameOf (Kind kind);
    static const char* nameOf (Drum drum);

private:
    juce::AudioBuffer<float> samplesAt (Drum drum, double sampleRate) const;

    juce::String kitName;
    juce::AudioBuffer<float> shots[3];
    double shotRates[3] {};
};
