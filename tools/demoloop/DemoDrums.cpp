/*
 * Synthesises three drum hits sample by sample and mixes them into a 4/4 loop over a faint noise
 * floor. makeLoop renders each one-shot once, asks getHits for the drum and start sample of each
 * hit, and adds the one-shot there, so overlapping hits sum. Tempo enters only through TempoMap's
 * conversion of beats to seconds, which sets both the hit positions and the loop's length. The
 * noise generators are local and seeded with constants, so repeated calls give the same samples.
 */
#include "DemoDrums.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = 6.28318530717958647692;

    /** A small xorshift generator: the same noise on every platform and library. */
    class Noise
    {
    public:
        // Xorshift maps zero to zero, so a zero seed would stay stuck on one value; 1 replaces it.
        explicit Noise (std::uint32_t seed) : state (seed != 0 ? seed : 1u) {}

        /** The next value, uniform in -1..1. */
        float next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The state runs from 1 to 4294967295 and the largest one divides to exactly 2, so the
            // result ends at 1.0.
            return static_cast<float> (static_cast<double> (state) / 2147483647.5 - 1.0);
        }

    private:
        std::uint32_t state;
    };

    double lengthSecondsOf (DemoDrums::Drum drum) noexcept
    {
        switch (drum)
        {
            case DemoDrums::Drum::kick:  return 0.25;
            case DemoDrums::Drum::snare: return 0.18;
            case DemoDrums::Drum::hat:   return 0.06;
        }

        return 0.1;
    }
}

// A rate of 0 becomes 44100, which keeps the divisions by the rate in makeOneShot valid.
DemoDrums::DemoDrums (std::uint32_t rate) : sampleRate (rate > 0 ? rate : 44100u)
{
}

std::vector<float> DemoDrums::makeOneShot (Drum drum) const
{
    const double rate = static_cast<double> (sampleRate);
    const auto length = static_cast<std::size_t> (lengthSecondsOf (drum) * rate);
    std::vector<float> out (length, 0.0f);

    Noise noise (drum == Drum::snare ? 0x5eed5u : 0x4a7u);
    double phase = 0.0;
    float lowpassed = 0.0f, previous = 0.0f, previous2 = 0.0f;

    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        double v = 0.0;

        switch (drum)
        {
            case Drum::kick:
            {
                // The phase is accumulated because the pitch moves: it starts at 48 + 102 = 150 Hz
                // and is near 85.5 Hz after 25 ms. Multiplying the current frequency by t instead
                // would bend the sweep.
                phase += twoPi * (48.0 + 102.0 * std::exp (-t / 0.025)) / rate;
                v = 0.9 * std::sin (phase) * std::exp (-t / 0.07);
                break;
            }

            case Drum::snare:
            {
                // A one-pole lowpass: each sample closes 40% of the gap to the new noise value.
                lowpassed += 0.4f * (noise.next() - lowpassed);
                v = std::exp (-t / 0.045) * (0.65 * lowpassed + 0.3 * std::sin (twoPi * 185.0 * t));
                break;
            }

            case Drum::hat:
            {
                // A second difference of the noise keeps only the top of its spectrum.
                const float white = noise.next();
                // Steady input cancels (1 - 2 + 1 = 0), while input alternating between 1 and -1
                // grows fourfold.
                const float high = white - 2.0f * previous + previous2;
                previous2 = previous;
                previous = white;
                v = 0.3 * high * std::exp (-t / 0.012);
                break;
            }
        }

        // The last quarter fades out: a hit cut off mid-decay would end in a click of its own.
        const std::size_t fade = std::max<std::size_t> (1, length / 4);
        const std::size_t fromEnd = length - i;

        if (fromEnd < fade)
            v *= 0.5 - 0.5 * std::cos (3.14159265358979323846 * static_cast<double> (fromEnd) / static_cast<double> (fade));

        out[i] = static_cast<float> (v);
    }

    return out;
}

std::vector<DemoDrums::Hit> DemoDrums::getHits (const TempoMap& tempo, int bars) const
{
    std::vector<Hit> hits;

    for (int beat = 0; beat < 4 * std::max (0, bars); ++beat)
    {
        const auto at = [this, &tempo] (double beats)
        {
            // Rounded from the absolute beat, so errors don't add up from hit to hit. At a steady
            // 120 BPM and 44100 Hz, beat 1 lands on sample 22050.
            return static_cast<std::size_t> (std::lround (tempo.secondsOfBeat (beats) * static_cast<double> (sampleRate)));
        };
        hits.push_back ({ beat % 2 == 0 ? Drum::kick : Drum::snare, at (beat) });
        hits.push_back ({ Drum::hat, at (beat + 0.5) });
    }

    return hits;
}

std::vector<float> DemoDrums::makeLoop (const TempoMap& tempo, int bars) const
{
    const auto length = static_cast<std::size_t> (std::lround (tempo.secondsOfBeat (4.0 * std::max (0, bars)) * static_cast<double> (sampleRate)));
    std::vector<float> loop (length, 0.0f);
    // Must keep the order of the Drum enum, whose value is the index below.
    const std::vector<float> shots[] { makeOneShot (Drum::kick), makeOneShot (Drum::snare), makeOneShot (Drum::hat) };

    // Under the hits a quiet floor, as any recording has (-54 dB): digital silence between them
    // is not what a loop from the outside world holds.
    Noise floor (0xf100u);

    for (auto& sample : loop)
        sample = 0.002f * floor.next();

    for (const auto& hit : getHits (tempo, bars))
    {
        const auto& shot = shots[static_cast<int> (hit.drum)];

        // A hit running past the end is cut there, not wrapped to the start.
        for (std::size_t i = 0; i < shot.size() && hit.sample + i < length; ++i)
            loop[hit.sample + i] += shot[i];
    }

    return loop;
}
