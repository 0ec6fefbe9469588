#pragma once

#include <string>
#include <vector>

/**
    gk_jackplay's command line: [--tail FRAMES] [--no-start] [--deadline SECONDS], --to PORT for each
    port the file plays into, --from PORT for each audio output recorded, --midi-from PORT, and the
    file played, the recording and the notes file, in that order.
*/
struct JackPlayOptions
{
    long long tailFrames = 0;       ///< frames recorded past the file's end (the latency of what is recorded)
    bool startTransport = true;     ///< locate JACK's transport to 0 and start it, else wait for it to roll
    double deadlineSeconds = 600.0; ///< the longest the whole run may take
    std::vector<std::string> playTo, recordFrom;
    std::string midiFrom, inPath, outPath, notesPath;

    /** Reads the arguments after the program name (options and files in any order); false when
        they are not a valid command line. */
    bool parse (int argc, char** argv);
};
