#include "CheckHostOptions.h"

#include <cstdlib>

bool CheckHostOptions::parse (int argc, char** argv, bool takesNote)
{
    int arg = 1;

    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2)
    {
        const std::string option (argv[arg]);
        const int value = std::atoi (argv[arg + 1]);
        const double number = std::atof (argv[arg + 1]);

        if (option == "--block" && value > 0)
            blockSize = value;
        else if (option == "--note" && takesNote && value >= 0 && value < 128)
            midiNote = value;
        else if (option == "--bpm" && number >= 20.0 && number <= 999.0)
            bpm = number;
        else if (option == "--notes")
            notesPath = argv[arg + 1];
        else
            return false;
    }

    if (argc - arg != 3)
        return false;

    plugin = argv[arg];
    inPath = argv[arg + 1];
    outPath = argv[arg + 2];
    return true;
}
