/*
 * Drives MIDI learning from arming to matching: a learner is armed or given a mapping, blocks of
 * events go through processMidi, and the tests check which events became mappings, which were
 * reported as matches and what reached the settings tree. Small helpers build the blocks and
 * mappings and find the stored node. A learned mapping counts as soon as processMidi returns, but
 * its tree entry and notice arrive later through the message queue, so those checks pump messages
 * first. The closing tests leave the learner and check how MidiMessageParsed rebuilds messages
 * from tree entries and scales them to a level.
 */
#include "params/MidiLearners.h"

#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // Keeps the reported matches in arrival order so that a test can check value and time. The
    // vector has no lock: where an audio thread fills it, it may be read only after that thread is
    // joined.
    struct RecordingLearner : MidiLearner
    {
        void onMidiMatched (float value, double time) override { matches.push_back ({ value, time }); }

        struct Match
        {
            float value;
            double time;
        };

        std::vector<Match> matches;
    };

    // MidiBuffer sorts by sample position, so the listing order matters only between events that
    // share a position.
    juce::MidiBuffer block (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
    {
        juce::MidiBuffer b;

        for (const auto& e : events)
            b.addEvent (e.first, e.second);

        return b;
    }

    // Takes the buffer by value, so a temporary can be passed and later changes stay local. The
    // output is dropped; a test that needs it calls processMidi itself.
    void run (MidiLearner& l, juce::MidiBuffer in, const juce::String& device = {}, float value = -1.0f)
    {
        juce::MidiBuffer out;
        l.processMidi (in, out, device, value);
    }

    // A missing child gives an invalid tree, whose own lookups give invalid trees with no
    // children, so this can be polled before the node exists. The lookup uses the learner's
    // current identifier.
    juce::ValueTree midiMap (MidiLearner& l)
    {
        return l.settings.getChildWithName (l.getId()).getChildWithName ("midiMap");
    }

    // Leaves midiValueNormalized and deviceMode at their defaults, as the matching tests set
    // neither.
    MidiMessageParsed mapping (const juce::MidiMessage& m, const juce::String& device = {}, bool fine = false)
    {
        MidiMessageParsed p;
        p.message = m;
        p.deviceName = device;
        p.fine = fine;
        return p;
    }

    using MidiLearnerTest = gktest::ParamTestFixture;
} // namespace

//==============================================================================
TEST_F (MidiLearnerTest, IdentifierKeepsLettersDigitsAndUnderscore)
{
    MidiLearner l;
    EXPECT_EQ (l.getId().toString(), "none");
    EXPECT_EQ (l.getName(), "none");

    l.setId ("Filter Cutoff 2");
    EXPECT_EQ (l.getId().toString(), "FilterCutoff2");
    EXPECT_EQ (l.getName(), "Filter Cutoff 2");

    // Stripping leaves nothing here, so the previous identifier has to stand rather than become
    // empty.
    l.setId ("   ");
    EXPECT_EQ (l.getId().toString(), "FilterCutoff2");

    MidiLearner named;
    named.setName ("Dry/Wet Mix");
    EXPECT_EQ (named.getId().toString(), "DryWetMix");
    named.setName ("Other");
    EXPECT_EQ (named.getId().toString(), "DryWetMix"); // only a "none" identifier follows the name
}

TEST_F (MidiLearnerTest, LearnsTheFirstControllerAndWritesItsEntryFirst)
{
    gktest::NoticeRecorder notices;
    RecordingLearner l;
    l.setId ("Cutoff");
    l.mapNextMidi();
    EXPECT_TRUE (l.armed.load());

    // The program change comes first in the block but must be passed over: learning waits for the
    // controller at position 3, which is also the time recorded below.
    const auto cc = juce::MidiMessage::controllerEvent (2, 7, 100);
    run (l, block ({ { juce::MidiMessage::programChange (1, 5), 0 }, { cc, 3 } }));

    EXPECT_FALSE (l.armed.load());
    EXPECT_EQ (l.getNumMappings(), 1);
    // The event that is learned is used up by the learning and is not reported as a match as well.
    EXPECT_TRUE (l.matches.empty());
    EXPECT_EQ (l.lastMidiTime, 3.0);

    // The entry is written after processMidi has returned, so the test has to let messages run
    // until it appears.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return midiMap (l).getNumChildren() == 1; }));
    const auto entry = midiMap (l).getChild (0);
    EXPECT_EQ (entry.getType().toString(), "mapEntry");
    EXPECT_EQ (entry["type"].toString(), "Control");
    EXPECT_EQ ((int) entry["channel"], 2);
    EXPECT_EQ ((int) entry["number"], 7);
    EXPECT_EQ ((int) entry["controllerNumber"], 7);
    EXPECT_EQ ((int) entry["controllerValue"], 100);
    EXPECT_DOUBLE_EQ ((double) entry["midiValueNormalized"], 100.0); // controllers keep the raw value

    const juce::StringArray expectedKeys { "device", "type", "channel", "number", "midiValueNormalized",
                                           "deviceMode", "fine", "controllerNumber", "controllerValue" };
    // Checked before the loop so that each index is valid in both lists. The loop then fixes the
    // order of the properties as well as their names.
    ASSERT_EQ (entry.getNumProperties(), expectedKeys.size());

    for (int i = 0; i < expectedKeys.size(); ++i)
        EXPECT_EQ (entry.getPropertyName (i).toString(), expectedKeys[i]);

    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains ("Mapped " + cc.getDescription()); }));
    EXPECT_TRUE (notices.get().contains (" Waiting for Midi "));

    // A second learned mapping goes in front of the first.
    l.mapNextMidi();
    run (l, block ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), 0 } }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return midiMap (l).getNumChildren() == 2; }));
    // The two stores run in opposite directions: the tree has the newest mapping at index 0, while
    // getMappings has it last.
    EXPECT_EQ (midiMap (l).getChild (0)["type"].toString(), "NoteOn");
    EXPECT_EQ (l.getMappings().getLast().message.getNoteNumber(), 60);
}

TEST_F (MidiLearnerTest, LearnedMappingMatchesTheRestOfItsBlock)
{
    RecordingLearner l;
    l.mapNextMidi();

    // The event with value 100 teaches the mapping and is not reported. The one at position 10 is
    // already compared with it, giving 64 / 127, about 0.504.
    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 20, 100), 0 },
                     { juce::MidiMessage::controllerEvent (1, 20, 64), 10 } }));

    ASSERT_EQ (l.matches.size(), 1u);
    EXPECT_FLOAT_EQ (l.matches[0].value, 64.0f / 127.0f);
    EXPECT_EQ (l.matches[0].time, 10.0);

    // Still matched while the hand-over is pending, and afterwards from the list.
    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 20, 127), 0 } }));
    // The result of this wait is not tested here; the size check at the end of the test covers it,
    // and also shows that the hand-over added the mapping once.
    gktest::pumpUntil ([&] { return l.getMappings().size() == 1; });
    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 20, 0), 5 } }));

    ASSERT_EQ (l.matches.size(), 3u);
    EXPECT_FLOAT_EQ (l.matches[1].value, 1.0f);
    EXPECT_FLOAT_EQ (l.matches[2].value, 0.0f);
    EXPECT_EQ (l.getMappings().size(), 1);
}

TEST_F (MidiLearnerTest, NoteMappingMatchesItsNoteOnBothEventKindsOnItsChannelOnly)
{
    RecordingLearner l;
    auto learned = mapping (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    l.mapMidiCommand (learned);

    // A mapping made from a note-on also follows the note-off, which reports 0, so releasing the
    // key brings the value back down. Velocity 127 reports 1. The last two events differ in
    // channel and in note number, so neither is reported.
    run (l, block ({ { juce::MidiMessage::noteOff (1, 60), 0 },
                     { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 1 },
                     { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 127), 2 },
                     { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 127), 3 } }));

    ASSERT_EQ (l.matches.size(), 2u);
    EXPECT_EQ (l.matches[0].value, 0.0f);
    EXPECT_EQ (l.matches[1].value, 1.0f);

    RecordingLearner cc;
    auto ccMapping = mapping (juce::MidiMessage::controllerEvent (1, 7, 0));
    cc.mapMidiCommand (ccMapping);
    // The number fits but channel 3 is not the mapped channel 1, so controllers are held to their
    // channel just as notes are.
    run (cc, block ({ { juce::MidiMessage::controllerEvent (3, 7, 50), 0 } }));
    EXPECT_TRUE (cc.matches.empty());
}

TEST_F (MidiLearnerTest, DeviceNamesSelectMappingsAndAnEmptyNameMatchesAll)
{
    RecordingLearner l;
    auto fromA = mapping (juce::MidiMessage::controllerEvent (1, 7, 0), "Pad A");
    l.mapMidiCommand (fromA);

    const auto cc = juce::MidiMessage::controllerEvent (1, 7, 127);
    run (l, block ({ { cc, 0 } }), "Pad B");
    EXPECT_TRUE (l.matches.empty());

    run (l, block ({ { cc, 0 } }), "Pad A");
    // No device name is given for this block, so the mapping made for "Pad A" accepts it. With the
    // block from "Pad A" itself that makes the two matches expected below.
    run (l, block ({ { cc, 0 } }));
    EXPECT_EQ (l.matches.size(), 2u);
    EXPECT_TRUE (l.deviceNames.contains ("Pad A"));
}

TEST_F (MidiLearnerTest, FineMappingRefinesTheCoarseValue)
{
    RecordingLearner l;
    l.addMappingIfNew (mapping (juce::MidiMessage::controllerEvent (1, 1, 0)));
    // Controllers 1 and 33 are the coarse and fine halves of one value: the MIDI standard pairs
    // each controller from 0 to 31 with the one 32 above it.
    l.addMappingIfNew (mapping (juce::MidiMessage::controllerEvent (1, 33, 0), {}, true));

    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 1, 64), 0 },
                     { juce::MidiMessage::controllerEvent (1, 33, 127), 1 } }));

    ASSERT_EQ (l.matches.size(), 2u);
    const float coarse = 64.0f / 127.0f;
    EXPECT_FLOAT_EQ (l.matches[0].value, coarse);
    // The fine value moves the result within one coarse step: the coarse value is cut down to a
    // multiple of 1/127, then up to one step is added. Here 64/127 is already a multiple, so the
    // remainder is 0 and the full fine value 127 gives 65/127, about 0.512.
    EXPECT_FLOAT_EQ (l.matches[1].value, coarse - std::fmod (coarse, 1.0f / 127.0f) + 1.0f / 127.0f);
}

TEST_F (MidiLearnerTest, ClearMapDisarmsAndEmptiesTheMapNode)
{
    RecordingLearner l;
    l.setId ("Gain");
    auto m = mapping (juce::MidiMessage::controllerEvent (1, 7, 0), "Pad");
    l.mapMidiCommand (m);
    // Armed on top of an existing mapping, so that one clearMap call has to undo both.
    l.mapNextMidi();

    l.clearMap();

    // No messages are pumped after clearMap, so these results must hold by the time it returns.
    // The device name is expected to outlive the mapping that brought it in.
    EXPECT_FALSE (l.armed.load());
    EXPECT_EQ (l.getNumMappings(), 0);
    EXPECT_EQ (midiMap (l).getNumChildren(), 0);
    EXPECT_TRUE (l.deviceNames.contains ("Pad"));

    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 7, 10), 0 } }));
    EXPECT_TRUE (l.matches.empty());
}

TEST_F (MidiLearnerTest, OnlyPopupClicksOpenTheMenuAndArmedClicksRepeatTheNotice)
{
    // Records the menu instead of opening it, so the test needs no popup window and can check both
    // the contents and the component it was meant for.
    struct MenuRecorder : MidiLearner
    {
        void showLearnMenu (juce::PopupMenu menu, juce::Component* target) override
        {
            shownItems = menu.getNumItems();
            shownFor = target;
        }

        int shownItems = 0;
        juce::Component* shownFor = nullptr;
    };

    gktest::NoticeRecorder notices;
    MenuRecorder l;
    juce::Component target;
    target.setBounds (0, 0, 50, 20);
    // The current modifiers are static and shared by the whole process, so they are kept here and
    // put back at the end for the tests that follow.
    const auto saved = juce::ModifierKeys::currentModifiers;

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (l.displayMenuIfAppropriate (&target));
    EXPECT_EQ (l.shownFor, nullptr);

    for (auto flag : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::rightButtonModifier })
    {
        // Reset on each pass, so the pointer left by the ctrl click cannot satisfy the check for
        // the right button.
        l.shownFor = nullptr;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flag);
        EXPECT_TRUE (l.displayMenuIfAppropriate (&target));
        EXPECT_EQ (l.shownFor, &target);
        // With no mappings there are just the two commands; the header and the mapping rows appear
        // once there is something to list.
        EXPECT_EQ (l.shownItems, 2);
    }

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // The same plain left click that was refused above is now reported as handled, because the
    // learner is waiting for an event.
    l.armed = true;
    EXPECT_TRUE (l.displayMenuIfAppropriate (&target));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains (" Waiting for Midi "); }));

    juce::ModifierKeys::currentModifiers = saved;
    ASSERT_TRUE (gktest::settleNotices());
}

TEST_F (MidiLearnerTest, MenuListsMappingsNewestFirstAndItsCallbackArmsOrClears)
{
    MidiLearner l;
    auto first = mapping (juce::MidiMessage::controllerEvent (1, 7, 0));
    auto second = mapping (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    l.mapMidiCommand (first);
    l.mapMidiCommand (second);

    std::vector<std::pair<int, juce::String>> items;

    // Held in a local because the iterator refers to the menu while it walks through it.
    const auto menu = l.buildMenu();

    // Headers get a prefix, so the comparisons below can tell a section title from a selectable
    // item with the same text.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().isSectionHeader ? "header:" + it.getItem().text
                                                                              : it.getItem().text);

    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (items[0], std::make_pair (221, juce::String ("Add Midi Trigger")));
    EXPECT_EQ (items[1], std::make_pair (222, juce::String ("Clear Shortcuts")));
    EXPECT_EQ (items[2].second, "header:Mapped:");
    // A mapping's item ID is 3 plus its index in the list, so the newer one, at index 1, has 4.
    // The rows run from the end of the list to its start.
    EXPECT_EQ (items[3], std::make_pair (4, second.message.getDescription()));
    EXPECT_EQ (items[4], std::make_pair (3, first.message.getDescription()));

    // An ID that is neither command must leave the learner as it was; 221 then arms it, and 222
    // both disarms it and removes the mappings.
    MidiLearner::myMenuCallback (5, &l);
    EXPECT_FALSE (l.armed.load());
    MidiLearner::myMenuCallback (221, &l);
    EXPECT_TRUE (l.armed.load());
    MidiLearner::myMenuCallback (222, &l);
    EXPECT_FALSE (l.armed.load());
    EXPECT_EQ (l.getNumMappings(), 0);
}

TEST_F (MidiLearnerTest, QueuedOutputIsDrainedForPositionsBelowOneThousand)
{
    MidiLearner l;
    auto m = mapping (juce::MidiMessage::controllerEvent (1, 7, 0));
    l.mapMidiCommand (m);

    l.pendingOut.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0);
    l.pendingOut.addEvent (juce::MidiMessage::noteOn (1, 2, (juce::uint8) 1), 999);
    // Position 1000 is just past the limit: this event is not sent, yet it does not stay queued
    // for the next block either, as the empty queue below shows.
    l.pendingOut.addEvent (juce::MidiMessage::noteOn (1, 3, (juce::uint8) 1), 1000);

    // Controller 9 has no mapping, and the count of two shows that it is not copied to the output.
    juce::MidiBuffer in = block ({ { juce::MidiMessage::controllerEvent (1, 9, 0), 0 } });
    juce::MidiBuffer out;
    l.processMidi (in, out, {}, -1.0f);

    EXPECT_EQ (out.getNumEvents(), 2);
    EXPECT_EQ (out.getLastEventTime(), 999);
    EXPECT_TRUE (l.pendingOut.isEmpty());
}

TEST_F (MidiLearnerTest, MappingListChangesWhileTheAudioThreadMatches)
{
    RecordingLearner l;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::MidiBuffer in = block ({ { juce::MidiMessage::controllerEvent (1, 7, 64), 0 },
                                       { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 1 } });
        juce::MidiBuffer out;

        while (! stop.load())
        {
            l.processMidi (in, out, {}, 0.5f);
            ++blocks;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        // The same few messages come round again and again, so the list is changed constantly
        // while it stays short.
        l.addMappingIfNew (mapping (juce::MidiMessage::controllerEvent (1, 7, 0)));
        l.addMappingIfNew (mapping (juce::MidiMessage::noteOn (1, 60 + (i % 5), (juce::uint8) 1)));
        if (i % 3 == 0)
            l.clearMap();
    }

    // the last round leaves mappings in place: the audio thread matches them for a while
    const int blocksBefore = blocks.load();

    // The last clear is at i = 297. Rounds 298 and 299 then add controller 7 and notes 63 and 64,
    // so the controller event of each further block has a mapping to match. Waiting for 100 blocks
    // makes sure that some ran in this state.
    while (blocks.load() < blocksBefore + 100)
        std::this_thread::yield();

    stop = true;
    audio.join();

    // Six is the largest number of distinct mappings the loop can make: one controller and the
    // notes 60 to 64.
    EXPECT_LE (l.getNumMappings(), 6);
    EXPECT_FALSE (l.matches.empty());
}

TEST_F (MidiLearnerTest, GlowDrawsTheImageAndAFaintWashOfItsColour)
{
    juce::Image source (juce::Image::ARGB, 16, 16, true);
    // The temporary Graphics ends with the statement, so the drawing is finished before the image
    // is used as a source.
    juce::Graphics (source).fillAll (juce::Colours::white);

    juce::Image target (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (target);

    MidiLearner l;
    l.glow.colour = juce::Colours::red.withAlpha (0.5f);
    l.glow.applyEffect (source, g, 1.0f, 1.0f);

    const auto centre = target.getPixelAt (8, 8);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_GT (centre.getRed(), centre.getBlue()); // the 0.2 wash of red over white
    // A 0.2 wash of red over white leaves blue near 0.8 x 255 = 204. Using the colour's own alpha
    // of 0.5 would leave about 127 and fail.
    EXPECT_GT (centre.getBlue(), 150);
}

//==============================================================================
TEST (MidiMessageParsed, MapEntriesRebuildTheirMessages)
{
    // Leaves out device, deviceMode, fine and controllerNumber, so fromMapEntry also has to work
    // when these are missing.
    auto entry = [] (const char* type, int channel, int number, double norm, int ccValue = 0)
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("type", type, nullptr);
        e.setProperty ("channel", channel, nullptr);
        e.setProperty ("number", number, nullptr);
        e.setProperty ("midiValueNormalized", norm, nullptr);
        e.setProperty ("controllerValue", ccValue, nullptr);
        return MidiMessageParsed::fromMapEntry (e);
    };

    // Channel 0 is raised to 1, and 20 below is lowered to 16. Note numbers wrap instead: 188
    // keeps its low seven bits and becomes 60, not 127.
    const auto noteLow = entry ("NoteOn", 0, 60, 0.5);
    EXPECT_TRUE (noteLow.message.isNoteOn());
    EXPECT_EQ (noteLow.message.getChannel(), 1);
    EXPECT_EQ (noteLow.message.getVelocity(), 64); // 63.5 rounds up

    EXPECT_EQ (entry ("NoteOn", 20, 60, 1.0).message.getChannel(), 16);
    EXPECT_EQ (entry ("NoteOn", 1, 60 + 128, 1.0).message.getNoteNumber(), 60);

    // A controller takes its value from controllerValue, here 99, and not from the normalised
    // value, which is 0.
    const auto cc = entry ("Control", 3, 7, 0.0, 99);
    EXPECT_TRUE (cc.message.isControllerOfType (7));
    EXPECT_EQ (cc.message.getControllerValue(), 99);
    EXPECT_EQ (cc.message.getChannel(), 3);

    EXPECT_TRUE (entry ("Program", 2, 5, 0.0).message.isProgramChange());
    EXPECT_TRUE (entry ("PitchWheel", 1, 0, 1.0).message.isPitchWheel());

    // An unknown type must not turn into a usable message: the number 60 and full value would
    // otherwise fit either of the two messages compared here.
    const auto sysex = entry ("Sysex", 1, 60, 1.0);
    EXPECT_FALSE (sysex.isEqualTo (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)));
    EXPECT_FALSE (sysex.isEqualTo (juce::MidiMessage::controllerEvent (1, 60, 127)));

    // Written and read back.
    MidiMessageParsed learned;
    learned.message = juce::MidiMessage::controllerEvent (5, 11, 42);
    learned.deviceName = "Keys";
    learned.midiValueNormalized = 42.0f;
    learned.deviceMode = 3;
    learned.fine = true;
    const auto back = MidiMessageParsed::fromMapEntry (learned.toMapEntry());
    EXPECT_EQ (back.deviceName, "Keys");
    EXPECT_EQ (back.deviceMode, 3);
    EXPECT_TRUE (back.fine);
    EXPECT_TRUE (back.isEqualTo (learned.message));
    EXPECT_EQ (back.message.getControllerValue(), 42);
}

TEST (MidiMessageParsed, MeterLevelsStayWithinOne)
{
    // The pitch wheel has 14 bits, so the divisor is the top value 16383. That lets the highest
    // position reach exactly 1 and puts the centre, 8192, slightly above one half.
    EXPECT_FLOAT_EQ (MidiMessageParsed::getMeterLevel (juce::MidiMessage::pitchWheel (1, 16383)), 1.0f);
    EXPECT_FLOAT_EQ (MidiMessageParsed::getMeterLevel (juce::MidiMessage::pitchWheel (1, 8192)), 8192.0f / 16383.0f);
    EXPECT_FLOAT_EQ (MidiMessageParsed::getMeterLevel (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 127)), 1.0f);
    EXPECT_FLOAT_EQ (MidiMessageParsed::getMeterLevel (juce::MidiMessage::aftertouchChange (1, 1, 127)), 1.0f);
    EXPECT_FLOAT_EQ (MidiMessageParsed::getMeterLevel (juce::MidiMessage::controllerEvent (1, 1, 0)), 0.0f);
    // -1 means that the message has no level, which keeps it apart from a controller resting at 0.
    // A note-off belongs here too, so callers must test for it before drawing.
    EXPECT_EQ (MidiMessageParsed::getMeterLevel (juce::MidiMessage::programChange (1, 3)), -1.0f);
    EXPECT_EQ (MidiMessageParsed::getMeterLevel (juce::MidiMessage::noteOff (1, 3)), -1.0f);
}
