#pragma once

#include "../hostcheck/TempoMap.h"

#include <cstdint>
#include <vector>

/**
    The project's demo drum kit and the beat played on it: a kick, a snare and a hat made from
    sines and seeded noise, and a loop of bars of 4/4 built from exactly those one-shots.

    Everything is computed from the sample rate and the arguments alone (the noise comes from a
    fixed-seed generator of our own), so every run on every machine gives the same samples.
*/
class DemoDrums
{
public:
    enum class Drum
    {
        kick,   ///< a sine falling from 150 to 48 Hz, 0.25 s
        snare,  ///< a 185 Hz body under lowpassed noise, 0.18 s
        hat     ///< high-passed noise, 60 ms
    };

    explicit DemoDrums (std::uint32_t sampleRate);

    /** The one-shot of a drum, mono, peaking below 1 and decaying to silence at its end. */
    std::vector<float> makeOneShot (Drum drum) const;

    /** bars of 4/4 at tempo: the kick on beats 1 and 3, the snare on 2 and 4 and the hat on every
        off-beat eighth, mono. Each hit is the one-shot itself, so a deck holding it rebuilds the
        beat exactly. */
    std::vector<float> makeLoop (const TempoMap& tempo, int bars) const;

    /** Where the hits of makeLoop lie: the drum and its first sample. */
    struct Hit
    {
        Drum drum;
        std::size_t sample;
    };

    std::vector<Hit> getHits (const TempoMap& tempo, int bars) const;

private:
    std::uint32_t sampleRate;
};
