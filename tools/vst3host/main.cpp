// gk_vst3host: runs a WAV file through a VST3 bundle, as a host exports a track at a tempo, and
// writes the result as a 32-bit float WAV of the same length; prints what came out (the
// plug-in's category, latency, notes, audio, parameter values) the way gk_lv2host does and, with
// --notes, writes the note-ons. --live plays the file back in real time on an audio thread of its
// own; --max-block prepares for a larger largest block than the blocks it runs. As Ardour plays,
// --ticks rounds the PPQ position it sends to N ticks a beat (Ardour: 1920) and --pre-roll rolls
// the plug-in's latency before the file's start. --tempo-change plays the bars from BAR (counted from
// 0, as LV2's time:bar) on at another tempo.
//
//   gk_vst3host [--block N] [--max-block N] [--bpm BPM] [--tempo-change BAR:BPM] [--ticks N] [--pre-roll]
//               [--notes FILE] [--live] BUNDLE.vst3 in.wav out.wav

#include "Vst3FileHost.h"
#include "../hostcheck/CheckHostOptions.h"

#include <cstdio>
#include <string>

namespace
{
    /** The usage on stdout with status 0 (asked for), else on stderr with status 2. */
    int usage (bool asked)
    {
        std::fprintf (asked ? stdout : stderr,
                      "usage: gk_vst3host [--block N] [--max-block N] [--bpm BPM] [--tempo-change BAR:BPM] [--ticks N] [--pre-roll]\n"
                      "                   [--notes FILE] [--live] BUNDLE.vst3 in.wav out.wav\n");
        return asked ? 0 : 2;
    }
}

int main (int argc, char** argv)
{
    CheckHostOptions options;

    if (! options.parse (argc, argv, false) || options.helpRequested)
        return usage (options.helpRequested);

    const juce::ScopedJuceInitialiser_GUI juce;

    Vst3FileHost::Settings settings;
    settings.blockSize = options.blockSize;
    settings.tempo = options.tempo;
    settings.maxBlockSize = options.maxBlockSize;
    settings.live = options.live;
    settings.ticksPerBeat = options.ticksPerBeat;
    settings.preRoll = options.preRoll;

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (options.plugin));
    const auto& inPath = options.inPath;
    std::string readError;
    WavFile input;

    if (! input.read (inPath, readError))
    {
        std::fprintf (stderr, "gk_vst3host: %s\n", readError.c_str());
        return 1;
    }

    Vst3FileHost host;
    RenderReport report;
    Vst3FileHost::Description description;
    juce::String error;

    if (! host.render (bundle, input, settings, report, description, error))
    {
        std::fprintf (stderr, "gk_vst3host: %s\n", error.toRawUTF8());
        return 1;
    }

    if (! report.writeFiles ("gk_vst3host", options.outPath, options.notesPath))
        return 1;

    std::printf ("gk_vst3host: plug-in \"%s\", category \"%s\", %s\n", description.name.toRawUTF8(),
                 description.category.toRawUTF8(), description.isInstrument ? "an instrument" : "an effect");
    report.print (stdout, "gk_vst3host", input);
    return 0;
}
