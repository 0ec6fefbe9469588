#pragma once

#include "TempoMap.h"

#include <string>

/**
    The command line both check hosts share: [--block N] [--max-block N] [--bpm BPM]
    [--tempo-change BAR:BPM] [--notes FILE] [--live] [--pre-roll], and [--note N] and [--beat] where the host plays a note and sends a
    time position (the LV2 host), [--ticks N] where it sends a PPQ position (the
    VST3 host), followed by the plug-in and the two files.
*/
struct CheckHostOptions
{
    int blockSize = 512;
    int maxBlockSize = 0;       ///< the largest block announced to the plug-in; 0: blockSize
    TempoMap tempo;             ///< the transport's tempo (--bpm) and its change (--tempo-change), in 4/4
    int midiNote = -1;          ///< held over the file; -1 none
    bool live = false;          ///< played on an audio thread of its own at the pace of playback
    bool sendBeat = false;      ///< the position also carries the beat count (few hosts send it)
    int ticksPerBeat = 0;       ///< the PPQ position is rounded to this many ticks a beat; 0: exact
    bool preRoll = false;       ///< the transport rolls the plug-in's latency before the file's start
    std::string notesPath;      ///< where the note-ons go; empty: nowhere
    std::string plugin, inPath, outPath;
    bool helpRequested = false; ///< --help (or -h) alone: the usage is asked for

    /** Reads the arguments after the program name; false when they are not a valid command line
        (--note and --beat only where isLv2Host, --ticks only where not). --help alone is valid. */
    bool parse (int argc, char** argv, bool isLv2Host);
};
