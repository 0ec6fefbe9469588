// gk_demo_loop: writes the project's demo drum kit and beat into a folder:
// "kick.wav", "snare.wav" and "hat.wav" (the one-shots) and "demo-loop.wav" (the beat made of them),
// all stereo 16-bit WAV files.
//
//   gk_demo_loop [--bpm BPM] [--bars N] [--rate HZ] [--tempo-change BAR:BPM] FOLDER

#include "DemoDrums.h"
#include "../lv2host/WavFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace
{
    /** The usage on stdout with status 0 (asked for), else on stderr with status 2. */
    int usage (bool asked)
    {
        std::fprintf (asked ? stdout : stderr,
                      "usage: gk_demo_loop [--bpm BPM] [--bars N] [--rate HZ] [--tempo-change BAR:BPM] FOLDER\n"
                      "  BPM 40..300 (default 120), N 1..64 bars of 4/4 (default 8), HZ 8000..192000 (default 44100);\n"
                      "  --tempo-change plays the bars from BAR on (counted from 0, as LV2's time:bar; 1..N-1) at another BPM\n");
        return asked ? 0 : 2;
    }

    bool parseNumber (const char* text, double lo, double hi, double& value)
    {
        char* end = nullptr;
        value = std::strtod (text, &end);
        // If end has not moved, no number was read; if it stops before the terminator, text
        // follows the number, so "120x" fails. value is overwritten even then, so callers must not
        // use it after a false.
        return end != text && *end == '\0' && std::isfinite (value) && value >= lo && value <= hi;
    }

    bool writeStereo (const std::string& path, const std::vector<float>& mono, std::uint32_t rate)
    {
        WavFile file;
        file.sampleRate = rate;
        // Left and right are both copies of the same mono signal.
        file.channels.assign (2, mono);

        if (file.write (path, WavFile::Encoding::pcm16))
            return true;

        std::fprintf (stderr, "gk_demo_loop: cannot write %s\n", path.c_str());
        return false;
    }
}

// Reads the options, checks them together, then writes the three one-shots and the loop. The exit
// status is 0 on success or requested help, 2 for a bad command line and 1 when a file cannot be
// written.
int main (int argc, char** argv)
{
    TempoMap tempo;
    double bars = 8.0, rate = 44100.0;
    int arg = 1;

    if (argc == 2 && (std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h"))
        return usage (true);

    // Every option here takes a value, hence the step of two. The first argument without a leading
    // dash ends the options and should be the folder.
    for (; arg < argc && argv[arg][0] == '-'; arg += 2)
    {
        const std::string option (argv[arg]);

        // Has to come before the value is read below, since an option in last place has none.
        if (arg + 1 >= argc)
        {
            std::fprintf (stderr, "gk_demo_loop: %s without a value\n", argv[arg]);
            return usage (false);
        }

        // bars and rate are parsed as doubles, so the floor comparison turns down fractions such
        // as 8.5 and the later integer casts lose nothing. An unknown option ends up as false.
        const bool ok = option == "--bpm"          ? parseNumber (argv[arg + 1], 40.0, 300.0, tempo.bpm)
                      : option == "--bars"         ? parseNumber (argv[arg + 1], 1.0, 64.0, bars) && bars == std::floor (bars)
                      : option == "--rate"         ? parseNumber (argv[arg + 1], 8000.0, 192000.0, rate) && rate == std::floor (rate)
                      : option == "--tempo-change" ? tempo.parseChange (argv[arg + 1], 40.0, 300.0)
                      : false;

        if (! ok)
        {
            std::fprintf (stderr, "gk_demo_loop: bad option %s %s\n", argv[arg], argv[arg + 1]);
            return usage (false);
        }
    }

    // The change bar is compared only after the loop because --bars may follow --tempo-change.
    // With 8 bars, a change at bar 7 passes and one at bar 8 gets the usage.
    if (argc - arg != 1 || tempo.changeBar >= static_cast<int> (bars))
        return usage (false);

    // The result of mkdir is not checked, as it also fails when the folder already exists. A
    // folder that cannot be used shows up at the first write.
    const std::string folder (argv[arg]);
    ::mkdir (folder.c_str(), 0755);

    const auto sampleRate = static_cast<std::uint32_t> (rate);
    const DemoDrums drums (sampleRate);
    const std::pair<const char*, DemoDrums::Drum> shots[] { { "kick.wav", DemoDrums::Drum::kick },
                                                            { "snare.wav", DemoDrums::Drum::snare },
                                                            { "hat.wav", DemoDrums::Drum::hat } };

    // The first failed write ends the program; files written before it stay in the folder.
    for (const auto& [name, drum] : shots)
        if (! writeStereo (folder + "/" + name, drums.makeOneShot (drum), sampleRate))
            return 1;

    if (! writeStereo (folder + "/demo-loop.wav", drums.makeLoop (tempo, static_cast<int> (bars)), sampleRate))
        return 1;

    std::printf ("gk_demo_loop: %d bars at %g BPM", static_cast<int> (bars), tempo.bpm);

    if (tempo.changeBar > 0)
        std::printf (", from bar %d (counted from 0) at %g BPM", tempo.changeBar, tempo.changeBpm);

    std::printf (", %u Hz: %s/{kick,snare,hat,demo-loop}.wav\n", sampleRate, folder.c_str());
    return 0;
}
