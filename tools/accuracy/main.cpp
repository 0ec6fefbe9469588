// gk_accuracy: the accuracy benchmark on real drums. Loops rendered from sampled kits (exact ground
// truth: every kick, snare and hat onset) are played through the product in the three ways hosts run
// it (waiting for the analysis, paced as live playback, as an offline export) with the plug-in's
// own defaults, and scored as onset F and transcription F (each fingerprint row taken for the drum
// it matches most; a note counts within 25 ms of its hit, the reported latency taken off). The
// first bar, in which the fingerprints learn, is not scored.
//
//   gk_accuracy [--mode waiting|live|export] [--bars N] [--var-threshold DB] [--block N] [--pre-roll]
//               [--through CHECK_HOST PLUGIN] KIT_FOLDER...
//
// --block runs the host's blocks at N samples (512 by default); --pre-roll feeds the loop the
// plug-in's latency before the transport rolls from the start, as Ardour plays a track: the host's
// bar lines then lie one latency after the loop's.
//
// --through plays the loops through a bundle the way a host loads it: the check host (gk_vst3host
// with a .vst3 bundle, gk_lv2host with the LV2 URI) runs each loop, offline for the export and
// with --live for live playback (the waiting render is the product's own, made here).
//
// --var-threshold lowers "Var Threshold" on the parameter and every fingerprint, as a user does for
// tonal drums (a kick's spectrum is far from flat, and the default of -12 dB takes none for an onset).

#include "DrumLoops.h"

#include "../renderhost/RenderTransport.h"
#include "core/CrashHandler.h"
#include "core/FolderRoots.h"
#include "core/MessageThreadNotifier.h"
#include "product/PluginProcessor.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <map>
#include <thread>

namespace
{
    enum class Mode { waiting, live, exporting };

    const char* nameOf (Mode m) { return m == Mode::waiting ? "waiting" : (m == Mode::live ? "live" : "export"); }

    struct Note
    {
        juce::int64 sample;
        int noteNumber;
    };

    struct Score
    {
        double onsetF = 0.0, transcriptionF = 0.0;
        int notes = 0, hits = 0;
        juce::String found;     ///< per drum: hits found / hits scored
    };

    bool waitForPasses (GrooveKilnProc& p, int passes)
    {
        auto& worker = p.allocator;
        return ! worker.isThreadRunning() || worker.waitForPasses (passes, 30000);
    }

    /** Below 0: the "Var Threshold" a user sets, on the parameter and every fingerprint. */
    float varianceThreshold = 1.0f;

    /** The host's block, and whether it rolls its transport a latency after the input starts. */
    int hostBlock = 512;
    bool preRoll = false;

    /** Plays the loop through a fresh product; the note-ons it sent, stamped from the loop's start. */
    std::vector<Note> play (const DrumLoops::Loop& loop, Mode mode, int& latency)
    {
        std::vector<Note> notes;
        RenderTransport transport (loop.bpm, 4, 4, loop.sampleRate);
        std::unique_ptr<GrooveKilnProc> product (dynamic_cast<GrooveKilnProc*> (createPluginFilter()));

        if (product == nullptr)
            return notes;

        auto& p = *product;
        p.setPlayHead (&transport);
        gktest::pumpUntil ([&p] { p.loadRequest.dispatchPendingMessages(); return ! p.isLoading(); }, 30000);
        MessageThreadNotifier::dispatchPendingUpdates();

        if (varianceThreshold <= 0.0f)
        {
            p.getMidiParam (GrooveKilnProc::varThresholdIndex)->setParamValue (varianceThreshold);

            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
                p.getCorrelator().getPrint (k)->varianceThreshold = varianceThreshold;
        }

        const int block = hostBlock;
        p.setNonRealtime (mode == Mode::exporting);
        p.setPlayConfigDetails (2, 2, loop.sampleRate, block);
        p.prepareToPlay (loop.sampleRate, block);

        if (mode != Mode::exporting)
        {
            gktest::pumpUntil ([&p] { const juce::ScopedLock sl (p.frames.getLock()); return p.frames.size() > 0; }, 30000);
            waitForPasses (p, 2);
        }

        latency = p.getLatencySamples();

        // A pre-roll, as Ardour runs it: the first latency of the loop goes in with the transport
        // standing, its position counting up from one latency before the start.
        const int rollsAt = preRoll ? latency : 0;
        transport.setPlaying (rollsAt == 0);
        transport.moveTo (-rollsAt);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const int total = loop.audio.getNumSamples();
        const double startMs = juce::Time::getMillisecondCounterHiRes();

        for (int at = 0; at < total; at += block)
        {
            const int n = at < rollsAt ? juce::jmin (block, rollsAt - at) : juce::jmin (block, total - at);
            buffer.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, loop.audio, c, at, n);

            if (mode == Mode::live)
                while (juce::Time::getMillisecondCounterHiRes() < startMs + 1000.0 * at / loop.sampleRate)
                    std::this_thread::sleep_for (std::chrono::microseconds (300));

            midi.clear();

            {
                const juce::ScopedLock cl (p.getCallbackLock());

                if (mode == Mode::waiting)
                {
                    const juce::ScopedLock fl (p.frames.getLock());
                    p.processBlock (buffer, midi);
                }
                else
                {
                    p.processBlock (buffer, midi);
                }
            }

            transport.advance (n);

            if (at + n <= rollsAt)
                transport.moveTo (at + n - rollsAt);

            transport.setPlaying (at + n >= rollsAt);

            for (const auto meta : midi)
                if (const auto m = meta.getMessage(); m.isNoteOn())
                    notes.push_back ({ at + meta.samplePosition, m.getNoteNumber() });

            if (mode == Mode::waiting)
                waitForPasses (p, 2);

            MessageThreadNotifier::dispatchPendingUpdates();
        }

        product.reset();
        MessageThreadNotifier::dispatchPendingUpdates();
        return notes;
    }

    /** The check host and the plug-in it loads (--through); empty: the product is made here. */
    juce::String checkHost, checkPlugin;

    /** Plays the loop through the check host's plug-in; the note-ons it sent, from the loop's start. */
    std::vector<Note> playThrough (const DrumLoops::Loop& loop, Mode mode, int& latency)
    {
        std::vector<Note> notes;
        const juce::TemporaryFile in (".wav"), out (".wav"), list (".txt");

        {
            auto stream = std::make_unique<juce::FileOutputStream> (in.getFile());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), loop.sampleRate, 2, 24, {}, 0));

            if (writer == nullptr)
                return notes;

            stream.release(); // the writer owns it
            writer->writeFromAudioSampleBuffer (loop.audio, 0, loop.audio.getNumSamples());
        }

        juce::StringArray args { checkHost, "--bpm", juce::String (loop.bpm), "--notes", list.getFile().getFullPathName(),
                                 "--block", juce::String (hostBlock) };

        if (mode == Mode::live)
            args.add ("--live");

        if (preRoll)
            args.add ("--pre-roll");

        args.addArray ({ checkPlugin, in.getFile().getFullPathName(), out.getFile().getFullPathName() });
        juce::ChildProcess host;

        if (! host.start (args))
            return notes;

        // The summary line: "gk_...host: N frames ...; latency L; ...".
        for (const auto& line : juce::StringArray::fromLines (host.readAllProcessOutput()))
            if (line.startsWith ("gk_") && line.contains (" frames") && line.contains ("latency "))
                latency = line.fromFirstOccurrenceOf ("latency ", false, false).getIntValue();

        for (const auto& line : juce::StringArray::fromLines (list.getFile().loadFileAsString()))
            if (const auto fields = juce::StringArray::fromTokens (line, " ", ""); fields.size() == 4)
                notes.push_back ({ fields[0].getLargeIntValue(), fields[2].getIntValue() });

        return notes;
    }

    /** Greedy one-to-one matching of times within a tolerance; the number of pairs. */
    int countMatches (std::vector<juce::int64> a, std::vector<juce::int64> b, juce::int64 tolerance)
    {
        std::sort (a.begin(), a.end());
        std::sort (b.begin(), b.end());
        int matched = 0;
        size_t j = 0;

        for (auto t : a)
        {
            while (j < b.size() && b[j] < t - tolerance)
                ++j;

            if (j < b.size() && std::abs (b[j] - t) <= tolerance)
            {
                ++matched;
                ++j;
            }
        }

        return matched;
    }

    double fOf (int matched, int found, int truth)
    {
        if (found == 0 || truth == 0)
            return 0.0;

        const double precision = (double) matched / found, recall = (double) matched / truth;
        return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
    }

    Score score (const DrumLoops::Loop& loop, const std::vector<Note>& sent, int latency)
    {
        const auto bar = (juce::int64) std::llround (4.0 * 60.0 / loop.bpm * loop.sampleRate);
        const auto tolerance = (juce::int64) std::llround (0.025 * loop.sampleRate);
        const auto end = (juce::int64) loop.audio.getNumSamples() - latency;

        // The hits from the second bar on whose notes can come out before the loop ends.
        std::map<DrumLoops::Drum, std::vector<juce::int64>> hitsOf;
        std::vector<juce::int64> onsets;

        for (const auto& hit : loop.hits)
        {
            if (hit.sample < bar || hit.sample >= end)
                continue;

            hitsOf[hit.drum].push_back (hit.sample);

            if (onsets.empty() || std::abs (onsets.back() - hit.sample) > tolerance)
                onsets.push_back (hit.sample);
        }

        std::map<int, std::vector<juce::int64>> notesOf;
        std::vector<juce::int64> noteTimes;

        for (const auto& note : sent)
        {
            const auto t = note.sample - latency;

            if (t < bar - tolerance || t >= end)
                continue;

            notesOf[note.noteNumber].push_back (t);

            if (noteTimes.empty() || std::abs (noteTimes.back() - t) > tolerance)
                noteTimes.push_back (t);
        }

        Score s;
        s.hits = (int) loop.hits.size();
        s.notes = (int) sent.size();
        s.onsetF = fOf (countMatches (noteTimes, onsets, tolerance), (int) noteTimes.size(), (int) onsets.size());

        // Each row stands for the drum it matches most.
        int matched = 0, found = 0, truth = 0;
        std::map<DrumLoops::Drum, int> foundOf;

        for (const auto& [drum, times] : hitsOf)
            truth += (int) times.size();

        for (const auto& [noteNumber, times] : notesOf)
        {
            int best = -1;
            DrumLoops::Drum bestDrum = DrumLoops::Drum::kick;

            for (const auto& [drum, hitTimes] : hitsOf)
                if (const int m = countMatches (times, hitTimes, tolerance); m > best)
                {
                    best = m;
                    bestDrum = drum;
                }

            found += (int) times.size();
            const int m = countMatches (times, hitsOf[bestDrum], tolerance);
            matched += m;
            foundOf[bestDrum] += m;
        }

        for (const auto& [drum, times] : hitsOf)
            s.found << DrumLoops::nameOf (drum) << " " << juce::jmin (foundOf[drum], (int) times.size()) << "/" << (int) times.size() << " ";

        // Two rows taken for one drum may both match a hit: a hit is found once.
        s.transcriptionF = fOf (juce::jmin (matched, truth), found, truth);
        return s;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray kits;
    juce::Array<Mode> modes { Mode::waiting, Mode::live, Mode::exporting };
    int bars = 6;

    const auto usage = [] (bool asked)
    {
        std::fputs ("usage: gk_accuracy [--mode waiting|live|export] [--bars N] [--var-threshold DB] [--block N] "
                    "[--pre-roll] [--through CHECK_HOST PLUGIN] KIT_FOLDER...\n", asked ? stdout : stderr);
        return asked ? 0 : 2;
    };

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--help" || arg == "-h")
        {
            return usage (true);
        }
        else if (arg == "--mode" && i + 1 < argc)
        {
            const juce::String m (argv[++i]);
            modes = { m == "live" ? Mode::live : (m == "export" ? Mode::exporting : Mode::waiting) };
        }
        else if (arg == "--var-threshold" && i + 1 < argc)
        {
            varianceThreshold = juce::jlimit (-48.0f, 0.0f, juce::String (argv[++i]).getFloatValue());
        }
        else if (arg == "--through" && i + 2 < argc)
        {
            checkHost = argv[++i];
            checkPlugin = argv[++i];
        }
        else if (arg == "--block" && i + 1 < argc)
        {
            hostBlock = juce::jlimit (16, 8192, juce::String (argv[++i]).getIntValue());
        }
        else if (arg == "--pre-roll")
        {
            preRoll = true;
        }
        else if (arg == "--bars" && i + 1 < argc)
        {
            bars = juce::jlimit (2, 64, juce::String (argv[++i]).getIntValue());
        }
        else if (arg.startsWith ("-"))
        {
            std::fprintf (stderr, "gk_accuracy: unknown option %s\n", arg.toRawUTF8());
            return usage (false);
        }
        else
        {
            kits.add (arg);
        }
    }

    if (kits.isEmpty())
        return usage (false);

    if (checkHost.isNotEmpty())
    {
        modes.removeFirstMatchingValue (Mode::waiting); // a host either exports or plays live

        if (modes.isEmpty())
        {
            std::fputs ("gk_accuracy: a bundle plays as an export or live, not in the waiting render\n", stderr);
            return 2;
        }
    }

    CrashHandler::setInstallationAllowed (false);
    const juce::ScopedJuceInitialiser_GUI juce;

    // A fresh per-user folder: no saved settings change the result.
    const auto root = juce::File::createTempFile ("gk-accuracy");
    root.createDirectory();
    FolderRoots::setOverride (root.getChildFile ("user"), root.getChildFile ("common"));

    struct Setting { double bpm, rate; };
    const Setting settings[] { { 120.0, 44100.0 }, { 96.0, 48000.0 } };
    const DrumLoops::Kind kinds[] { DrumLoops::Kind::dry, DrumLoops::Kind::humanised, DrumLoops::Kind::underBass,
                                    DrumLoops::Kind::funk };

    std::map<std::pair<int, int>, std::vector<Score>> table;   // (mode, kind) -> scores
    int seed = 1;

    for (const auto& kitPath : kits)
    {
        DrumLoops loops;
        juce::String error;

        if (! loops.loadKit (juce::File (kitPath), error))
        {
            std::fprintf (stderr, "gk_accuracy: %s\n", error.toRawUTF8());
            return 1;
        }

        for (const auto& setting : settings)
        {
            for (auto kind : kinds)
            {
                // The funk beat at the tempi it is played at: 90, 100 and 110 BPM in turn.
                const double bpm = kind == DrumLoops::Kind::funk ? 90.0 + 10.0 * (seed % 3) : setting.bpm;
                const auto loop = loops.makeLoop (kind, bpm, setting.rate, bars, seed++);

                for (auto mode : modes)
                {
                    int latency = 0;
                    const auto sent = checkHost.isNotEmpty() ? playThrough (loop, mode, latency) : play (loop, mode, latency);
                    const auto s = score (loop, sent, latency);
                    table[{ (int) mode, (int) kind }].push_back (s);
                    std::printf ("%-8s %-52s onset F %.2f  transcription F %.2f  (%d notes, %d hits; %s)\n", nameOf (mode),
                                 loop.name.toRawUTF8(), s.onsetF, s.transcriptionF, s.notes, (int) loop.hits.size(),
                                 s.found.trim().toRawUTF8());
                    std::fflush (stdout);
                }
            }
        }
    }

    std::printf ("\n%s\n| mode | loops | onset F | transcription F |\n|---|---|---|---|\n",
                 checkHost.isEmpty() ? "The product, made here:" : ("Through " + checkPlugin + ":").toRawUTF8());

    for (auto mode : modes)
    {
        for (auto kind : kinds)
        {
            const auto& scores = table[{ (int) mode, (int) kind }];
            double onset = 0.0, transcription = 0.0;

            for (const auto& s : scores)
            {
                onset += s.onsetF;
                transcription += s.transcriptionF;
            }

            const double n = juce::jmax<double> (1.0, (double) scores.size());
            std::printf ("| %s | %s (%d) | %.2f | %.2f |\n", nameOf (mode), DrumLoops::nameOf (kind), (int) scores.size(),
                         onset / n, transcription / n);
        }
    }

    FolderRoots::clearOverride();
    root.deleteRecursively();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return 0;
}
