// The headless host gk_render and the demo maker gk_demo_loop, run as a user runs them: as commands
// in child processes, judged by their exit status, their messages and the files they write.

#include "support/TempUserRoot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>

namespace
{
    struct CommandResult
    {
        int exitCode = -1;
        juce::String output;    ///< standard output and error together
    };

    CommandResult runCommand (const juce::String& command, const juce::StringArray& args, int timeoutMs = 240000)
    {
        juce::StringArray line (command);
        line.addArray (args);

        juce::ChildProcess child;
        CommandResult result;

        if (! child.start (line, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;

        result.output = child.readAllProcessOutput();

        if (child.waitForProcessToFinish (timeoutMs))
            result.exitCode = (int) child.getExitCode();
        else
            child.kill();

        return result;
    }

    CommandResult render (const juce::StringArray& args)        { return runCommand (GK_RENDER_COMMAND, args); }

    /** A folder holding the demo kit and a beat of `bars` bars at 120 BPM, 44.1 kHz. */
    class RenderCommand : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = TempUserRoot::createUniqueFolder ("gk-render-test-");
            const auto made = runCommand (GK_DEMO_LOOP_COMMAND, { "--bars", "4", folder.getFullPathName() });
            ASSERT_EQ (made.exitCode, 0) << made.output;
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        juce::String path (const juce::String& name) const  { return folder.getChildFile (name).getFullPathName(); }

        /** The demo rebuilt as scripts/build.sh rebuilds it: the kit in the decks of the
            fingerprints it teaches, the flatness thresholds down as a user sets them for drums
            this tonal, and the Beats layer alone. */
        juce::StringArray demoRender (const juce::String& outName) const
        {
            return { "--quiet", "--out", path (outName),
                     "--deck", "1=" + path ("kick.wav"), "--deck", "4=" + path ("snare.wav"), "--deck", "6=" + path ("hat.wav"),
                     "--set", "Var Threshold=-48", "--print", "varianceThreshold=-48", "--set", "Crossfade=100",
                     path ("demo-loop.wav") };
        }

        juce::File folder;
    };
} // namespace

//==============================================================================
// Every malformed command line is refused with its reason and status 2 before anything loads;
// inputs that turn out wrong once read (files, names, states) end with status 1 and say what.
TEST_F (RenderCommand, RefusesBadInputWithItsReason)
{
    ASSERT_TRUE (folder.getChildFile ("notes.wav").replaceWithText ("not audio"));
    ASSERT_TRUE (folder.getChildFile ("garbage.state").replaceWithText ("GrooveKiln but not a state"));
    const auto loop = path ("demo-loop.wav");

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };

    const Case cases[] {
        { { "--help" }, 0, "usage: gk_render" },
        { {}, 2, "no input file" },
        { { "--frobnicate", "1", loop }, 2, "unknown option --frobnicate" },
        { { loop, "--bpm" }, 2, "--bpm needs a value" },
        { { "--bpm", "fast", loop }, 2, "bad value for --bpm: 'fast'" },
        { { "--bpm", "0", loop }, 2, "bad value for --bpm" },
        { { "--bpm", "120x", loop }, 2, "bad value for --bpm" },
        { { "--sig", "4-4", loop }, 2, "bad value for --sig" },
        { { "--sig", "4/3", loop }, 2, "bad value for --sig" },
        { { "--block", "0", loop }, 2, "bad value for --block" },
        { { "--block", "64.5", loop }, 2, "bad value for --block" },
        { { "--rate", "nan", loop }, 2, "bad value for --rate" },
        { { "--repeat", "-1", loop }, 2, "bad value for --repeat" },
        { { "--deck", "7=" + path ("kick.wav"), loop }, 2, "bad value for --deck" },
        { { "--set", "Crossfade", loop }, 2, "bad value for --set" },
        { { "--print", "loudness=1", loop }, 2, "bad value for --print" },
        { { "--print", "varianceThreshold=5", loop }, 2, "bad value for --print" },
        { { "--print", "9:scan_lo=0.5", loop }, 2, "bad value for --print" },
        { { loop, loop }, 2, "more than one input file" },
        { { path ("missing.wav") }, 1, "does not exist" },
        { { path ("notes.wav") }, 1, "is not an audio file" },
        { { "--deck", "2=" + path ("missing.wav"), loop }, 1, "deck 2 file" },
        { { "--set", "Loudness=3", loop }, 1, "unknown parameter \"Loudness\"" },
        { { "--set", "Crossfade=300", loop }, 1, "outside its range" },
        { { "--load-state", path ("garbage.state"), loop }, 1, "is not a saved Groove Kiln state" },
        { { "--load-state", path ("missing.state"), loop }, 1, "cannot be read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = render (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }

    // Nothing was written for any of them.
    EXPECT_FALSE (folder.getChildFile ("demo-loop-rebuilt.wav").exists());
}

//==============================================================================
// The demo beat rebuilt through the product: audio as long as the file, the pattern as a MIDI file
// whose notes lie in rows 64 + k on the beat's eighths, and a summary of what was learned. A
// second run gives the very same files (nothing hangs on the worker's speed), and a state it saved
// brings the learned fingerprints back.
TEST_F (RenderCommand, RebuildsTheDemoTheSameEveryRun)
{
    auto args = demoRender ("first");
    args.insert (0, "--save-state");
    args.insert (1, path ("learned.state"));
    const auto first = render (args);
    ASSERT_EQ (first.exitCode, 0) << first.output;

    const auto out = folder.getChildFile ("first");
    const auto wav = out.getChildFile ("demo-loop-rebuilt.wav");
    const auto mid = out.getChildFile ("demo-loop-pattern.mid");
    const auto summaryFile = out.getChildFile ("demo-loop-summary.txt");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 4 * 2 * 44100); // four bars of two seconds
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f) << "the decks played nothing";
    }

    juce::MidiFile midi;
    {
        juce::FileInputStream in (mid);
        ASSERT_TRUE (in.openedOk());
        ASSERT_TRUE (midi.readFrom (in));
    }

    ASSERT_EQ (midi.getNumTracks(), 1);
    const int ticksPerQuarter = midi.getTimeFormat();
    ASSERT_GT (ticksPerQuarter, 0);

    // The drum of each eighth of the bar: kick on beats 1 and 3, snare on 2 and 4, hats between.
    enum Drum { kick, snare, hat };
    std::map<int, std::set<Drum>> drumsOfRow;

    for (const auto* event : *midi.getTrack (0))
    {
        const auto& m = event->message;

        if (! m.isNoteOn())
            continue;

        EXPECT_GE (m.getNoteNumber(), 64);
        EXPECT_LT (m.getNoteNumber(), 70);

        // On an eighth of the bar (a hit of the beat), within one of the loop's 256 steps.
        const double ticks = m.getTimeStamp();
        const double eighth = ticksPerQuarter / 2.0;
        const int e = (int) std::lround (ticks / eighth);
        EXPECT_LE (std::abs (ticks - e * eighth), 4.0 * ticksPerQuarter / 256.0) << "note " << m.getNoteNumber() << " at tick " << ticks;
        EXPECT_LT (ticks, 4.0 * ticksPerQuarter);

        drumsOfRow[m.getNoteNumber()].insert (e % 2 == 1 ? hat : (e % 4 == 0 ? kick : snare));
    }

    // Each row plays one drum, and every drum has its row.
    std::set<Drum> drums;

    for (const auto& [note, rowDrums] : drumsOfRow)
    {
        EXPECT_EQ (rowDrums.size(), 1u) << "row " << note << " mixes drums";
        drums.insert (rowDrums.begin(), rowDrums.end());
    }

    EXPECT_EQ (drums.size(), 3u) << "kick, snare and hat each have a row";

    const auto summary = summaryFile.loadFileAsString();
    EXPECT_TRUE (first.output.contains (summary)) << "the summary printed is the one written";
    EXPECT_TRUE (summary.contains ("onsets detected: ")) << summary;
    EXPECT_TRUE (summary.contains ("row 64 (fingerprint 1 LO): 2 / ")) << summary; // the two kicks of the bar
    EXPECT_TRUE (summary.contains (wav.getFullPathName())) << summary;
    EXPECT_TRUE (summary.contains (mid.getFullPathName())) << summary;

    const auto learnedLine = summary.fromFirstOccurrenceOf ("fingerprints learned: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_GE (learnedLine.getTrailingIntValue(), 3) << summary;

    // The same command again: byte for byte the same files.
    const auto second = render (demoRender ("second"));
    ASSERT_EQ (second.exitCode, 0) << second.output;
    const auto again = folder.getChildFile ("second");

    for (const auto* name : { "demo-loop-rebuilt.wav", "demo-loop-pattern.mid" })
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (out.getChildFile (name).loadFileAsData (a));
        ASSERT_TRUE (again.getChildFile (name).loadFileAsData (b));
        EXPECT_TRUE (a == b) << name << " differs between two runs";
    }

    // Restored, the state holds what the first run learned: the fingerprints are there from the start.
    const auto restored = render ({ "--quiet", "--load-state", path ("learned.state"), "--out", path ("restored"),
                                    "--block", "256", path ("hat.wav") });
    ASSERT_EQ (restored.exitCode, 0) << restored.output;
    EXPECT_TRUE (restored.output.contains (learnedLine)) << restored.output;
}

// A host runs the blocks without waiting for the analysis: paced as live playback, or as fast as
// they go in an export. Both give the summary the waiting render gives, and the notes file holds
// the notes the summary counts: one per hit, each one latency after its hit.
TEST_F (RenderCommand, LiveAndExportRendersGiveTheWaitingRendersNotes)
{
    const auto waiting = render (demoRender ("waiting"));
    ASSERT_EQ (waiting.exitCode, 0) << waiting.output;

    const auto beforeFiles = [] (const juce::String& summary) { return summary.upToFirstOccurrenceOf ("files:", false, false); };

    for (const auto* pace : { "--live", "--export" })
    {
        SCOPED_TRACE (pace);
        auto args = demoRender (pace + 2);
        args.insert (0, pace);
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (beforeFiles (run.output), beforeFiles (waiting.output));

        juce::MidiFile notes;
        {
            juce::FileInputStream in (folder.getChildFile (pace + 2).getChildFile ("demo-loop-notes.mid"));
            ASSERT_TRUE (in.openedOk());
            ASSERT_TRUE (notes.readFrom (in));
        }

        const auto summary = run.output;
        const int latency = summary.fromFirstOccurrenceOf ("latency: ", false, false).getIntValue();
        const int counted = summary.fromFirstOccurrenceOf ("notes sent as MIDI: ", false, false).getIntValue();
        ASSERT_GT (latency, 0) << summary;

        // At 120 BPM a quarter note is half a second: notes are stamped in quarter-note ticks.
        const double ticksPerSecond = 2.0 * notes.getTimeFormat();
        std::set<int> eighthsPlayed;
        int numNotes = 0;

        for (const auto* event : *notes.getTrack (0))
        {
            if (! event->message.isNoteOn())
                continue;

            ++numNotes;
            const double hitSeconds = event->message.getTimeStamp() / ticksPerSecond - latency / 44100.0;
            const int e = (int) std::lround (hitSeconds / 0.25);

            // Live, a note is in time when the worker keeps up with the wall clock, which a loaded
            // machine does not promise; an export waits for it.
            if (juce::String (pace) == "--export")
            {
                EXPECT_LE (std::abs (hitSeconds - 0.25 * e), 0.010) << "note at " << hitSeconds << " s after its hit's latency";
            }

            EXPECT_TRUE (eighthsPlayed.insert (e).second) << "two notes for the hit at eighth " << e;
        }

        EXPECT_EQ (numNotes, counted) << summary;
        EXPECT_GE (numNotes, 4 * 8 - 2) << "a note for (nearly) every hit of the four bars";
    }
}

// With --editor-png the editor's five pages of what the run learned are written as pictures.
TEST_F (RenderCommand, WritesTheEditorsPagesAsPictures)
{
    auto args = demoRender ("out");
    args.insert (args.size() - 1, "--editor-png");
    args.insert (args.size() - 1, path ("pages"));
    const auto result = render (args);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (const auto* page : { "learn", "thresholds", "info", "build", "mix" })
    {
        const auto file = folder.getChildFile ("pages").getChildFile (juce::String ("product-editor-") + page + ".png");
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), 700) << page;
        EXPECT_EQ (image.getHeight(), 550) << page;
        EXPECT_TRUE (result.output.contains (file.getFullPathName())) << page;
    }
}
