// gk_lv2host: runs a WAV file through an LV2 plug-in found by URI on LV2_PATH and writes the
// result as a 32-bit float WAV of the same length.
//
//   gk_lv2host [--block N] [--note N] URI in.wav out.wav
//   gk_lv2host --make-test-wav out.wav SECONDS [RATE]    (a stereo 16-bit test signal)

#include "Lv2FileHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    int usage()
    {
        std::fprintf (stderr, "usage: gk_lv2host [--block N] [--note N] URI in.wav out.wav\n"
                              "       gk_lv2host --make-test-wav out.wav SECONDS [RATE]\n");
        return 2;
    }

    /** A 220 Hz tone on the left, a click every quarter second on the right: a level on both
        channels, and transients an analysis can find. */
    int makeTestWav (const std::string& path, double seconds, unsigned rate)
    {
        WavFile file;
        file.sampleRate = rate;
        const auto frames = static_cast<std::size_t> (seconds * rate);
        file.channels.assign (2, std::vector<float> (frames, 0.0f));
        const auto clickEvery = static_cast<std::size_t> (rate / 4);

        for (std::size_t i = 0; i < frames; ++i)
        {
            file.channels[0][i] = 0.5f * static_cast<float> (std::sin (2.0 * pi * 220.0 * static_cast<double> (i) / rate));
            file.channels[1][i] = i % clickEvery < 64 ? 0.8f * static_cast<float> (1.0 - static_cast<double> (i % clickEvery) / 64.0) : 0.0f;
        }

        if (! file.write (path, WavFile::Encoding::pcm16))
        {
            std::fprintf (stderr, "cannot write %s\n", path.c_str());
            return 1;
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc >= 4 && std::string (argv[1]) == "--make-test-wav")
        return makeTestWav (argv[2], std::atof (argv[3]), argc > 4 ? static_cast<unsigned> (std::atoi (argv[4])) : 48000u);

    Lv2FileHost::Settings settings;
    int arg = 1;

    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2)
    {
        const std::string option (argv[arg]);
        const int value = std::atoi (argv[arg + 1]);

        if (option == "--block" && value > 0)
            settings.blockSize = static_cast<std::uint32_t> (value);
        else if (option == "--note" && value >= 0 && value < 128)
            settings.midiNote = value;
        else
            return usage();
    }

    if (argc - arg != 3)
        return usage();

    const std::string uri (argv[arg]), inPath (argv[arg + 1]), outPath (argv[arg + 2]);
    std::string error;
    WavFile input;

    if (! input.read (inPath, error))
    {
        std::fprintf (stderr, "gk_lv2host: %s\n", error.c_str());
        return 1;
    }

    Lv2FileHost host;
    Lv2FileHost::Result result;

    if (! host.render (uri, input, settings, result, error))
    {
        std::fprintf (stderr, "gk_lv2host: %s\n", error.c_str());
        return 1;
    }

    if (! result.output.write (outPath, WavFile::Encoding::float32))
    {
        std::fprintf (stderr, "gk_lv2host: cannot write %s\n", outPath.c_str());
        return 1;
    }

    std::printf ("gk_lv2host: %zu frames x %zu channels at %u Hz -> %zu channels; latency %d; "
                 "MIDI ports in %d, out %d; MIDI events out %d; peak in %.3f, out %.3f\n",
                 input.getNumFrames(), input.getNumChannels(), input.sampleRate, result.output.getNumChannels(),
                 result.latency, result.midiPortsIn, result.midiPortsOut, result.midiEventsOut, static_cast<double> (result.inputPeak),
                 static_cast<double> (result.outputPeak));
    return 0;
}
