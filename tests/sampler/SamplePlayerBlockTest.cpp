#include "DeckTestHost.h"

#include "core/GainProcessor.h"
#include "core/PluginFactory.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "support/MidiLearning.h"
#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/RealtimeGuard.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    using DeckBlock = gktest::ParamTestFixture;

    constexpr int bar = 88200; // one 4/4 bar at 120 BPM and 44.1 kHz

    /** Starts a one-bar loop locked to the host with a click on Launch taken by the next block. */
    void startLockedLoop (gktest::DeckTestHost& t, const std::function<float (int)>& f)
    {
        t.setClip (bar, f);
        t.setLooping (true);
        t.deck.setPlayMode (SamplePlayer::loopMode);
        t.set (SamplePlayer::syncLockParam, 1.0f);
        t.clickLaunch();
    }

    /** Distance between two positions on a circle of `length`. */
    double circularDistance (double a, double b, double length)
    {
        const double d = std::fmod (std::abs (a - b), length);
        return juce::jmin (d, length - d);
    }
} // namespace

// A locked loop plays in step with the host: at 120 BPM its clicks (one every quarter note, off
// the beat) come out exactly where the host is, whatever the block split; after a change to
// 100 BPM the read position keeps following the host's place in the bar.
TEST_F (DeckBlock, ALockedLoopFollowsTheHostAcrossBlockSplitsAndTempoChanges)
{
    for (const juce::int64 seed : { 1, 2, 3 })
    {
        SCOPED_TRACE (seed);
        gktest::DeckTestHost t (44100.0, 1024);
        startLockedLoop (t, [] (int i) { return i % 22050 == 11025 ? 1.0f : 0.0f; });

        const auto blocks = gktest::makeBlockSizes ({ 44100.0, 0 }, 2 * bar, seed);
        const auto out = t.run (blocks);

        ASSERT_TRUE (t.deck.isPlaying());

        for (int k = 0; k < 8; ++k)
        {
            const int at = 11025 + k * 22050;
            EXPECT_GT (std::abs (out.getSample (0, at)), 0.5f) << "click " << k;
            EXPECT_LT (std::abs (out.getSample (0, at - 1)), 0.05f);
            EXPECT_LT (std::abs (out.getSample (0, at + 1)), 0.05f);
        }

        t.setHostTempo (100.0);
        double worst = 0.0;
        const auto later = gktest::makeBlockSizes ({ 44100.0, 0 }, 3 * bar, seed + 10);

        t.run (later, {}, [&] (int start)
        {
            if (start < 2048)
                return; // the block that meets the new tempo still moves at the old one

            const double ppq = *t.host.playHead.getPosition()->getPpqPosition();
            const double expected = std::fmod (ppq, 4.0) / 4.0 * bar;
            worst = juce::jmax (worst, circularDistance (t.deck.getStretcher().getReadPosition(), expected, bar));
        });

        EXPECT_NEAR (t.deck.getStretcher().getEffectiveTempo(), bar / 105840.0, 0.01);
        EXPECT_LT (worst, 1024.0 * (1.0 - bar / 105840.0) + 4.0) << "at most the one block's movement at the old tempo";
    }
}

// After a jump at sample k the next block continues from the target plus the movement of
// samples k..n-1; the queue is empty after a rendering block.
TEST_F (DeckBlock, AJumpSplitsTheRenderAndTheNextBlockContinuesFromIt)
{
    gktest::DeckTestHost t;
    t.setClip (50000, [] (int i) { return (float) (i % 100) / 100.0f; });
    t.deck.play (20000, 1.0f, 300);
    t.run ({ 512 });

    EXPECT_NEAR (t.deck.getStretcher().getReadPosition(), 20000.0f + 212.0f, 1.0e-3f);
    EXPECT_TRUE (t.deck.getStretcher().pendingJumps.isEmpty());

    t.run ({ 100 });
    EXPECT_NEAR (t.deck.getStretcher().getReadPosition(), 20000.0f + 312.0f, 1.0e-3f);
}

// "Stop" from the message thread clears the transport flags and posts the release: the envelope
// is the block's, and the next block releases it from the level it stands at.
TEST_F (DeckBlock, StopIsReleasedByTheNextBlock)
{
    gktest::DeckTestHost t;
    t.setClip (50000, [] (int) { return 0.5f; });
    t.deck.play (0, 1.0f);
    t.run ({ 512, 512 });

    const auto& envelope = t.deck.getStretcher().envelope;
    ASSERT_NE (envelope.phase, (int) ADSR_Generator::Release);
    const float level = envelope.level.load();

    t.set (SamplePlayer::stopParam, 1.0f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! t.deck.isPlayRequested(); }));
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_NE (envelope.phase, (int) ADSR_Generator::Release) << "only the block writes the envelope";

    t.run ({ 64 });
    EXPECT_EQ (envelope.phase, (int) ADSR_Generator::Release);
    EXPECT_FLOAT_EQ (envelope.phaseStartLevel, level);
}

// A block longer than the deck was prepared for has no room in the strip: the strip is silent,
// not the last block played again.
TEST_F (DeckBlock, ABlockLongerThanPreparedLeavesTheStripSilent)
{
    gktest::DeckTestHost t (44100.0, 512);
    t.setClip (50000, [] (int) { return 0.5f; });
    t.deck.play (0, 1.0f);
    t.run ({ 512, 512 });

    auto& strip = t.deck.audioNode.audioBuffer;
    ASSERT_GT (strip.getMagnitude (0, 512), 0.0f);

    juce::AudioBuffer<float> tooLong (2, strip.getNumSamples() + 1000);
    tooLong.clear();
    juce::MidiBuffer midi;
    t.host.process (tooLong, midi);

    EXPECT_EQ (strip.getMagnitude (0, strip.getNumSamples()), 0.0f);
}

// The sync lock corrects a stretcher tempo more than 0.01 off the sync tempo at the end of the
// block and leaves a smaller error alone.
TEST_F (DeckBlock, TheSyncLockCorrectsOnlyBeyondItsTolerance)
{
    for (const double off : { 0.02, 0.005 })
    {
        gktest::DeckTestHost t;
        startLockedLoop (t, [] (int) { return 0.1f; });
        t.run (4096);
        ASSERT_TRUE (t.deck.isPlaying());
        ASSERT_NEAR (t.deck.getStretcher().getTempoControl(), 1.0, 1.0e-6);

        t.deck.getStretcher().tempoParam->setParamValue ((float) (1.0 + off));
        ASSERT_NEAR (t.deck.getStretcher().getTempoControl(), 1.0 + off, 1.0e-6);
        t.run ({ 256 });
        EXPECT_NEAR (t.deck.getStretcher().getTempoControl(), off > 0.01 ? 1.0 : 1.0 + off, 1.0e-6) << off;
    }
}

// The summary state: the first of the rules that holds.
TEST (DeckTransportState, ThePrecedenceOfTheSummaryState)
{
    using F = SamplePlayer::TransportFlags;

    const auto with = [] (std::function<void (F&)> f)
    {
        F flags;
        f (flags);
        return flags;
    };

    struct Case { const char* what; F flags; SamplePlayer::TransportState expected; };
    const Case cases[] = {
        { "nothing", F {}, SamplePlayer::Empty },
        { "loaded", with ([] (F& f) { f.loaded = true; }), SamplePlayer::Loaded },
        { "one-shot", with ([] (F& f) { f.loaded = f.sounding = f.playing = f.playRequested = true; }), SamplePlayer::PlayingOneShot },
        { "track", with ([] (F& f) { f.sounding = f.longClip = f.playing = f.playRequested = true; }), SamplePlayer::PlayingTrack },
        { "loop", with ([] (F& f) { f.sounding = f.looping = f.longClip = f.playing = f.playRequested = true; }), SamplePlayer::PlayingLoop },
        { "wish to stop", with ([] (F& f) { f.sounding = f.looping = f.playing = true; }), SamplePlayer::Changing },
        { "releasing", with ([] (F& f) { f.releasing = true; f.sounding = true; }), SamplePlayer::Changing },
        { "stacking", with ([] (F& f) { f.stacking = f.playing = true; }), SamplePlayer::Stacking },
        { "recording", with ([] (F& f) { f.recording = f.hostPlaying = f.stacking = true; }), SamplePlayer::Recording },
        { "recording, host stopped", with ([] (F& f) { f.recording = true; }), SamplePlayer::RecordStopPending },
        { "stop pending", with ([] (F& f) { f.stopRecordPending = f.recording = f.hostPlaying = true; }), SamplePlayer::RecordStopPending },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SamplePlayer::transportStateFor (c.flags), c.expected) << c.what;
}

// The chain hands MIDI from slot to slot: two effects that pass MIDI on do not double it, and an
// enabled chain with no effect loaded passes the block's MIDI through.
TEST_F (DeckBlock, TheChainPassesMidiOnceAndAnEmptyChainPassesItThrough)
{
    for (int loaded : { 0, 2 })
    {
        SCOPED_TRACE (loaded);
        gktest::DeckTestHost t;
        auto& chain = t.deck.getDeckEffectsHost();
        chain.fxEnable.setParamValue (1.0f);

        for (int slot = 0; slot < loaded; ++slot)
        {
            ASSERT_TRUE (t.deck.loadEffect (std::make_unique<juce::PluginDescription> (PluginFactory::createDescription ({ "Gain", gainType }))));
            ASSERT_TRUE (gktest::pumpUntil ([&] { return chain.getExistingSlot (slot) != nullptr && chain.getExistingSlot (slot)->getEffect().hasPlugin(); }));
        }

        t.host.prepare (44100.0, 512);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 400);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        t.host.process (block, midi);

        ASSERT_EQ (midi.getNumEvents(), 2);
        auto it = midi.begin();
        EXPECT_EQ ((*it).samplePosition, 10);
        EXPECT_TRUE ((*it).getMessage().isNoteOn());
    }
}

// A deck that plays nothing meters its strip without reading it only while its chain holds no
// effect: one that sounds from silence moves the deck's meters.
TEST_F (DeckBlock, AStoppedDecksMetersShowWhatItsChainMakesFromSilence)
{
    for (const bool loaded : { false, true })
    {
        SCOPED_TRACE (loaded);
        gktest::DeckTestHost t;

        if (loaded)
        {
            auto* tone = new gktest::TestProcessor ("Constant");
            tone->process = [] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
            {
                for (int c = 0; c < b.getNumChannels(); ++c)
                    juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.25f, b.getNumSamples());
            };

            t.deck.getDeckEffectsHost().getSlot (0)->getEffect().setPlugin (tone);
            t.host.prepare (44100.0, 512);
        }

        const auto strip = t.run (4096);
        ASSERT_FALSE (t.deck.isPlaying());

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (strip.getSample (c, 4095), loaded ? 0.25f : 0.0f, 1.0e-6f);
            EXPECT_NEAR (t.deck.audioNode.outputPeak[c], loaded ? 0.95f * 0.25f : 0.0f, 1.0e-6f);
        }
    }
}

//==============================================================================
// The deck's block with a locked loop playing while learned MIDI presses Launch and a cue and the
// host automates Play, in every set-up of the matrix with varying block sizes: nothing allocates,
// frees, locks or sleeps. (Sanitizer builds count nothing; there one set-up runs for them.)
TEST_F (DeckBlock, APlayingDeckWithTriggersNeitherAllocatesNorWaits)
{
    const bool counting = gktest::RealtimeGuard::isActive();
    auto setups = gktest::getTestSetups();

    if (! counting)
        setups.resize (1);

    for (const auto& setup : setups)
    {
        SCOPED_TRACE (setup.describe().toStdString());
        const int maxBlock = setup.blockSize > 0 ? setup.blockSize : 1024;
        gktest::DeckTestHost t (setup.sampleRate, maxBlock);
        t.setHost (123.0, 4, 0.0, true);
        startLockedLoop (t, [] (int i) { return std::sin ((float) i * 0.01f) * 0.5f; });

        gktest::learnController (*t.deck.getControlParameter (SamplePlayer::launchParam), 41);
        gktest::learnController (*t.deck.getControlParameter (SamplePlayer::firstCueParam + 2), 42);
        auto& play = *t.deck.getControlParameter (SamplePlayer::playParam);

        const int n = (int) setup.sampleRate / 4;
        juce::MidiBuffer midi;

        for (int pos = 37, k = 0; pos < n; pos += 251, ++k)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, k % 2 == 0 ? 41 : 42, k % 4 < 2 ? 127 : 0), pos);

        gktest::runBlocksOnAudioThread ([&]
        {
            const auto runAll = [&] (juce::int64 seed)
            {
                int count = 0;

                t.run (gktest::makeBlockSizes (setup, n, seed), midi, [&] (int)
                {
                    if (++count % 7 == 0)
                    {
                        const gktest::RealtimeGuard::ScopedAudioThread audio; // the host's automation
                        play.setValue ((count % 14 == 0) ? 0.8f : 0.0f);
                    }
                });
            };

            runAll (3); // warm-up: first-time paths may allocate

            gktest::RealtimeGuard::reset();
            runAll (5);
        });

        if (! counting)
            continue;

        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();

        if (! counts.isClean())
            break;
    }
}

//==============================================================================
// A view polling whether the deck plays, and moves of the read position from the message thread,
// never cost the audio thread a block: every block of a sounding loop comes out sounding.
TEST_F (DeckBlock, PollingAndMovesFromOtherThreadsSilenceNoBlock)
{
    gktest::DeckTestHost t;
    t.setClip (bar, [] (int) { return 0.5f; });
    t.setLooping (true);
    t.deck.setPlayMode (SamplePlayer::loopMode);
    t.deck.entranceType = 0;
    t.set (SamplePlayer::syncLockParam, 0.0f);
    t.clickLaunch();
    ASSERT_TRUE (gktest::settleNotices());
    t.run ({ 512, 512 });
    ASSERT_TRUE (t.deck.isPlaying());

    std::atomic<bool> stop { false };
    std::atomic<int> polls { 0 };
    std::thread view ([&]
    {
        while (! stop.load())
        {
            t.deck.isPlaying();
            ++polls;
        }
    });

    int silent = 0;

    gktest::runBlocksOnAudioThread ([&]
    {
        for (int k = 0; k < 2000; ++k)
        {
            const auto out = t.run ({ 64 });

            if (out.getMagnitude (0, 64) == 0.0f)
                ++silent;
        }
    });

    // Moves from the message thread land in the next block, which still sounds.
    for (int k = 0; k < 50; ++k)
    {
        t.deck.syncPosition();
        gktest::runBlocksOnAudioThread ([&] { silent += t.run ({ 64 }).getMagnitude (0, 64) == 0.0f ? 1 : 0; });
    }

    stop = true;
    view.join();

    EXPECT_GT (polls.load(), 0);
    EXPECT_EQ (silent, 0);
}

//==============================================================================
// Everything that reaches the deck from other threads at once: the clip loader swapping clips,
// play() from a worker, parameter changes, resyncs and focus from the message thread, and the
// audio thread running blocks. Under ThreadSanitizer this shows any state they share unguarded.
TEST_F (DeckBlock, ThreadsMeetingTheDeckShareNothingUnguarded)
{
    ASSERT_TRUE (root.getUserRoot().createDirectory());
    juce::File files[2];

    for (int f = 0; f < 2; ++f)
    {
        files[f] = root.getUserRoot().getChildFile ("loop" + juce::String (f) + ".wav");
        juce::AudioBuffer<float> audio (2, 22050 * (f + 1));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, std::sin ((float) i * 0.02f) * 0.4f);

        ASSERT_TRUE (gktest::writeWavFile (files[f], audio, 44100.0));
    }

    gktest::DeckTestHost t;
    auto& deck = t.deck;
    deck.loadAudio (files[0]);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return deck.getClipLength() > 0; }));

    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::Random random (7);

        while (! stop.load())
        {
            juce::AudioBuffer<float> block (2, 1 + random.nextInt (512));
            block.clear();
            juce::MidiBuffer midi;
            t.host.process (block, midi);
        }
    });

    // The worker's calls come once per round of the message thread's edits, between them.
    juce::WaitableEvent roundDone;

    std::thread worker ([&]
    {
        juce::Random random (11);

        while (! stop.load())
        {
            deck.play (random.nextInt (20000), random.nextFloat(), random.nextInt (512));
            deck.isPlaying();
            deck.getBPM();
            roundDone.wait (20000);
        }
    });

    const auto until = juce::Time::getMillisecondCounter() + 1500;

    for (int round = 0; juce::Time::getMillisecondCounter() < until; ++round)
    {
        if (round % 40 == 0)
            deck.loadAudio (files[(round / 40) % 2]);

        t.set (SamplePlayer::launchParam, (float) (round % 2));
        t.set (SamplePlayer::firstCueParam + round % 4, 1.0f);
        t.set (SamplePlayer::freqParam, round % 3 == 0 ? 1.0f : 1.5f);
        t.set (SamplePlayer::syncLockParam, (float) (round % 5 == 0));
        t.setLooping (round % 7 < 4);

        if (round % 10 == 0)
        {
            t.set (SamplePlayer::resyncParam, 0.0f);
            deck.resync();
            deck.focus();
        }

        deck.setScrubbing (round % 13 == 0);
        deck.jumpReadPosition (100.0 * (round % 50)); // a scrub of the waveform

        deck.isPlaying();
        roundDone.signal();
        gktest::pumpFor (1); // the edits' notices run between them: only the interleaving varies
    }

    stop = true;
    roundDone.signal();
    audio.join();
    worker.join();

    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! deck.isLoading(); }));
}

// A loop recording plays what it records; the message thread keeps jumping it (a scrub of its
// waveform) to just ahead of the write position, and the blocks that meet the clip held by a jump
// append without its lock, where the old position's tail would read on. The tail reads only what
// is recorded, never the samples appended meanwhile; ThreadSanitizer watches.
TEST_F (DeckBlock, JumpsBesideARecordingReadOnlyWhatItHasRecorded)
{
    gktest::DeckTestHost t (44100.0, 512);
    t.setLooping (true);
    t.deck.recordNewClip();
    ASSERT_TRUE (t.deck.isRecording() && t.deck.isPlayRequested());

    constexpr int blocks = 250; // within the first reserve
    std::atomic<int> done { 0 };
    juce::WaitableEvent jumping;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        jumping.wait (20000);

        for (int i = 0; i < blocks; ++i)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), c == 0 ? 0.5f : -0.5f, 512);

            t.host.process (block, midi);
            done = i + 1;
        }
    });

    for (int jumps = 0; jumps == 0 || done.load() < blocks; ++jumps)
    {
        // One or two samples on: never the position already there, which would be no jump.
        t.deck.jumpReadPosition ((double) t.deck.getStretcher().getWritePosition() + 1.0 + jumps % 2);
        jumping.signal();
    }

    audio.join();
    EXPECT_TRUE (t.deck.isRecording());
}
