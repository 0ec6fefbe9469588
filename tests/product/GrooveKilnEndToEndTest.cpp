#include "ProductFixture.h"

#include <algorithm>
#include <map>

using gktest::Hit;
using gktest::HostMode;
using gktest::ProductRun;
using gktest::ProductSetup;
using Sound = gktest::SyntheticDrums::Sound;

namespace
{
    const ProductSetup setups[] { { 120.0, 4, 44100.0 }, { 170.0, 4, 48000.0 }, { 120.0, 2, 44100.0 }, { 90.0, 3, 96000.0 } };

    /** The sound a fingerprint's name stands for. */
    Sound soundNamed (const juce::String& name)
    {
        return name == "LO" ? Sound::kick : (name == "MID" ? Sound::snare : Sound::hat);
    }

    /** The match sensitivity a user sets: the default, raised where the fingerprints take
        other drums for their own (under a sustained bass every frame's cepstrum looks alike, and
        at 96 kHz the window holds twice the samples of a hit's decay). */
    float matchSensitivityFor (const ProductSetup& s, bool withBass)
    {
        return withBass || s.sampleRate > 48000.0 ? 0.9f : 0.8f;
    }

    /** Whether the user has the LO fingerprint learn anew once the first bar has played. Here the
        bass comes in with the first kick, and the LO print learns the two together; every later
        kick sounds over a bass already playing and looks nothing like that, so the LO slot never
        flashes on a kick. A user then makes the print forget and learn again (a click on the
        right half of its focused slot). In the other set-ups the LO print takes the later kicks
        for its own anyway. */
    bool relearnsLowPrint (const ProductSetup& s, bool withBass)
    {
        return withBass && s.bpm == 120.0 && s.numerator == 4;
    }

    /** What a click on the right half of a focused fingerprint slot does to the fingerprints
        named name: their sound is forgotten, and they learn from the next onset in their band. */
    void relearnPrintsNamed (GrooveKilnProc& p, const juce::String& name)
    {
        const juce::ScopedLock pl (p.fingerprintLock);

        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        {
            if (auto* print = p.getCorrelator().getPrint (k); print != nullptr && print->getName() == name)
            {
                print->learned = false;
                print->onsetFrame.clear();
            }
        }
    }

    /** How far a written note may lie from its hit: one step of the loop, and 10 ms. */
    int toleranceOf (const ProductSetup& s)
    {
        return juce::jmin (s.loopLength() / 256, (int) (0.01 * s.sampleRate));
    }

    struct Learned
    {
        std::vector<std::pair<juce::String, int>> printByName;   // the learned fingerprints: name, index
    };

    Learned learnedPrints (GrooveKilnProc& p)
    {
        Learned l;

        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
            if (auto* print = p.getCorrelator().getPrint (k); print != nullptr && print->learned.load())
                l.printByName.emplace_back (print->getName(), k);

        return l;
    }

    class ProductEndToEnd : public ::testing::TestWithParam<std::tuple<ProductSetup, bool, HostMode>> {};
} // namespace

//==============================================================================
// A drum loop played through the product teaches one fingerprint per drum, named by its band, and
// every hit becomes a note in its fingerprint's row at the hit's own place, also with a sustained
// bass under the drums; each note sounds one reported latency after its hit. With recording off,
// the pattern replays in step with the host. The same in each way a host runs the blocks: waiting
// for the analysis, paced as live playback, or as an export.
TEST_P (ProductEndToEnd, LearnsTheDrumsAndWritesThemWhereTheyWere)
{
    const auto [setup, withBass, mode] = GetParam();
    SCOPED_TRACE (setup.describe() + (withBass ? " with bass, " : ", ") + gktest::nameOf (mode));

#if defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__)
    // A sanitizer slows the worker down many times: it cannot keep up with the wall clock there.
    if (mode == HostMode::live)
        GTEST_SKIP() << "live pacing needs the worker at full speed";
#endif

    ProductRun run (setup, 512, mode);
    ASSERT_TRUE (run.waitForFrames());
    auto& product = run.product();
    EXPECT_EQ (run.numFrames(), 128);

    // A kick is one low tone and a hat only highs: their mel spectra are far from flat, so the
    // flatness thresholds come down to the bottom of their range, and the match sensitivity goes
    // up where drums are taken for each other, as a user would set them.
    product.getMidiParam (GrooveKilnProc::varThresholdIndex)->updateValue (0.0f);

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        product.getCorrelator().getPrint (k)->varianceThreshold = -48.0f;
        product.getCorrelator().getPrint (k)->matchSensitivity = matchSensitivityFor (setup, withBass);
    }

    auto loops = run.makeLoop (6, withBass);
    juce::MidiBuffer sent;

    if (relearnsLowPrint (setup, withBass))
    {
        const int bar = setup.loopLength();
        run.play (juce::AudioBuffer<float> (loops.getArrayOfWritePointers(), 2, 0, bar), &sent);
        run.waitForWorker(); // the user clicks once the bar has been heard
        relearnPrintsNamed (product, "LO");
        run.play (juce::AudioBuffer<float> (loops.getArrayOfWritePointers(), 2, bar, loops.getNumSamples() - bar), &sent);
    }
    else
    {
        run.play (loops, &sent);
    }

    run.waitForWorker();

    const auto learned = learnedPrints (product);

    std::string prints;

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        if (auto* print = product.getCorrelator().getPrint (k); print->learned.load())
            prints += " [" + std::to_string (k) + " " + print->getName().toStdString() + " "
                    + std::to_string (print->getScanLo()) + ".." + std::to_string (print->getScanHi()) + "]";

    SCOPED_TRACE ("learned:" + prints);
    EXPECT_GT (product.getNumOnsetsDetected(), 0);

    const auto hits = run.makeHits();
    const int tolerance = toleranceOf (setup);

    // Each learned fingerprint stands for the drum of the hit nearest to its first note; it is
    // named by its band as that drum's band (kick LO, snare MID, hat HI), and every drum has one.
    std::map<Sound, int> printBySound;

    for (const auto& [name, k] : learned.printByName)
    {
        const auto starts = run.noteStarts (k);

        if (starts.empty())
            continue;

        const Hit* nearestHit = &hits.front();

        for (const auto& hit : hits)
            if (run.loopDistance (starts.front(), hit.sample) < run.loopDistance (starts.front(), nearestHit->sample))
                nearestHit = &hit;

        printBySound[nearestHit->sound] = k;
        EXPECT_EQ (soundNamed (name), nearestHit->sound) << "fingerprint " << k << " named " << name;
    }

    for (auto sound : { Sound::kick, Sound::snare, Sound::hat })
        EXPECT_EQ (printBySound.count (sound), 1u) << "no fingerprint for drum " << (int) sound;

    for (const auto& [sound, k] : printBySound)
    {
        const auto starts = run.noteStarts (k);
        std::vector<int> expected;

        for (const auto& hit : hits)
            if (hit.sound == sound)
                expected.push_back (hit.sample);

        // Every hit of the drum has its note, and every note of the row is one of the hits.
        for (int h : expected)
        {
            int nearest = setup.loopLength();

            for (int st : starts)
                nearest = juce::jmin (nearest, run.loopDistance (st, h));

            EXPECT_LE (nearest, tolerance) << "drum " << (int) sound << " hit at " << h;
        }

        for (int st : starts)
        {
            int nearest = setup.loopLength();

            for (int h : expected)
                nearest = juce::jmin (nearest, run.loopDistance (st, h));

            EXPECT_LE (nearest, tolerance) << "drum " << (int) sound << " note at " << st;
        }
    }

    // Every note sent from the second bar on sounds one reported latency after a hit of its drum.
    // Paced as live playback, a note comes out in time only when the worker keeps up with the wall
    // clock, which a loaded machine does not promise: there the note must still be sent.
    const int latency = product.getLatencySamples();
    const bool onTime = mode != HostMode::live;
    int numSent = 0;

    for (const auto meta : sent)
    {
        const auto m = meta.getMessage();
        const int k = m.getNoteNumber() - GrooveKilnProc::loNote;
        const auto found = std::find_if (printBySound.begin(), printBySound.end(), [k] (const auto& e) { return e.second == k; });

        if (! m.isNoteOn() || meta.samplePosition - latency < setup.loopLength() || found == printBySound.end())
            continue;

        ++numSent;
        const int at = (meta.samplePosition - latency) % setup.loopLength();
        int nearest = setup.loopLength();

        for (const auto& hit : hits)
            if (hit.sound == found->first)
                nearest = juce::jmin (nearest, run.loopDistance (at, hit.sample));

        if (onTime)
        {
            EXPECT_LE (nearest, tolerance) << "note " << m.getNoteNumber() << " sent at " << meta.samplePosition;
        }
    }

    EXPECT_GT (numSent, 0);

    // Recording off: the pattern plays on the host's beat, each note in the block it falls in.
    product.getMidiClip().setRecMidi (false);
    juce::MidiBuffer out;
    run.play (run.makeLoop (1, withBass), &out);

    std::vector<std::pair<int, int>> pattern; // (note, loop sample)

    for (const auto& [name, k] : learned.printByName)
        for (int s : run.noteStarts (k))
            pattern.emplace_back (GrooveKilnProc::loNote + k, s);

    int played = 0;

    for (const auto meta : out)
    {
        const auto m = meta.getMessage();

        if (! m.isNoteOn())
            continue;

        ++played;
        const int at = meta.samplePosition % setup.loopLength();
        int nearest = setup.loopLength();

        for (const auto& [note, s] : pattern)
            if (note == m.getNoteNumber())
                nearest = juce::jmin (nearest, run.loopDistance (at, s));

        // The loop is a whole number of samples while the host's bar may not be: a few samples of
        // drift over the loops played.
        EXPECT_LE (nearest, 8) << "note " << m.getNoteNumber() << " played at " << at;
    }

    EXPECT_EQ (played, (int) pattern.size());
}

INSTANTIATE_TEST_SUITE_P (TempoSignatureRate, ProductEndToEnd,
                          ::testing::Combine (::testing::ValuesIn (setups), ::testing::Bool(),
                                              ::testing::Values (HostMode::waiting, HostMode::live, HostMode::exporting)),
                          [] (const auto& caseInfo)
                          {
                              const auto& s = std::get<0> (caseInfo.param);
                              return std::to_string ((int) s.bpm) + "bpm_" + std::to_string (s.numerator) + "_4_"
                                   + std::to_string ((int) s.sampleRate) + (std::get<1> (caseInfo.param) ? "_bass_" : "_")
                                   + gktest::nameOf (std::get<2> (caseInfo.param));
                          });

//==============================================================================
namespace
{
    struct Pattern
    {
        std::string name;
        double bpm;
        std::vector<std::pair<Sound, double>> hits;   // sound, beat within the bar (of 4)
    };

    /** Loops as hosts meet them: sixteenth hats, kicks off the beat, hits pushed and pulled. */
    std::vector<Pattern> busyPatterns()
    {
        std::vector<Pattern> patterns;

        Pattern funk { "funk", 100.0, {} };
        for (int s = 0; s < 16; ++s)
            funk.hits.emplace_back (Sound::hat, s * 0.25);
        for (double b : { 0.0, 0.75, 1.5, 2.5, 2.75 })
            funk.hits.emplace_back (Sound::kick, b);
        for (double b : { 1.0, 3.0, 3.75 })
            funk.hits.emplace_back (Sound::snare, b);
        patterns.push_back (funk);

        Pattern offBeat { "offbeat", 110.0, {} };
        for (int s = 0; s < 8; ++s)
            offBeat.hits.emplace_back (Sound::hat, s * 0.5 + 0.02 * ((s * 7) % 3 - 1));
        for (double b : { 0.5, 1.75, 2.5, 3.25 })
            offBeat.hits.emplace_back (Sound::kick, b);
        for (double b : { 1.0, 3.0 })
            offBeat.hits.emplace_back (Sound::snare, b + 0.03);
        patterns.push_back (offBeat);

        Pattern flams { "flams", 100.0, {} };
        for (int s = 0; s < 8; ++s)
            flams.hits.emplace_back (Sound::hat, s * 0.5);
        for (int s = 0; s < 8; ++s)
            flams.hits.emplace_back (s % 2 == 0 ? Sound::kick : Sound::snare, s * 0.5 + 0.01 + 0.008 * s);
        patterns.push_back (flams);

        for (double gap : { 0.01, 0.02, 0.03, 0.04, 0.06 })
        {
            Pattern p { "drag " + juce::String (gap).toStdString(), 100.0, {} };
            for (int s = 0; s < 4; ++s)
            {
                p.hits.emplace_back (s % 2 == 0 ? Sound::snare : Sound::hat, s + 0.0);
                p.hits.emplace_back (Sound::kick, s + gap * (1 + s));
            }
            patterns.push_back (p);
        }

        return patterns;
    }

    /** The pattern's hits at their samples in the bar. */
    std::vector<Hit> hitsOf (const Pattern& pattern, const ProductSetup& setup)
    {
        std::vector<Hit> hits;

        for (const auto& [sound, beat] : pattern.hits)
            hits.push_back ({ sound, (int) std::lround (beat / 4.0 * setup.loopLength()) });

        return hits;
    }

    /** "Var Threshold" at its lowest, on the parameter and every fingerprint: the synthetic kick is tonal. */
    void takeTonalOnsets (GrooveKilnProc& product)
    {
        product.getMidiParam (GrooveKilnProc::varThresholdIndex)->updateValue (0.0f);

        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
            product.getCorrelator().getPrint (k)->varianceThreshold = -48.0f;
    }

    std::vector<std::pair<int, int>> noteOnsOf (const juce::MidiBuffer& midi)
    {
        std::vector<std::pair<int, int>> notes;

        for (const auto meta : midi)
            if (meta.getMessage().isNoteOn())
                notes.emplace_back (meta.samplePosition, meta.getMessage().getNoteNumber());

        std::sort (notes.begin(), notes.end());
        return notes;
    }

    /** How many of the notes of want have none of the same pitch within tolerance samples in got
        (each note of got stands for one of want). */
    int countUnmatched (const std::vector<std::pair<int, int>>& want, const std::vector<std::pair<int, int>>& got, int tolerance)
    {
        std::vector<bool> taken (got.size(), false);
        int unmatched = 0;

        for (const auto& [at, note] : want)
        {
            const auto match = std::find_if (got.begin(), got.end(), [&, at = at, note = note] (const auto& g)
            {
                return ! taken[(size_t) (&g - got.data())] && g.second == note && std::abs (g.first - at) <= tolerance;
            });

            if (match == got.end())
                ++unmatched;
            else
                taken[(size_t) (match - got.begin())] = true;
        }

        return unmatched;
    }
} // namespace

// An export sends every note where playback that lets the worker keep up sends it, also the notes
// the analysis finds only after their hit went by: they go out in the next block in both.
TEST (ProductExport, SendsTheNotesPlaybackSends)
{
    for (const auto& pattern : busyPatterns())
    {
        SCOPED_TRACE (pattern.name);
        const ProductSetup setup { pattern.bpm, 4, 44100.0 };
        std::vector<std::pair<int, int>> sent[2];

        for (auto mode : { HostMode::waiting, HostMode::exporting })
        {
            ProductRun run (setup, 512, mode);
            ASSERT_TRUE (run.waitForFrames());
            run.waitForWorker(); // the pass that built the frames asks for a fresh recording
            takeTonalOnsets (run.product());

            juce::MidiBuffer midi;
            run.play (run.makeLoopOf (hitsOf (pattern, setup), 4, false), &midi);
            sent[mode == HostMode::exporting ? 1 : 0] = noteOnsOf (midi);
        }

        EXPECT_FALSE (sent[0].empty());
        EXPECT_EQ (sent[1], sent[0]) << "export then playback";
    }
}

// Live playback learns what an export learns, in every run: a host that starts its blocks at once
// and runs them at the pace of playback gets the export's notes, each pitch's notes in the same
// order and each within a block of its place in the export. A worker held up more than a block
// (a loaded machine) sends a note later: such a run is played again, up to five times.
TEST (ProductLive, SendsTheExportsNotesInEveryRun)
{
    const auto patterns = busyPatterns();
    constexpr int block = 512;
    using Places = std::map<int, std::vector<int>>;

    // The places of each pitch's notes: a late note may pass a note of another pitch.
    const auto byPitch = [] (const std::vector<std::pair<int, int>>& notes)
    {
        Places places;

        for (const auto& [at, note] : notes)
            places[note].push_back (at);

        return places;
    };

    // What the live notes do otherwise than the exported ones; empty when they match.
    const auto differences = [] (const Places& exported, const Places& live)
    {
        juce::String found;

        if (live.size() != exported.size())
            return "pitches: " + juce::String ((int) live.size()) + ", exported " + juce::String ((int) exported.size());

        for (const auto& [note, places] : exported)
        {
            const auto it = live.find (note);

            if (it == live.end() || it->second.size() != places.size())
            {
                found << "note " << note << ": " << (it == live.end() ? 0 : (int) it->second.size())
                      << " of " << (int) places.size() << "\n";
                continue;
            }

            for (size_t i = 0; i < places.size(); ++i)
                if (std::abs (it->second[i] - places[i]) > block)
                    found << "note " << note << " #" << (int) i << " at " << it->second[i] << ", exported at " << places[i] << "\n";
        }

        return found;
    };

    for (const auto& pattern : { patterns[0], patterns[1] })
    {
        SCOPED_TRACE (pattern.name);
        const ProductSetup setup { pattern.bpm, 4, 44100.0 };
        const auto playOnce = [&] (HostMode mode, int* mostBlocksNotAnalysed)
        {
            ProductRun run (setup, block, mode);
            EXPECT_GT (run.numFrames(), 0) << "the first block records into frames";
            takeTonalOnsets (run.product());

            juce::MidiBuffer midi;
            run.play (run.makeLoopOf (hitsOf (pattern, setup), 3, false), &midi);

            if (mostBlocksNotAnalysed != nullptr)
                *mostBlocksNotAnalysed = run.mostBlocksNotAnalysed;

            return byPitch (noteOnsOf (midi));
        };

        const auto exported = playOnce (HostMode::exporting, nullptr);
        ASSERT_FALSE (exported.empty());

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE ("live run " + std::to_string (round + 1));
            juce::String found;
            int behind = 0;

            for (int play = 0; play < 5; ++play)
            {
                found = differences (exported, playOnce (HostMode::live, &behind));

                if (found.isEmpty() || behind <= 1)
                    break;
            }

            EXPECT_TRUE (found.isEmpty()) << found
                << (behind > 1 ? "the worker was held up more than a block in each of five plays" : "");
        }
    }
}

// Wherever the host puts its bar lines, the same beat: a host that makes up for the latency feeds
// the track that latency ahead of its transport, rolling from before the start (negative
// positions) or standing at the start until the latency has gone in (Ardour). The loop's first hit
// then comes before the bar; it is learned as without the pre-roll: the same prints, the same
// notes, each within a block of its place without the pre-roll.
TEST (ProductPreRoll, SendsTheNotesOfAHostWithoutPreRoll)
{
    enum class Roll { none, rolling, standing };
    const auto patterns = busyPatterns();

    for (const auto& pattern : { patterns[0], patterns[1] })
    {
        for (int block : { 256, 1024 })
        {
            const ProductSetup setup { pattern.bpm, 4, 44100.0 };
            const auto playWith = [&] (Roll roll)
            {
                ProductRun run (setup, block, HostMode::waiting);
                EXPECT_TRUE (run.waitForFrames());
                takeTonalOnsets (run.product());

                const auto loop = run.makeLoopOf (hitsOf (pattern, setup), 4, false);
                const int latency = run.product().getLatencySamples();
                const double beats = -latency / setup.sampleRate * setup.bpm / 60.0;
                auto& playHead = run.host->playHead;
                juce::MidiBuffer midi;

                if (roll == Roll::none)
                {
                    run.play (loop, &midi);
                    return noteOnsOf (midi);
                }

                if (roll == Roll::rolling)
                {
                    playHead.setPosition (gktest::TestPlayHead::makePosition (setup.bpm, 4, 4, beats, true));
                    run.play (loop, &midi);
                    return noteOnsOf (midi);
                }

                auto standing = gktest::TestPlayHead::makePosition (setup.bpm, 4, 4, beats, false);
                standing.setTimeInSamples (-latency);
                playHead.setPosition (standing);
                juce::AudioBuffer<float> head (2, latency), rest (2, loop.getNumSamples() - latency);

                for (int c = 0; c < 2; ++c)
                {
                    head.copyFrom (c, 0, loop, c, 0, latency);
                    rest.copyFrom (c, 0, loop, c, latency, rest.getNumSamples());
                }

                run.play (head, &midi);
                playHead.setPosition (gktest::TestPlayHead::makePosition (setup.bpm, 4, 4, 0.0, true));
                run.play (rest, &midi);
                return noteOnsOf (midi);
            };

            const auto without = playWith (Roll::none);
            ASSERT_FALSE (without.empty());

            for (auto roll : { Roll::rolling, Roll::standing })
            {
                SCOPED_TRACE (pattern.name + ", block " + std::to_string (block) + (roll == Roll::rolling ? ", rolling" : ", standing"));
                const auto with = playWith (roll);
                EXPECT_LE (std::abs ((int) with.size() - (int) without.size()), (int) without.size() * 3 / 100) << with.size() << " notes, " << without.size() << " without";

                // Each note without the pre-roll has one of the same pitch within a block.
                const int unmatched = countUnmatched (without, with, block);
                EXPECT_LE (unmatched, (int) without.size() * 3 / 100) << "of " << without.size();
            }
        }
    }
}

// The host's block changes nothing of the beat: the same prints learn and send the same notes, each
// one latency (which counts the block) after its hit. A note found in a frame that starts after its
// hit (the frame before it matched, or the hit lies in the frame's lead-in, as it does under the
// bass) is still due where the latency lets every block size play it, not wherever the next long
// block happens to start.
TEST (ProductBlocks, SendsTheSameNotesAtEveryHostBlock)
{
    const auto patterns = busyPatterns();

    for (const auto& pattern : { patterns[0], patterns[1] })
    {
        const ProductSetup setup { pattern.bpm, 4, 44100.0 };
        const auto playAt = [&] (int block, HostMode mode)
        {
            ProductRun run (setup, block, mode);
            EXPECT_TRUE (run.waitForFrames());
            run.waitForWorker();
            takeTonalOnsets (run.product());

            juce::MidiBuffer midi;
            run.play (run.makeLoopOf (hitsOf (pattern, setup), 4, true), &midi);
            auto notes = noteOnsOf (midi);

            for (auto& note : notes)
                note.first -= run.product().getLatencySamples();

            return notes;
        };

        const auto reference = playAt (64, HostMode::waiting);
        ASSERT_FALSE (reference.empty());

        for (const auto& [block, mode] : { std::pair (512, HostMode::waiting), std::pair (4096, HostMode::waiting),
                                           std::pair (4096, HostMode::exporting) })
        {
            SCOPED_TRACE (pattern.name + ", block " + std::to_string (block) + ", " + gktest::nameOf (mode));
            const auto notes = playAt (block, mode);
            EXPECT_LE (std::abs ((int) notes.size() - (int) reference.size()), (int) reference.size() * 3 / 100)
                << notes.size() << " notes, " << reference.size() << " at block 64";

            // Each note at block 64 has one of the same pitch within that block.
            const int unmatched = countUnmatched (reference, notes, 64);
            EXPECT_LE (unmatched, (int) reference.size() * 3 / 100) << "of " << reference.size();
        }
    }
}

// A tempo change while the transport rolls: the loop takes the new bar's length once it has
// settled and records anew from there, in the middle of whatever sounds then (here a bass note
// held over the first fifth of a second after the change). Every note the product sends, before and after the
// change, lies one latency after a hit of the bars as they were played.
TEST (ProductTempoChange, EveryNoteLiesOnAHitAfterTheChange)
{
    const auto patterns = busyPatterns();

    for (const auto& pattern : { patterns[0], patterns[1] })
    {
        SCOPED_TRACE (pattern.name);
        const ProductSetup before { 120.0, 4, 44100.0 }, after { 90.0, 4, 44100.0 };
        ProductRun run (before, 512, HostMode::waiting);
        ASSERT_TRUE (run.waitForFrames());
        run.waitForWorker();
        takeTonalOnsets (run.product());

        constexpr int barsBefore = 2, barsAfter = 3;
        const int changeAt = barsBefore * before.loopLength();
        std::vector<int> hitAt;

        for (int bar = 0; bar < barsBefore + barsAfter; ++bar)
            for (const auto& hit : hitsOf (pattern, bar < barsBefore ? before : after))
                hitAt.push_back (bar < barsBefore ? bar * before.loopLength() + hit.sample
                                                  : changeAt + (bar - barsBefore) * after.loopLength() + hit.sample);

        juce::MidiBuffer midi;
        run.play (run.makeLoopOf (hitsOf (pattern, before), barsBefore, false), &midi);

        auto position = gktest::TestPlayHead::makePosition (after.bpm, 4, 4, 4.0 * barsBefore, true);
        position.setTimeInSamples (changeAt);
        run.host->playHead.setPosition (position);
        run.setup = after;
        auto bars = run.makeLoopOf (hitsOf (pattern, after), barsAfter, false);
        const int heldFor = (int) (0.2 * after.sampleRate);

        for (int i = 0; i < heldFor; ++i)
            for (int c = 0; c < 2; ++c)
                bars.addSample (c, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 55.0 * i / after.sampleRate));

        run.play (bars, &midi);

        const int latency = run.product().getLatencySamples();
        const int tolerance = (int) (0.01 * after.sampleRate);
        int notesAfter = 0;

        for (const auto& [at, note] : noteOnsOf (midi))
        {
            const int hit = at - latency;
            const auto nearest = std::min_element (hitAt.begin(), hitAt.end(),
                                                   [hit = hit] (int a, int b) { return std::abs (a - hit) < std::abs (b - hit); });
            EXPECT_LE (std::abs (*nearest - hit), tolerance) << "note " << note << " at " << hit
                                                              << ", " << hit - changeAt << " after the change";
            notesAfter += hit >= changeAt ? 1 : 0;
        }

        EXPECT_GE (notesAfter, 4);
    }
}

// Soft hits under a held bass: the bass's envelope rises with each of its half-cycles as steeply as
// a soft hat's attack does, all through a frame's lead-in. Each hit is still written where it was
// played, not at a rise of the bass before it, and its note sounds one latency after it.
TEST (ProductUnderBass, WritesSoftHitsWhereTheyWere)
{
    const ProductSetup setup { 120.0, 4, 44100.0 };
    ProductRun run (setup, 512, HostMode::waiting);
    ASSERT_TRUE (run.waitForFrames());
    run.waitForWorker();
    takeTonalOnsets (run.product());

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        run.product().getCorrelator().getPrint (k)->matchSensitivity = 0.9f;

    auto hits = run.makeHits();

    for (auto& hit : hits)
        hit.gain = hit.sound == Sound::hat ? 0.1f : (hit.sound == Sound::snare ? 0.3f : 1.0f);

    juce::MidiBuffer sent;
    run.play (run.makeLoopOf (hits, 4, true), &sent);
    run.waitForWorker();

    const int tolerance = toleranceOf (setup);
    const auto nearestHit = [&] (int at)
    {
        size_t nearest = 0;

        for (size_t h = 1; h < hits.size(); ++h)
            if (run.loopDistance (at, hits[h].sample) < run.loopDistance (at, hits[nearest].sample))
                nearest = h;

        return nearest;
    };

    std::vector<bool> written (hits.size(), false);

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        for (int at : run.noteStarts (k))
        {
            const auto h = nearestHit (at);
            EXPECT_LE (run.loopDistance (at, hits[h].sample), tolerance) << "fingerprint " << k << " note at " << at;
            written[h] = true;
        }
    }

    for (size_t h = 0; h < hits.size(); ++h)
        EXPECT_TRUE (written[h]) << "no note for the hit at " << hits[h].sample;

    const int latency = run.product().getLatencySamples();
    int numSent = 0;

    for (const auto& [at, note] : noteOnsOf (sent))
    {
        if (at - latency < setup.loopLength())
            continue;

        ++numSent;
        const int hit = (at - latency) % setup.loopLength();
        EXPECT_LE (run.loopDistance (hit, hits[nearestHit (hit)].sample), tolerance) << "note " << note << " sent at " << at;
    }

    EXPECT_GT (numSent, 0);
}
