#pragma once

#include <string>

/**
    The tempo map the check tools play: 4/4 at bpm from the start, and at changeBpm from the bar
    changeBar on (counted from 0, as an LV2 host's time:bar counts; a DAW shows it as bar
    changeBar + 1; 0: no change). Times before the start (a pre-roll) go at the first tempo.
*/
struct TempoMap
{
    double bpm = 120.0;
    int changeBar = 0;
    double changeBpm = 0.0;

    bool hasChange() const noexcept                 { return changeBar > 0 && changeBpm > 0.0; }
    double changeBeat() const noexcept              { return 4.0 * changeBar; }

    /** The time of a beat (a quarter from the start), in seconds. */
    double secondsOfBeat (double beat) const noexcept;

    /** The beat (quarters from the start) at a time, in seconds. */
    double beatAt (double seconds) const noexcept;

    /** The tempo at a time, in seconds. */
    double bpmAt (double seconds) const noexcept;

    /** Takes "BAR:BPM": a whole bar from 1 and a tempo from lowest to highest; false, and the map
        unchanged, when the text is not one. */
    bool parseChange (const std::string& text, double lowest, double highest);
};
