/*
 * Splits the arguments into options and file names, then checks that the required ones are there.
 * Values go straight into the struct, so after a false return it may be partly filled.
 */
#include "JackPlayOptions.h"

#include <cstdlib>

namespace
{
    /** Takes an option's value; false for an unknown option or a value it cannot have. */
    bool take (JackPlayOptions& options, const std::string& option, const std::string& value)
    {
        // A value that fails its range test falls through to the last else and is refused like an
        // unknown option; a deadline that is no number reads as 0 and so fails too.
        if (option == "--to")
            options.playTo.push_back (value);
        else if (option == "--from")
            options.recordFrom.push_back (value);
        else if (option == "--midi-from")
            options.midiFrom = value;
        else if (option == "--tail" && std::atoll (value.c_str()) >= 0)
            options.tailFrames = std::atoll (value.c_str());
        else if (option == "--deadline" && std::atof (value.c_str()) > 0.0)
            options.deadlineSeconds = std::atof (value.c_str());
        else
            return false;

        return true;
    }
}

bool JackPlayOptions::parse (int argc, char** argv)
{
    std::vector<std::string> files;

    for (int arg = 1; arg < argc; ++arg)
    {
        const std::string word (argv[arg]);

        // Searching backwards from position 0 tests for the prefix alone. Except for --no-start,
        // an option takes the next word whatever it looks like.
        if (word.rfind ("--", 0) != 0)
            files.push_back (word);
        else if (word == "--no-start")
            startTransport = false;
        else if (arg + 1 == argc || ! take (*this, word, argv[++arg]))
            return false;
    }

    if (files.size() != 3 || playTo.empty() || recordFrom.empty() || midiFrom.empty())
        return false;

    inPath = files[0];
    outPath = files[1];
    notesPath = files[2];
    return true;
}
