/*
 * Drives a deck's parameters and checks which of them make the deck act, without running an audio
 * block. A value goes in through updateValue, and settleNotices delivers the notice to the deck's
 * adaptor before anything is checked. The first test walks a table with a new deck for each row,
 * the second keeps one deck for the parameters that must cause no action, and the third adds and
 * destroys a second adaptor to see that the deck's own still works.
 */
#include "sampler/SamplePlayer.h"

#include "core/globals.h"
#include "sampler/SamplePlayerMidiAdaptor.h"
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
    using DeckAdaptor = gktest::ParamTestFixture;
    using P = SamplePlayer::ParamIndex;

    // Counts delivered change messages. A ChangeBroadcaster merges messages that are still
    // pending, so a count is a lower bound unless each value is delivered before the next.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };

    /** Sets parameter index of the deck through the one value path, as the interface and learned
        MIDI do, and lets the notice reach the deck's listeners. */
    void press (SamplePlayer& deck, int index, float value)
    {
        // Settling right after each value keeps two values from merging into one notice; with 1
        // then 0, the deck would otherwise react only to the last.
        deck.params[index]->updateValue (value, true);
        EXPECT_TRUE (gktest::settleNotices());
    }

    float valueOf (SamplePlayer& deck, int index)     { return deck.params[index]->param->getValue(); }

    /** Sets the state a row starts from (its notice is delivered before the row's own). */
    void startFrom (MidiParam& p, float value0to1)     { p.updateValue (value0to1, false); }
} // namespace

//==============================================================================
// Every row: a fresh deck, a start state, the values given to one parameter (each delivered
// before the next), and what the deck shows afterwards.
TEST_F (DeckAdaptor, EachParameterReachesItsDeckAction)
{
    // Written once and only read by the rows. The row lambdas hold it by reference, so it has to
    // outlive the loop that runs them.
    const auto clipFile = root.getUserRoot().getChildFile ("clips/loop.wav");
    gktest::writeTestWav (clipFile);

    // setUp runs before the change counter is attached and check after the last value, so changes
    // counts only what the row's values caused.
    struct Row
    {
        const char* what;
        int index;
        std::vector<float> values;
        std::function<void (SamplePlayer&)> setUp;
        std::function<void (SamplePlayer&, const ChangeCounter&)> check;
    };

    const auto nothing = [] (SamplePlayer&) {};
    // Builds a setUp for a looping or a non-looping deck. The flag is captured by value because
    // the returned function runs long after this call has ended. Sync lock starts at 0 so that the
    // row's 1 is a real change.
    const auto syncLockFrom = [] (bool looping)
    {
        return [looping] (SamplePlayer& d)
        {
            startFrom (*d.params[P::syncLockParam], 0.0f);
            startFrom (*d.getStretcher().looping, looping ? 1.0f : 0.0f);
        };
    };
    // Builds the matching check: the three parameters are either all disabled or all enabled, and
    // the printed index tells which one is wrong.
    const auto tempoPitchSpeedLocked = [] (bool locked)
    {
        return [locked] (SamplePlayer& d, const ChangeCounter&)
        {
            for (auto i : { P::tempoParam, P::pitchParam, P::speedParam })
                EXPECT_EQ (d.params[i]->isEnabled(), ! locked) << i;
        };
    };

    const std::vector<Row> rows {
        { "Clear pressed empties the deck and springs back to 0", P::clearParam, { 1.0f },
          [&] (SamplePlayer& d)
          {
              // Loading is asynchronous. The clip must be in place before the row's value arrives,
              // or an empty deck afterwards would not show that Clear emptied it.
              d.loadAudio (clipFile);
              gktest::pumpUntil ([&] { return ! d.getClip().isLoading(); });
          },
          [&] (SamplePlayer& d, const ChangeCounter&)
          {
              gktest::pumpUntil ([&] { return ! d.getClip().isLoading(); });
              EXPECT_EQ (valueOf (d, P::clearParam), 0.0f);
              EXPECT_EQ (d.getClip().getFile(), juce::File());
          } },

        { "Clear at 0 does nothing", P::clearParam, { 0.0f },
          [&] (SamplePlayer& d)
          {
              d.loadAudio (clipFile);
              gktest::pumpUntil ([&] { return ! d.getClip().isLoading(); });
          },
          [&] (SamplePlayer& d, const ChangeCounter&) { EXPECT_EQ (d.getClip().getFile(), clipFile); } },

        { "Clear Cue3 pressed and released unsets cue 3 each time", P::firstClearCueParam + 2, { 1.0f, 0.0f },
          nothing,
          [] (SamplePlayer& d, const ChangeCounter& changes)
          {
              // The offset 2 means the third cue, and -1 means unset. Its neighbours keep their
              // starting values of 0.25 and 0.75, which shows that the index is not off by one.
              EXPECT_EQ (d.getCue (2), -1.0f);
              EXPECT_EQ (d.getCue (1), 0.25f);
              EXPECT_EQ (d.getCue (3), 0.75f);
              EXPECT_GE (changes.calls, 2);
          } },

        { "Stop clears the transport flags and posts the release to the block", P::stopParam, { 1.0f },
          [] (SamplePlayer& d)
          {
              // Puts the envelope in the middle of a held note by hand. No block runs in this
              // test, so a changed phase afterwards could only come from the adaptor.
              auto& env = d.getStretcher().envelope;
              env.phase = ADSR_Generator::Sustain;
              env.level = 0.5f;
              env.noteActive = true;
          },
          [] (SamplePlayer& d, const ChangeCounter&)
          {
              EXPECT_FALSE (d.isPlaying());
              EXPECT_FALSE (d.isPlayRequested());
              EXPECT_FALSE (d.isStacking());
              EXPECT_EQ (d.getStretcher().envelope.phase, (int) ADSR_Generator::Sustain) << "the envelope is the block's";
          } },

        { "Record on an empty deck starts a recording", P::recordParam, { 1.0f },
          nothing,
          [] (SamplePlayer& d, const ChangeCounter&) { EXPECT_TRUE (d.isRecording()); } },

        { "Record at 0 on an empty deck does nothing", P::recordParam, { 0.0f },
          nothing,
          [] (SamplePlayer& d, const ChangeCounter&) { EXPECT_FALSE (d.isRecording()); } },

        { "Sync Lock on a looping deck resyncs and locks Tempo, Pitch and Speed", P::syncLockParam, { 1.0f },
          syncLockFrom (true), tempoPitchSpeedLocked (true) },

        { "Sync Lock on a deck that neither loops nor holds a long clip does nothing", P::syncLockParam, { 1.0f },
          syncLockFrom (false), tempoPitchSpeedLocked (false) },

        { "Sync Lock switched off does nothing", P::syncLockParam, { 0.0f },
          [] (SamplePlayer& d) { startFrom (*d.getStretcher().looping, 1.0f); }, tempoPitchSpeedLocked (false) },

        { "Resync back to 0 under sync lock resyncs, which sets it to 1 again", P::resyncParam, { 0.0f },
          [] (SamplePlayer& d) { startFrom (*d.params[P::resyncParam], 1.0f); },
          [] (SamplePlayer& d, const ChangeCounter&) { EXPECT_EQ (valueOf (d, P::resyncParam), 1.0f); } },

        { "A synced length changed while recording does not resync", P::syncedLengthParam, { 0.5f },
          [] (SamplePlayer& d)
          {
              // Uses press because the recording must really have started before the row changes
              // the length. Resync then starts at 0, and a resync would set it to 1, as in the row
              // above.
              press (d, P::recordParam, 1.0f); // a recording on the empty deck
              startFrom (*d.params[P::resyncParam], 0.0f);
          },
          [] (SamplePlayer& d, const ChangeCounter&) { EXPECT_EQ (valueOf (d, P::resyncParam), 0.0f); } },

        { "Launch, Play and the cue pads are left to the block", P::launchParam, { 1.0f },
          nothing,
          [] (SamplePlayer& d, const ChangeCounter&)
          {
              // None of these may change: a recording, a moved first cue or a loaded file would
              // mean the adaptor had acted on Launch.
              EXPECT_FALSE (d.isRecording());
              EXPECT_EQ (d.getCue (0), 0.0f);
              EXPECT_EQ (d.getClip().getFile(), juce::File());
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        SamplePlayer deck;
        row.setUp (deck);
        // Delivers what setUp left pending, so that it is neither counted nor mistaken for an
        // effect of the row's values.
        ASSERT_TRUE (gktest::settleNotices());

        ChangeCounter changes;
        deck.addChangeListener (&changes);

        for (float v : row.values)
            press (deck, row.index, v);

        row.check (deck, changes);
        // The counter is declared after the deck and so destroyed before it; it has to be taken
        // off the list while both still exist.
        deck.removeChangeListener (&changes);
    }
}

// The parameters the block reads by itself have no action, whichever value they get: the
// deck's state stays as it was.
TEST_F (DeckAdaptor, BlockParametersHaveNoAction)
{
    // One deck serves the whole list, so an unwanted effect of an earlier parameter would still
    // show in later checks.
    SamplePlayer deck;

    std::vector<int> untouched { P::launchParam, P::playParam, P::stackDecayParam, P::freqParam,
                                 P::sliceTriggerParam, P::sliceLengthParam, P::sliceOffsetParam,
                                 P::syncPositionParam };

    for (int k = 0; k < SamplePlayer::numCues; ++k)
        untouched.push_back (P::firstCueParam + k);

    // Relies on the enum's order: whatever lies between volumeParam and releaseParam is taken as
    // having no action, including a parameter added there later.
    for (int i = P::volumeParam; i <= P::releaseParam; ++i)
        untouched.push_back (i);

    for (int i : untouched)
    {
        SCOPED_TRACE (deck.params[i]->getName());
        // Both directions are tried, since some actions answer to a press and others to the return
        // to 0.
        press (deck, i, 1.0f);
        press (deck, i, 0.0f);

        EXPECT_FALSE (deck.isRecording());
        EXPECT_EQ (deck.getCue (0), 0.0f);
        // On a new deck cue 0 is set to 0 and cue 4 is unset, so the pair would reveal a cue being
        // cleared as well as one being set.
        EXPECT_EQ (deck.getCue (4), -1.0f);
        EXPECT_EQ (valueOf (deck, P::clearParam), 0.0f);
    }

    // The enum values serve as positions in params, so the two sizes have to agree.
    EXPECT_EQ (deck.params.size(), (int) P::numDeckParams);
}

// An adaptor lets go of every parameter when it goes (the deck's own stays); its delayed
// clear never starts.
TEST_F (DeckAdaptor, LetsGoOfEveryParameterAndItsTimerNeverRuns)
{
    SamplePlayer deck;

    {
        // Listens to the same deck as the deck's own adaptor and is destroyed at the end of this
        // scope, before any value changes.
        SamplePlayerMidiAdaptor second (deck);
        EXPECT_FALSE (second.isTimerRunning());
    }

    // Notices now reach only listeners that are still there (a stale one would be used after
    // its end), and the deck's own adaptor still acts.
    for (auto* p : deck.params)
        p->updateValue (1.0f, true);

    ASSERT_TRUE (gktest::settleNotices());

    // A new deck has cues set, so -1 everywhere shows that the clear actions still ran after the
    // second adaptor was gone.
    for (int k = 0; k < SamplePlayer::numCues; ++k)
        EXPECT_EQ (deck.getCue (k), -1.0f) << k;

    // Clear was set to 1 with the rest; being back at 0 shows that its action ran too.
    EXPECT_EQ (valueOf (deck, P::clearParam), 0.0f);
}
