// gk_lv2host: runs a WAV file through an LV2 plug-in found by URI on LV2_PATH, as a host exports
// a track at a tempo (or, with --live, plays it back in real time on an audio thread), and writes
// the result as a 32-bit float WAV of the same length; prints what came out (latency, notes,
// audio, property values) and, with --notes, writes the note-ons. The position goes as Ardour
// and jalv send it, without time:beat; --beat adds it. --max-block announces a larger largest
// block than the blocks it runs, as Ardour does; --pre-roll rolls the plug-in's latency before
// the file's start, as Ardour plays a track; --tempo-change plays the bars from BAR (counted from
// 0, as LV2's time:bar) on at another tempo, the position sent again with the first block after
// the change.
//
//   gk_lv2host [--block N] [--max-block N] [--note N] [--bpm BPM] [--tempo-change BAR:BPM] [--notes FILE]
//              [--live] [--beat] [--pre-roll] URI in.wav out.wav
//   gk_lv2host --make-test-wav out.wav SECONDS [RATE]    (a stereo 16-bit test signal)
//   gk_lv2host --compare a.wav b.wav                      (the largest difference of two files)

#include "Lv2FileHost.h"
#include "../hostcheck/CheckHostOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** The usage on stdout with status 0 (asked for), else on stderr with status 2. */
    int usage (bool asked)
    {
        std::fprintf (asked ? stdout : stderr,
                      "usage: gk_lv2host [--block N] [--max-block N] [--note N] [--bpm BPM] [--tempo-change BAR:BPM]\n"
                      "                  [--notes FILE] [--live] [--beat] [--pre-roll] URI in.wav out.wav\n"
                      "       gk_lv2host --make-test-wav out.wav SECONDS [RATE]\n"
                      "       gk_lv2host --compare a.wav b.wav\n");
        return asked ? 0 : 2;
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

    /** Prints the largest sample difference of two files of the same shape; 1 when they differ
        in rate, channels or length, or one cannot be read. */
    int compareWavs (const std::string& pathA, const std::string& pathB)
    {
        WavFile a, b;
        std::string error;

        if (! a.read (pathA, error) || ! b.read (pathB, error))
        {
            std::fprintf (stderr, "gk_lv2host: %s\n", error.c_str());
            return 1;
        }

        if (a.sampleRate != b.sampleRate || a.getNumChannels() != b.getNumChannels() || a.getNumFrames() != b.getNumFrames())
        {
            std::printf ("gk_lv2host: the files differ in rate, channels or length\n");
            return 1;
        }

        double largest = 0.0;

        for (std::size_t c = 0; c < a.getNumChannels(); ++c)
            for (std::size_t i = 0; i < a.getNumFrames(); ++i)
                largest = std::max (largest, std::abs (static_cast<double> (a.channels[c][i]) - b.channels[c][i]));

        std::printf ("gk_lv2host: largest difference %.6f\n", largest);
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == "--compare")
        return compareWavs (argv[2], argv[3]);

    if (argc >= 4 && std::string (argv[1]) == "--make-test-wav")
        return makeTestWav (argv[2], std::atof (argv[3]), argc > 4 ? static_cast<unsigned> (std::atoi (argv[4])) : 48000u);

    CheckHostOptions options;

    if (! options.parse (argc, argv, true) || options.helpRequested)
        return usage (options.helpRequested);

    Lv2FileHost::Settings settings;
    settings.blockSize = static_cast<std::uint32_t> (options.blockSize);
    settings.tempo = options.tempo;
    settings.midiNote = options.midiNote;
    settings.maxBlockSize = static_cast<std::uint32_t> (options.maxBlockSize);
    settings.live = options.live;
    settings.sendBeat = options.sendBeat;
    settings.preRoll = options.preRoll;

    const auto& uri = options.plugin;
    const auto& inPath = options.inPath;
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

    if (! result.writeFiles ("gk_lv2host", options.outPath, options.notesPath))
        return 1;

    result.print (stdout, "gk_lv2host", input);
    return 0;
}
