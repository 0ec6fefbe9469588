/*
 * Turns a command line into the fields of CheckHostOptions for both hosts, with isLv2Host deciding
 * which options are accepted. Options come first: flags advance by one argument, options with a
 * value by two, and exactly three paths must remain. Fields are set as parsing goes, so after a
 * false some may already have changed.
 */
#include "CheckHostOptions.h"

#include <cstdlib>

bool CheckHostOptions::parse (int argc, char** argv, bool isLv2Host)
{
    int arg = 1;

    if (argc == 2 && (std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h"))
        return helpRequested = true;

    while (arg < argc && argv[arg][0] == '-')
    {
        const std::string option (argv[arg]);

        if (option == "--live")
        {
            live = true;
            ++arg;
            continue;
        }

        if (option == "--beat" && isLv2Host)
        {
            sendBeat = true;
            ++arg;
            continue;
        }

        if (option == "--pre-roll")
        {
            preRoll = true;
            ++arg;
            continue;
        }

        if (arg + 1 >= argc)
            return false;

        // Converted before the option is known; for --notes and --tempo-change both numbers are
        // simply ignored.
        const int value = std::atoi (argv[arg + 1]);
        const double number = std::atof (argv[arg + 1]);

        // An option that fails its range or host condition falls through to the last test, where
        // its name does not match and parsing fails.
        if (option == "--block" && value > 0)
            blockSize = value;
        else if (option == "--max-block" && value > 0)
            maxBlockSize = value;
        else if (option == "--note" && isLv2Host && value >= 0 && value < 128)
            midiNote = value;
        else if (option == "--ticks" && ! isLv2Host && value > 0)
            ticksPerBeat = value;
        else if (option == "--bpm" && number >= 20.0 && number <= 999.0)
            tempo.bpm = number;
        else if (option == "--notes")
            notesPath = argv[arg + 1];
        else if (option != "--tempo-change" || ! tempo.parseChange (argv[arg + 1], 20.0, 999.0))
            return false;

        arg += 2;
    }

    if (argc - arg != 3)
        return false;

    plugin = argv[arg];
    inPath = argv[arg + 1];
    outPath = argv[arg + 2];
    return true;
}
