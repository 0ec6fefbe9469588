/*
 * Pins down how a sample player deck behaves: its parameter table, start-up state, effects chain,
 * loading and audio block. Helpers build a table of expected rows, which one test compares entry
 * by entry with a live deck. The other tests drive a deck directly or through a host wrapper that
 * prepares it, saves its state and runs blocks. Where work goes on in the background, a test holds
 * a lock to keep it unfinished, checks the deck, frees the lock and only then waits. The audio
 * test resets its counters after a first pass, so that warming up is not counted.
 */
#include "sampler/SamplePlayer.h"
#include "DeckTestHost.h"

#include "core/GainProcessor.h"
#include "core/PluginFactory.h"
#include "fxhost/EffectsReferencer.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "params/ParameterAutomator.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "support/MidiLearning.h"
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    using Deck = gktest::ParamTestFixture;

    /** Where a linked deck parameter takes its value from. */
    enum class Source { own, volume, pan, mute, solo, attack, decay, sustain, release,
                        // From tempo on, the parameters are reached through pointers in the
                        // stretcher, so sourceParam dereferences them; those before are plain
                        // members of the audio node or the envelope.
                        tempo, pitch, speed, freq, syncedLength, syncLock };

    // Finds the live parameter whose value object a linked deck parameter has to share. The result
    // refers into the given deck and must not outlive it.
    MidiParam& sourceParam (SamplePlayer& deck, Source s)
    {
        auto& st = deck.getStretcher();

        // There is no default label, so a compiler that warns about unhandled enumerators can
        // point here when Source grows.
        switch (s)
        {
            case Source::volume:       return deck.audioNode.volume;
            case Source::pan:          return deck.audioNode.pan;
            case Source::mute:         return deck.audioNode.mute;
            case Source::solo:         return deck.audioNode.solo;
            case Source::attack:       return st.envelope.attack;
            case Source::decay:        return st.envelope.decay;
            case Source::sustain:      return st.envelope.sustain;
            case Source::release:      return st.envelope.release;
            case Source::tempo:        return *st.tempoParam;
            case Source::pitch:        return *st.pitchSemis;
            case Source::speed:        return *st.speed;
            case Source::freq:         return *st.freq;
            case Source::syncedLength: return *st.syncedLengthMeasures;
            case Source::syncLock:     return *st.syncLock;
            // A parameter with a value of its own has nothing to look up. The table test handles
            // such rows before it would call this function.
            case Source::own:          break;
        }

        return *deck.getControlParameter (0); // not reached
    }

    // NaN compares unequal to everything, so a linked row whose range was compared by mistake
    // would fail instead of passing unnoticed.
    constexpr float linked = NAN;   // the range is the source's
    // These are compared as integers with getTriggerMode(), so they have to match the numbers it
    // returns.
    constexpr int plain = 0, toggle = 1, momentary = 2;

    // One expected parameter. The row carries its index itself, so the lookup does not depend on
    // the row's place in the vector.
    struct Row
    {
        int index;
        // Null for the cue and clear-cue rows, whose identifier idOf works out from the index.
        const char* id;
        // Null for the cue rows only, where shownOf gives the number of the cue.
        const char* shown;
        Source source;
        // Real units, not normalised ones. They are read only when source is own.
        float lo, hi;
        int midiMode;
        bool timed, meta;
        juce::uint32 colour;        // 0: not checked
    };

    // Each cue moves the hue on by a twelfth of the circle. Lime has hue 1/3, so k = 0 gives 0.333
    // and k = 7 gives 0.917: the hues stay below 1 and none repeats.
    juce::uint32 cueColour (int k)
    {
        return juce::Colour::fromHSV (juce::Colours::lime.getHue() + (float) k / 12.0f, 0.2f, 0.2f, 1.0f).getARGB();
    }

    // Builds the rows in index order: 0 to 5 by hand, 6 to 13 and 14 to 21 in loops, 22 to 41 by
    // hand. Whoever adds or moves a parameter has to renumber the rows after it and check the
    // index arithmetic in idOf and shownOf.
    std::vector<Row> deckTable()
    {
        const auto green = juce::Colours::green.getARGB(), red = juce::Colours::red.getARGB();
        const auto gold = juce::Colours::gold.getARGB();

        // The columns follow the field order of Row: index, id, shown, source, lo, hi, midiMode,
        // timed, meta, colour. The two flags stand side by side and are easily swapped.
        std::vector<Row> rows {
            { 0, "Launch", "Launch", Source::own, 0, 1, plain, true, true, green },
            { 1, "Record", "Record", Source::own, 0, 1, toggle, false, false, red },
            { 2, "Play", "Play", Source::own, 0, 1, momentary, true, true, green },
            { 3, "Stop", "Stop", Source::own, 0, 1, momentary, false, true, juce::Colours::blue.getARGB() },
            { 4, "Stack", "Stack", Source::own, 0, 1, toggle, false, false, red },
            { 5, "Clear", "Clear", Source::own, 0, 1, momentary, false, false, 0 },
        };

        // Both names are left null, so index 6 becomes "Cue1", shown as "1".
        for (int k = 0; k < 8; ++k)
            rows.push_back ({ 6 + k, nullptr, nullptr, Source::own, 0, 1, momentary, true, true, cueColour (k) });

        // All eight are shown as "X", so only the identifier tells them apart. Each has the colour
        // of the cue eight places before it: 14 matches 6.
        for (int k = 0; k < 8; ++k)
            rows.push_back ({ 14 + k, nullptr, "X", Source::own, 0, 1, momentary, false, false, cueColour (k) });

        // Linked rows give no range, as the identity of the value object already covers it. The
        // own rows here give theirs in real units, such as 0.0625 to 16 for the slice length.
        const std::vector<Row> rest {
            { 22, "Volume", "Volume", Source::volume, linked, linked, plain, false, false, 0 },
            { 23, "Pan", "Pan", Source::pan, linked, linked, plain, false, false, 0 },
            { 24, "Mute", "Mute", Source::mute, linked, linked, plain, false, false, 0 },
            { 25, "Solo", "Solo", Source::solo, linked, linked, plain, false, false, 0 },
            { 26, "StackDecay", "Stack Decay", Source::own, 0, 100, plain, false, false, 0 },
            { 27, "Attack", "Attack", Source::attack, linked, linked, plain, false, false, 0 },
            { 28, "Decay", "Decay", Source::decay, linked, linked, plain, false, false, 0 },
            { 29, "Sustain", "Sustain", Source::sustain, linked, linked, plain, false, false, 0 },
            { 30, "Release", "Release", Source::release, linked, linked, plain, false, false, 0 },
            { 31, "Tempo", "Tempo", Source::tempo, linked, linked, plain, false, false, 0 },
            { 32, "PitchSemis", "Pitch", Source::pitch, linked, linked, plain, false, false, 0 },
            { 33, "Speed", "Speed", Source::speed, linked, linked, plain, false, false, 0 },
            { 34, "Freq", "Freq", Source::freq, linked, linked, plain, false, false, 0 },
            { 35, "syncedLength_Measures", "syncedLength_Measures", Source::syncedLength, linked, linked, plain, false, false, 0 },
            { 36, "SliceTrigger", "Slice Trigger", Source::own, 0, 1, plain, false, false, gold },
            { 37, "SliceLength", "Slice Length", Source::own, 0.0625f, 16, plain, false, false, 0 },
            { 38, "SliceOffset", "Slice Offset", Source::own, 0, 1, plain, false, false, 0 },
            { 39, "Resync", "Resync", Source::own, 0, 1, toggle, false, false, gold },
            { 40, "SyncPosition", "Sync Position", Source::own, 0, 1, toggle, false, false, juce::Colours::white.getARGB() },
            { 41, "SyncLock", "Sync Lock", Source::syncLock, linked, linked, toggle, false, false, gold },
        };

        rows.insert (rows.end(), rest.begin(), rest.end());
        return rows;
    }

    // The remainder restarts the count for the second group of eight: index 13 gives 7 + 1,
    // "Cue8"; index 14 gives 0 + 1, "ClearCue1"; index 21 gives "ClearCue8". Rows outside 6 to 21
    // need an id of their own, or they would get a wrong name here.
    juce::String idOf (const Row& row)
    {
        if (row.id != nullptr)
            return row.id;

        return (row.index < 14 ? "Cue" : "ClearCue") + juce::String ((row.index - 6) % 8 + 1);
    }

    // Index 6 gives "1" and index 13 gives "8". The clear-cue rows never reach the arithmetic,
    // because their shown text is set.
    juce::String shownOf (const Row& row)
    {
        return row.shown != nullptr ? juce::String (row.shown) : juce::String (row.index - 5);
    }

    // Reads the shared value object, which holds real units such as 40 for a stack decay of 40 %.
    // The parameter's own getValue() is the normalised 0 to 1 value.
    float realValue (MidiParam& p)    { return p.param->getValue(); }
} // namespace

//==============================================================================
// Every one of the 42 parameters, at its fixed index: identifier, shown (host) name, range or link,
// MIDI mode, timed points, meta flag, colour and save scope.
TEST_F (Deck, ParameterTableHasItsFortyTwoEntriesAtFixedIndices)
{
    SamplePlayer deck;
    const auto table = deckTable();

    // The sizes are asserted rather than expected: with a wrong count, the lookups by index below
    // would compare the wrong entries.
    ASSERT_EQ (deck.getNumParams(), 42);
    ASSERT_EQ (deck.getParameters().size(), 42);
    ASSERT_EQ ((int) table.size(), 42);
    EXPECT_TRUE (deck.getDuplicateParamIds().isEmpty()) << deck.getDuplicateParamIds().joinIntoString (", ");

    for (const auto& row : table)
    {
        // Adds the row's index to every failure message from this round of the loop.
        SCOPED_TRACE ("index " + std::to_string (row.index));
        auto* p = deck.getControlParameter (row.index);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getId().toString(), idOf (row));
        // The argument is the longest name wanted; 100 is well above the length of the names in
        // the table, so none is cut short.
        EXPECT_EQ (p->getName (100), shownOf (row));
        EXPECT_EQ (deck.getParameters()[row.index], p) << "host index = array index";
        EXPECT_EQ (p->saveScope, 0);
        EXPECT_EQ (p->getTriggerMode(), row.midiMode);
        EXPECT_EQ (p->param->recordsRealTime(), row.timed);
        EXPECT_EQ (p->isMetaParameter(), row.meta);

        if (row.colour != 0)
        {
            EXPECT_EQ (p->param->colour.getARGB(), row.colour);
        }

        // An own parameter is checked by its range. A linked one is checked by identity instead.
        if (row.source == Source::own)
        {
            EXPECT_FLOAT_EQ (p->getNormalisableRange().start, row.lo);
            EXPECT_FLOAT_EQ (p->getNormalisableRange().end, row.hi);
        }
        else
        {
            // Comparing the pointers is stronger than comparing values: two separate objects could
            // hold equal values now and drift apart later.
            EXPECT_EQ (p->param.get(), sourceParam (deck, row.source).param.get()) << "shares its source's value";
        }
    }

    // The entries with settings of their own.
    auto& stackDecay = *deck.getControlParameter (SamplePlayer::stackDecayParam);
    EXPECT_EQ (stackDecay.param->units, "%");
    // This skew puts 20 at the middle of the travel. It is about 0.431, and 0.5 raised to 1 /
    // 0.431 is 0.2, which is 20 on a range of 0 to 100. The next check confirms it through the
    // conversion itself.
    EXPECT_FLOAT_EQ (stackDecay.getNormalisableRange().skew, std::log (0.5f) / std::log (0.2f));
    EXPECT_NEAR (stackDecay.getNormalisableRange().convertFrom0to1 (0.5f), 20.0f, 1.0e-3f);
    EXPECT_EQ (realValue (stackDecay), 0.0f);

    auto& sliceLength = *deck.getControlParameter (SamplePlayer::sliceLengthParam);
    EXPECT_EQ (sliceLength.param->units, "meas");
    EXPECT_EQ (sliceLength.param->QIndex, (int) BeatQuantizations::Straight);
    EXPECT_EQ (sliceLength.param->quantType, ParameterValueObject::beat);
    EXPECT_FLOAT_EQ (sliceLength.param->beatProps.fullRange.skew, 0.2f);
    EXPECT_EQ (sliceLength.displayStyle, "1/");
    EXPECT_FLOAT_EQ (realValue (sliceLength), 0.25f);

    // getDefaultValue() is normalised, so 1 means the top of the range, which is "on" for this
    // toggle.
    EXPECT_FLOAT_EQ (deck.getControlParameter (SamplePlayer::syncPositionParam)->getDefaultValue(), 1.0f);
    auto& syncLock = *deck.getControlParameter (SamplePlayer::syncLockParam);
    EXPECT_FLOAT_EQ (syncLock.getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (realValue (syncLock), 1.0f);

    // The envelope's defaults and values, normalised.
    const std::pair<int, float> envelope[] { { 27, 0.0f }, { 28, 0.0f }, { 29, 1.0f }, { 30, 0.02f } };

    // Indices 27 to 30 are attack, decay, sustain and release. The 0.02 for release is a position
    // within its range, not a time. Default and current value are checked separately, since either
    // could be set without the other.
    for (auto [i, n] : envelope)
    {
        auto& p = *deck.getControlParameter (i);
        EXPECT_NEAR (p.getDefaultValue(), n, 1.0e-4f) << i;
        EXPECT_NEAR (p.getValue(), n, 1.0e-4f) << i;
    }

    EXPECT_EQ (realValue (*deck.getControlParameter (SamplePlayer::muteParam)), 0.0f);
    EXPECT_EQ (realValue (*deck.getControlParameter (SamplePlayer::soloParam)), 0.0f);

    // This parameter has no row in the table and is not one of the 42, so it is checked on its
    // own.
    EXPECT_EQ (deck.enabledParam.getName (100), "enabled");
    EXPECT_EQ (deck.enabledParam.getId().toString(), "intPlugEnabled");
    EXPECT_EQ (realValue (deck.enabledParam), 1.0f);
}

//==============================================================================
TEST_F (Deck, AFreshDeckIsAStoppedSamplePlayerWithFourCuesAndNothingRunning)
{
    SamplePlayer deck;

    EXPECT_EQ (deck.getName(), "Sample Player");
    EXPECT_TRUE (deck.hasEditor());
    EXPECT_TRUE (deck.browsesAudio);
    EXPECT_FALSE (deck.audioNode.showsSoloButton);
    EXPECT_EQ (deck.getPlayMode(), SamplePlayer::sampleMode);
    EXPECT_EQ (deck.getTransportState(), SamplePlayer::Empty);

    // The first four cues sit at quarters and the rest hold -1, which stands for a cue that is not
    // set. These values are exact in binary, so the comparison needs no tolerance.
    const float cues[] { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f };

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (deck.getCue (k), cues[k]) << k;

    EXPECT_EQ (deck.getLoopPoint (0).getName(), "In");
    EXPECT_EQ (deck.getLoopPoint (1).getName(), "Out");
    EXPECT_EQ (deck.getLoopPoint (0).getParameterIndex(), -1) << "not a host parameter";

    EXPECT_FALSE (deck.isLoading());
    EXPECT_FALSE (deck.getClip().isLoading());
    EXPECT_FALSE (deck.getLoadSaveWorker().isRunning());
    // The addresses are compared: the stretcher has to read the clip's own buffer, not a copy with
    // equal contents.
    EXPECT_EQ (deck.getStretcher().getInputBuffer(), &deck.getClip().getBuffer());
    EXPECT_EQ (deck.findEffectsHost(), &deck.getDeckEffectsHost());
}

// The counter runs across processor instances and is never reset: decks made one after the other,
// with other processors and destroyed decks in between, take consecutive numbers and name their
// chains after them.
TEST_F (Deck, TheCounterNamesDecksAcrossProcessorInstances)
{
    std::vector<std::unique_ptr<SamplePlayer>> decks;
    // Decks made by earlier tests in the same process have already moved the counter on, so the
    // numbers are checked relative to this one.
    int first = -1;

    for (int i = 0; i < 7; ++i)
    {
        GainProcessor other;    // another processor in the same process
        decks.push_back (std::make_unique<SamplePlayer>());

        if (i == 0)
            first = decks.front()->getIndex();

        // By now four decks exist, numbered first to first + 3. Removing the oldest leaves first +
        // 1 at the front, and the next deck has to become first + 4, not reuse the freed number.
        if (i == 3)
            decks.erase (decks.begin()); // a deck gone does not give its number back
    }

    SamplePlayer last;
    // Seven decks took first to first + 6, so the eighth gets first + 7 although one of them is
    // gone.
    EXPECT_EQ (last.getIndex(), first + 7);

    for (int i = 0; i < (int) decks.size(); ++i)
    {
        // The front deck is first + 1 since the oldest was erased, hence the extra 1.
        const int n = first + 1 + i;
        auto& chain = decks[(size_t) i]->getDeckEffectsHost();
        EXPECT_EQ (decks[(size_t) i]->getIndex(), n);
        // The internal name uses the number as it is, the displayed one counts from one: deck 4 is
        // "Sampler4" inside and "Sampler 5" on screen.
        EXPECT_EQ (chain.name.toString(), "Sampler" + juce::String (n));
        EXPECT_EQ (chain.displayName, "Sampler " + juce::String (n + 1));
    }
}

//==============================================================================
// The chain holds one linked copy of every deck parameter, in order and under the same identifier;
// a change through either side is seen by the other.
TEST_F (Deck, ItsChainCarriesALinkedCopyOfEveryParameter)
{
    SamplePlayer deck;
    auto& chain = deck.getDeckEffectsHost();

    // Asserted first, because the loop uses the deck's count to index the chain's list.
    ASSERT_EQ (chain.getNumParams(), deck.getNumParams());

    for (int i = 0; i < deck.getNumParams(); ++i)
    {
        auto* mine = deck.getControlParameter (i);
        auto* copy = chain.params[i];
        EXPECT_EQ (copy->getId(), mine->getId()) << i;
        EXPECT_EQ (copy->param.get(), mine->param.get()) << i;
        EXPECT_EQ (copy->getParameterIndex(), -1) << "the copies are not host parameters";
    }

    // Written through the chain's copy and read through the deck's; the slice offset below goes
    // the other way.
    auto& decay = *chain.params[SamplePlayer::stackDecayParam];
    decay.setParamValue (40.0f);
    EXPECT_FLOAT_EQ (realValue (*deck.getControlParameter (SamplePlayer::stackDecayParam)), 40.0f);

    deck.getControlParameter (SamplePlayer::sliceOffsetParam)->updateValue (0.5f);
    EXPECT_FLOAT_EQ (realValue (*chain.params[SamplePlayer::sliceOffsetParam]), 0.5f);
}

//==============================================================================
// setPlayHead keeps a new non-null play head and hands the given one to every loaded slot; empty
// slots are skipped.
TEST_F (Deck, SetPlayHeadReachesEveryLoadedSlotAndNullIsNotStored)
{
    SamplePlayer deck;
    auto& chain = deck.getDeckEffectsHost();
    // This slot is left without a plug-in, so it is the empty one that setPlayHead has to pass
    // over.
    ASSERT_NE (chain.getSlot (2), nullptr);

    for (int slot : { 0, 1 })
    {
        // loadEffect is not told which slot to use. Each round therefore waits until its effect
        // has landed before the next is asked for, so that the first is in slot 0 and the second
        // in slot 1.
        ASSERT_TRUE (deck.loadEffect (std::make_unique<juce::PluginDescription> (PluginFactory::createDescription ({ "Gain", gainType }))));
        gktest::pumpUntil ([&] { return chain.getExistingSlot (slot)->getEffect().hasPlugin(); });
    }

    auto* first = chain.getExistingSlot (0)->getEffect().getPlugin();
    auto* second = chain.getExistingSlot (1)->getEffect().getPlugin();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (chain.getExistingSlot (2)->getEffect().getPlugin(), nullptr);

    gktest::TestPlayHead head;
    deck.setPlayHead (&head);
    EXPECT_EQ (deck.getPlayHead(), &head);
    EXPECT_EQ (first->getPlayHead(), &head);
    EXPECT_EQ (second->getPlayHead(), &head);

    // The null reaches the slots too; built-in effects, like the deck, keep the head they had.
    deck.setPlayHead (nullptr);
    EXPECT_EQ (deck.getPlayHead(), &head);
    EXPECT_EQ (first->getPlayHead(), &head);
    EXPECT_EQ (second->getPlayHead(), &head);

    // A second play head shows that the null did not stop later ones from being taken over.
    gktest::TestPlayHead other;
    deck.setPlayHead (&other);
    EXPECT_EQ (first->getPlayHead(), &other);
    EXPECT_EQ (second->getPlayHead(), &other);
}

// isLoading follows a state restore on the load/save worker and a clip load, and is false again
// once both are done.
TEST_F (Deck, IsLoadingDuringARestoreAndWhileTheClipLoads)
{
    gktest::ProcessorTestHost host (std::make_unique<SamplePlayer>());
    auto& deck = host.as<SamplePlayer>();
    // Work begun by building the deck has to end first, or the check after it could meet that work
    // instead of an idle deck.
    ASSERT_TRUE (host.waitUntilIdle());
    EXPECT_FALSE (deck.isLoading());

    const auto state = host.saveState();
    EXPECT_FALSE (deck.isLoading()) << "a save is not a load";

    {
        // Held, the worker lock keeps the restore's job waiting, so it is seen running.
        const juce::ScopedLock held (deck.getWorkerLock());
        deck.setStateInformation (state.getData(), (int) state.getSize());
        deck.loadRequest.dispatchPendingMessages(); // the request that starts the job, delivered now
        EXPECT_TRUE (deck.isLoading());
    }

    // The wait comes after the scope has freed the worker lock; inside it the job could never
    // finish and the wait would be in vain.
    ASSERT_TRUE (host.waitUntilIdle());
    EXPECT_FALSE (deck.isLoading());

    ASSERT_TRUE (root.getUserRoot().createDirectory());
    const auto file = root.getUserRoot().getChildFile ("clip.wav");
    {
        // One second of stereo silence is enough, as only the loading state is looked at.
        juce::AudioBuffer<float> audio (2, 44100);
        audio.clear();
        ASSERT_TRUE (gktest::writeWavFile (file, audio, 44100.0));
    }


    {
        // Taken before the load is asked for, so the loader cannot finish between that call and
        // the check.
        const juce::ScopedLock held (deck.getClip().getLock()); // the loader waits for the clip
        deck.getClip().loadFileToClip (file);
        EXPECT_TRUE (deck.isLoading());
    }

    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! deck.isLoading(); }));
}

//==============================================================================
// A clip asked for before the host prepares at another rate (the usual order of a session
// restore) arrives at the prepared rate, and a second load on its way when the rate changes is
// the one that stays: the previous clip never comes back.
TEST_F (Deck, APrepareAtANewRateReissuesTheLoadOnItsWay)
{
    ASSERT_TRUE (root.getUserRoot().createDirectory());
    const auto first = root.getUserRoot().getChildFile ("first.wav"), second = root.getUserRoot().getChildFile ("second.wav");

    // The lengths differ, 0.1 s and 0.2 s, so the sample count alone shows later which file ended
    // up in the clip.
    for (const auto& [file, length] : { std::pair<juce::File, int> { first, 4410 }, { second, 8820 } })
    {
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        audio.setSample (0, 0, 0.5f);
        ASSERT_TRUE (gktest::writeWavFile (file, audio, 44100.0));
    }

    // The first round starts with an empty clip, the second with one already loaded that could
    // wrongly come back.
    for (const bool earlierClip : { false, true })
    {
        SCOPED_TRACE (earlierClip ? "a second load on its way" : "the first load on its way");
        gktest::ProcessorTestHost host (std::make_unique<SamplePlayer>());
        auto& deck = host.as<SamplePlayer>();
        ASSERT_TRUE (host.waitUntilIdle());
        // This is the rate of the files, so the later prepare at 48 kHz is a real change of rate.
        host.prepare (44100.0, 512);

        if (earlierClip)
        {
            deck.loadAudio (first);
            // The length is part of the condition so that the wait cannot end while the clip is
            // still empty.
            ASSERT_TRUE (gktest::pumpUntil ([&] { return ! deck.isLoading() && deck.getClipLength() > 0; }));
        }

        {
            // Held (as a rewrite holds it, after its copies), the clip keeps the loader from
            // finishing: the load is still on its way.
            const AudioClip::ScopedRewrite held (deck.getClip());
            // The order matters: the load is asked for first and the rate changes while the clip
            // is still held, so prepare meets a load that has not landed.
            deck.loadAudio (second);
            host.prepare (48000.0, 512);
        }

        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! deck.getClip().isLoading(); }));
        // Waits once more after the loader is done, so the checks see the state that stays and not
        // one that is passing.
        ASSERT_TRUE (gktest::settleNotices());
        EXPECT_EQ (deck.getClip().getFile(), second);
        // The count tells the outcomes apart: 8820 would be the second file without conversion,
        // 4800 the first file at the new rate.
        EXPECT_EQ (deck.getClip().getNumSamples(), 9600) << "8820 samples at 44.1 kHz are 9600 at 48 kHz";
    }
}

//==============================================================================
// The deck is no factory type, so it has its own guard run: its block, with MIDI learn of a
// controller, an automated parameter and notes passing through the base, neither allocates, frees,
// locks nor sleeps once warmed up. Sanitizer builds have no guard: there the blocks of one set-up
// still run on their own thread against the message thread, for the thread sanitizer.
TEST_F (Deck, ProcessBlockNeitherAllocatesNorWaits)
{
    constexpr int controller = 21;
    const bool counting = gktest::RealtimeGuard::isActive();
    auto setups = gktest::getTestSetups();

    if (! counting)
        setups.resize (1);

    for (const auto& setup : setups)
    {
        SCOPED_TRACE (setup.describe().toStdString());

        gktest::ProcessorTestHost host (std::make_unique<SamplePlayer>());
        auto& deck = host.as<SamplePlayer>();
        ASSERT_TRUE (host.waitUntilIdle());

        // Learning the controller and creating the automator happen here, ahead of the measured
        // pass, so their set-up work is not counted.
        gktest::learnController (*deck.getControlParameter (SamplePlayer::volumeParam), controller);
        deck.getControlParameter (SamplePlayer::stackDecayParam)->getOrCreateAutomator().setAutomating (true);

        // A set-up whose block size is zero or less names no fixed size and is prepared for blocks
        // of up to 1024 samples.
        const int maxBlock = setup.blockSize > 0 ? setup.blockSize : 1024;
        host.prepare (setup.sampleRate, maxBlock);
        host.playHead.setPosition (gktest::TestPlayHead::makePosition (123.0, 4, 4, 0.0, true));

        const int n = (int) setup.sampleRate / 2;
        juce::AudioBuffer<float> audio (2, n);
        juce::MidiBuffer midi;
        // The fixed seed gives the same noise in every run, so a failure can be repeated.
        juce::Random random (3);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                audio.setSample (c, i, random.nextFloat() - 0.5f);

        // The step of 101 samples is no multiple or divisor of the usual power-of-two block sizes,
        // so events fall at changing places within such blocks.
        for (int pos = 0, k = 0; pos < n; pos += 101, ++k)
        {
            // The controller value climbs by 5 and wraps within the MIDI range: k = 25 gives 125,
            // k = 26 gives 2.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, (k * 5) % 128), pos);
            // Even rounds start note 60 and odd ones end it, so it sounds for 101 samples and then
            // pauses for as long.
            midi.addEvent (k % 2 == 0 ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90)
                                      : juce::MidiMessage::noteOff (1, 60), pos);
        }

        gktest::runBlocksOnAudioThread ([&]
        {
            host.processInBlocks (audio, gktest::makeBlockSizes (setup, n, 3), midi);

            // Drops what the first pass counted, so first-time allocations do not fail the test.
            gktest::RealtimeGuard::reset();
            host.processInBlocks (audio, gktest::makeBlockSizes (setup, n, 5), midi);
        });

        // Without the guard there are no counts to judge; running the blocks was the whole test.
        if (! counting)
            continue;

        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();

        // EXPECT_TRUE does not end the test, so this stops at the first failing set-up instead of
        // reporting the same offenders for each one.
        if (! counts.isClean())
            break;
    }
}

// Decks built with a chain holding an effect and destroyed again, in both orders; the sanitizer
// run with leak detection and JUCE's leak detector see nothing left behind.
TEST_F (Deck, DecksAreBuiltAndDestroyedWithoutLeaks)
{
    for (int round = 0; round < 3; ++round)
    {
        auto a = std::make_unique<SamplePlayer>();
        auto b = std::make_unique<SamplePlayer>();
        // Unlike the play head test, nothing waits for the effect to arrive, so the deck can be
        // destroyed while the load is still on its way.
        ASSERT_TRUE (b->loadEffect (std::make_unique<juce::PluginDescription> (PluginFactory::createDescription ({ "Gain", gainType }))));
        b->getDeckEffectsHost().getSlot (3);
        // Only one of the two is prepared, so both a prepared and an unprepared deck get
        // destroyed.
        a->prepareToPlay (48000.0, 256);

        // Rounds 0 and 2 destroy a first, round 1 destroys b first. The last reset does nothing
        // when a is already gone.
        if (round % 2 == 0)
            a.reset();

        b.reset();
        a.reset();
    }
}
