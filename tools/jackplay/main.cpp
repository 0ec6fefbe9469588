// gk_jackplay: plays a WAV file into JACK ports exactly on JACK's transport (the output at transport
// frame f is the file's frame f) and records, in the same JACK cycles, the audio and MIDI of the
// client it plays into, each sample and note-on at its transport frame: a host that plays the file
// from the transport's frame 0 as an export does, so that what a plug-in in another JACK host
// makes can be held to what it makes offline. Unless --no-start, it locates the transport to 0
// and starts it once every port is connected; it stops it once the transport has passed the
// file's end plus --tail frames (the plug-in's latency), then writes the recording (32-bit float,
// from frame 0, the file's length plus the tail) and the note-ons, one "frame channel note
// velocity" line each. It fails when the transport did not roll from frame 0, jumped while
// rolling or JACK had an xrun while it rolled: what it recorded is then not what the file makes.
// An xrun alone (the machine fell behind JACK's clock, nothing else amiss) ends it with status 3,
// so that a caller can tell a busy machine from a wrong recording and play again.
//
//   gk_jackplay [--tail FRAMES] [--no-start] [--deadline SECONDS] --to PORT... --from PORT...
//               --midi-from PORT in.wav out.wav notes.txt

#include "JackFilePlayer.h"
#include "JackPlayOptions.h"
#include "JackRecorder.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
    /** More note-ons than a drum loop's analysis sends in minutes. */
    constexpr std::size_t maxNotes = 1 << 16;

    /** The usage on stdout with status 0 (asked for), else on stderr with status 2. */
    int usage (bool asked)
    {
        std::fprintf (asked ? stdout : stderr,
                      "usage: gk_jackplay [--tail FRAMES] [--no-start] [--deadline SECONDS] --to PORT... --from PORT...\n"
                      "                   --midi-from PORT in.wav out.wav notes.txt\n");
        return asked ? 0 : 2;
    }

    /** Status of a run where JACK had xruns while it rolled and nothing else was amiss. */
    constexpr int statusXruns = 3;

    int failure (const std::string& error, int status = 1)
    {
        std::fprintf (stderr, "gk_jackplay: %s\n", error.c_str());
        return status;
    }
}

int main (int argc, char** argv)
{
    JackPlayOptions options;

    if (argc == 2 && (std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h"))
        return usage (true);

    if (! options.parse (argc, argv))
        return usage (false);

    const auto giveUp = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (options.deadlineSeconds));
    WavFile input;
    std::string error;

    if (! input.read (options.inPath, error))
        return failure (error);

    const auto length = input.getNumFrames() + static_cast<std::size_t> (options.tailFrames);
    JackFilePlayer player (input);
    JackRecorder recorder (length, maxNotes);

    if (! player.open ("gk-jackplay", error) || ! recorder.open ("gk-jackrecord", error))
        return failure (error);

    if (player.getSampleRate() != input.sampleRate)
        return failure (options.inPath + " is at " + std::to_string (input.sampleRate) + " Hz, JACK at "
                          + std::to_string (player.getSampleRate()) + " Hz");

    if (! player.connectTo (options.playTo, error) || ! recorder.connectFrom (options.recordFrom, options.midiFrom, error))
        return failure (error);

    if (options.startTransport && ! player.startTransport (error))
        return failure (error);

    while (! recorder.hasRecordedAll() && ! player.hasShutDown() && ! recorder.hasShutDown()
           && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const bool recordedAll = recorder.hasRecordedAll();

    if (options.startTransport)
        player.stopTransport();

    player.deactivate();
    recorder.deactivate();

    if (player.hasShutDown() || recorder.hasShutDown())
        return failure ("the JACK server shut the clients down");

    const auto& start = recorder.getStart();

    if (! recordedAll)
        return failure (std::string ("JACK's transport ") + (start.rolled ? "did not pass frame " + std::to_string (length) : "did not roll")
                          + " within " + std::to_string (options.deadlineSeconds) + " s");

    const auto xruns = recorder.getNumXrunsRolling();

    const bool rolledWhole = start.frame == 0 && recorder.getNumJumps() == 0 && recorder.getNumLostNotes() == 0;

    if (rolledWhole && xruns != 0)
        return failure ("JACK had " + std::to_string (xruns) + " xruns while the transport rolled: the machine did not keep up",
                        statusXruns);

    if (! rolledWhole)
        return failure ("what was recorded is not what the file makes on JACK's transport: it rolled from frame "
                          + std::to_string (start.frame) + ", jumped " + std::to_string (recorder.getNumJumps())
                          + " times; " + std::to_string (xruns) + " xruns, " + std::to_string (recorder.getNumLostNotes())
                          + " note-ons past the " + std::to_string (maxNotes) + " kept");

    const auto recording = recorder.takeRecording();

    if (! recording.writeFiles ("gk_jackplay", options.outPath, options.notesPath))
        return 1;

    std::printf ("gk_jackplay: played %zu frames x %zu channels into %zu ports; recorded %zu frames x %zu channels and %zu notes; "
                 "the transport rolled from frame %u",
                 input.getNumFrames(), input.getNumChannels(), options.playTo.size(), recording.output.getNumFrames(),
                 recording.output.getNumChannels(), recording.notes.size(), start.frame);

    if (start.hasBars)
        std::printf (" at %d|%d|%d, %g BPM\n", start.bar, start.beat, start.tick, start.beatsPerMinute);
    else
        std::printf (" without bars and beats\n");

    return 0;
}
