#pragma once

#include <string>

/**
    The command line both check hosts share: [--block N] [--bpm BPM] [--notes FILE], and
    [--note N] where the host plays one, followed by the plug-in and the two files.
*/
struct CheckHostOptions
{
    int blockSize = 512;
    double bpm = 120.0;         ///< the transport's tempo, in 4/4
    int midiNote = -1;          ///< held over the file; -1 none
    std::string notesPath;      ///< where the note-ons go; empty: nowhere
    std::string plugin, inPath, outPath;

    /** Reads the arguments after the program name; false when they are not a valid command line
        (--note only where takesNote). */
    bool parse (int argc, char** argv, bool takesNote);
};
