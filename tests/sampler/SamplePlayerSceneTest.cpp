/*
 * Exercises how a sample deck's state is written to a value tree and read back: effect chain,
 * clip, cues, loop points, entrance settings and play mode. A shared fixture saves one reference
 * scene; table-driven tests alter a copy of its "samplePlayer" node, restore it into a new deck
 * and check the result. Plugin and clip loads finish asynchronously, so the message queue has to
 * be pumped before a loaded result is read. Further tests cover a restore running on the worker
 * thread, where unsaved recordings are written, and which web requests a save or restore leads to.
 */
#include "sampler/SamplePlayer.h"

#include "core/PluginFactory.h"
#include "core/globals.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "support/FakeWebService.h"
#include "support/MessagePump.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace
{
    using P = SamplePlayer::ParamIndex;

    // Several helpers are static so that lambdas without captures in the row tables can call them.
    // Those that create files need the fixture object, because they build on its folders.
    class DeckScene : public gktest::ParamTestFixture
    {
    protected:
        /** Loads a built-in gain into slot i of the deck's chain and waits until it is there. */
        static void loadGain (SamplePlayer& deck, int i)
        {
            // A failed ASSERT in this helper returns from the helper only; the calling test
            // carries on without the gain.
            auto gain = PluginFactory::createDescription ({ "Gain", gainType });
            auto* slot = deck.getDeckEffectsHost().getSlot (i);
            ASSERT_NE (slot, nullptr);
            slot->loadPlugin (gain, true);
            // The load completes through the message queue, so without pumping here a following
            // save could find the slot still empty.
            ASSERT_TRUE (gktest::pumpUntil ([slot] { return slot->getEffect().hasPlugin(); }));
        }

        // A slot that does not exist counts the same as one without an effect. The rows expecting
        // false therefore pass whether a restore removes the slot or merely empties it.
        static bool hostsEffect (SamplePlayer& deck, int i)
        {
            auto* slot = deck.getDeckEffectsHost().getExistingSlot (i);
            return slot != nullptr && slot->getEffect().hasPlugin();
        }

        /** Lets queued slot loads and removals and the clip loader finish. */
        static void settle (SamplePlayer& deck)
        {
            // Three steps, because one kind of work can lead to the other: queued notices may
            // start a clip load, and a finished load may queue notices of its own. A timeout is
            // recorded as a failure, but the test continues.
            EXPECT_TRUE (gktest::settleNotices());
            EXPECT_TRUE (gktest::pumpUntil ([&deck] { return ! deck.getClip().isLoading(); }));
            EXPECT_TRUE (gktest::settleNotices());
        }

        /** A scene saved by a deck with a gain in slot 0, a clip, and cues, loop points and
            entrance settings that differ from a fresh deck's. */
        juce::ValueTree savedScene()
        {
            SamplePlayer deck;
            loadGain (deck, 0);
            deck.loadAudio (clipFile);
            // Waits for the gain and the clip before the values are set, so nothing is still
            // loading when the scene is taken.
            settle (deck);

            // These fractions (1/8, 5/8, 1/4, 3/4) are exact in binary, so they survive the trip
            // between float and double and the tests can compare them with EXPECT_EQ. A fresh deck
            // has cue 1 at 0.25 and cue 5 at -1, so a value that was not restored shows up.
            deck.setCue (1, 0.125f);
            deck.setCue (5, 0.625f);
            deck.getLoopPoint (0).setParamValue (0.25f);
            deck.getLoopPoint (1).setParamValue (0.75f);
            deck.entranceType = 0;
            deck.soloEntranceType = true;
            deck.tempoEntranceType = 0;
            deck.setPlayMode (SamplePlayer::drumMode);

            // The outer node is only a container: saveScene adds a "samplePlayer" child to it,
            // which playerNode finds again.
            juce::ValueTree scene ("state");
            deck.saveScene (scene);
            return scene;
        }

        /** A fresh deck (set up by before) that has restored base changed by change (applied to
            its "samplePlayer" node), with its loads finished. */
        static std::unique_ptr<SamplePlayer> restoreChanged (const juce::ValueTree& base,
                                                              const std::function<void (juce::ValueTree&)>& change,
                                                              const std::function<void (SamplePlayer&)>& before = {})
        {
            // A ValueTree is a handle to shared data, so assigning base would let one row's change
            // leak into the rows after it. The deep copy keeps base intact, while node still
            // refers into scene, so changing node changes what is loaded.
            auto scene = base.createCopy();
            auto node = scene.getChildWithName ("samplePlayer");
            change (node);

            auto deck = std::make_unique<SamplePlayer>();

            // An empty function means the deck goes into the restore with its default values.
            // Otherwise the deck gets a state of its own first, which shows what a restore
            // overwrites and what it leaves alone.
            if (before)
                before (*deck);

            deck->loadScene (scene);
            settle (*deck);
            return deck;
        }

        // Writes a real wave file, so the clip loader has something to decode. The name may
        // include a subfolder, as in "loops/loop.wav".
        juce::File userClip (const juce::String& name)
        {
            const auto f = appDir().getChildFile ("Library").getChildFile (name);
            gktest::writeTestWav (f);
            return f;
        }

        /** Every ".wav" below folder. */
        static juce::Array<juce::File> wavFilesIn (const juce::File& folder)
        {
            return folder.findChildFiles (juce::File::findFiles, true, "*.wav");
        }

        // Written while the fixture is constructed, after its base class and before the test body.
        // GoogleTest builds a new fixture for each test, so every test starts with this file in
        // place.
        juce::File clipFile = userClip ("loops/loop.wav");
    };

    // Returns a handle into scene, not a copy, and an invalid tree if there is no such child.
    juce::ValueTree playerNode (const juce::ValueTree& scene)     { return scene.getChildWithName ("samplePlayer"); }

    // Accepts bytes written as two lower-case hex digits with single spaces between them. With n
    // bytes the length is 3n - 1, so the remainder by 3 is 2: "0a ff" has 5 characters and passes,
    // while "0a " has 3 and fails on its trailing space. Empty text and upper-case digits are
    // rejected.
    bool isSpacedLowerHex (const juce::String& s)
    {
        if (s.isEmpty() || s.length() % 3 != 2)
            return false;

        for (int i = 0; i < s.length(); ++i)
        {
            const auto c = s[i];
            const bool hexDigit = juce::CharacterFunctions::isDigit (c) || (c >= 'a' && c <= 'f');

            // Counting from 0, positions 2, 5, 8 and so on must hold a space; the others must hold
            // a hex digit.
            if (i % 3 == 2 ? c != ' ' : ! hexDigit)
                return false;
        }

        return true;
    }
} // namespace

//==============================================================================
TEST_F (DeckScene, RoundTripsTheChainTheClipAndThePoints)
{
    const auto scene = savedScene();
    const auto node = playerNode (scene);
    ASSERT_TRUE (node.isValid());

    // The chain as written.
    const auto chainNode = node.getChildWithName ("effectsChain");
    EXPECT_EQ ((int) chainNode.getProperty ("numOfEffects"), 1);
    const auto slotNode = chainNode.getChildWithName ("effect0");
    auto gain = PluginFactory::createDescription ({ "Gain", gainType });
    EXPECT_EQ (slotNode.getProperty ("pluginName").toString(), gain.createIdentifierString());
    EXPECT_TRUE (isSpacedLowerHex (slotNode.getProperty ("state").toString())) << slotNode.getProperty ("state").toString();

    for (auto* name : { "enabled", "Mix", "Live" })
        EXPECT_TRUE (slotNode.getChildWithName (name).isValid()) << name;

    const auto linkages = slotNode.getChildWithName ("linkages");
    ASSERT_TRUE (linkages.isValid());
    // The linkages node is written even when it has nothing in it, so its presence is checked
    // apart from its content.
    EXPECT_EQ (linkages.getNumProperties() + linkages.getNumChildren(), 0);

    // The rest of the node.
    EXPECT_EQ ((int) node.getProperty ("playMode"), (int) SamplePlayer::drumMode);
    // The clip's path is stored in three places: "path", "fileToLoad" and the "AudioClip" child.
    // The tests of single items depend on this, since they damage one and watch which other is
    // used.
    EXPECT_EQ (node.getProperty ("path").toString(), clipFile.getFullPathName());
    EXPECT_EQ (node.getProperty ("fileToLoad").toString(), clipFile.getFullPathName());
    EXPECT_EQ (node.getChildWithName ("AudioClip").getProperty ("path").toString(), clipFile.getFullPathName());

    for (auto* name : { "Attack", "Decay", "Sustain", "Release" })
        EXPECT_TRUE (node.getChildWithName (name).isValid()) << name;

    // Into a fresh deck, and out again unchanged.
    SamplePlayer restored;
    // Loads a copy so that nothing the restore does to the tree can alter node, which is compared
    // with the second save below.
    restored.loadScene (scene.createCopy());
    settle (restored);

    EXPECT_TRUE (hostsEffect (restored, 0));
    EXPECT_EQ (restored.getDeckEffectsHost().getExistingSlot (0)->getEffect().getIdentifier(), gain.createIdentifierString());
    EXPECT_EQ (restored.getClip().getFile(), clipFile);
    EXPECT_EQ (restored.getCue (1), 0.125f);
    EXPECT_EQ (restored.getCue (5), 0.625f);
    // Cue 2 was left alone by savedScene, so this is the default position passing through the save
    // and the restore.
    EXPECT_EQ (restored.getCue (2), 0.5f);
    EXPECT_EQ (restored.getLoopPoint (0).param->getValue(), 0.25f);
    EXPECT_EQ (restored.getLoopPoint (1).param->getValue(), 0.75f);
    EXPECT_EQ (restored.entranceType, 0);
    EXPECT_TRUE (restored.soloEntranceType);
    EXPECT_EQ (restored.tempoEntranceType, 0);
    EXPECT_EQ (restored.getPlayMode(), (int) SamplePlayer::drumMode);

    juce::ValueTree again ("state");
    restored.saveScene (again);
    // (The envelope's ranges are widened by a restore, and the effect's own state notes that it
    // was restored: the node's properties and the chain's effect are what must come back.)
    const auto out = playerNode (again);
    // Comparing the count as well catches a property that only the second save has; the loop below
    // looks up the first save's names and would miss it.
    EXPECT_EQ (out.getNumProperties(), node.getNumProperties());

    for (int i = 0; i < node.getNumProperties(); ++i)
        EXPECT_EQ (out.getProperty (node.getPropertyName (i)), node.getProperty (node.getPropertyName (i))) << node.getPropertyName (i).toString();

    EXPECT_EQ (out.getChildWithName ("effectsChain").getChildWithName ("effect0").getProperty ("pluginName"), slotNode.getProperty ("pluginName"));
}

// Only slot 1 gets an effect here, which leaves slot 0 as an empty slot in front of it. The count
// written is 2, not 1: it covers the slots up to the last one in use, not the number of effects
// hosted.
TEST_F (DeckScene, AnEmptySlotSavesOnlyItsLinkages)
{
    SamplePlayer deck;
    loadGain (deck, 1);

    juce::ValueTree scene ("state");
    deck.saveScene (scene);
    const auto chainNode = playerNode (scene).getChildWithName ("effectsChain");

    EXPECT_EQ ((int) chainNode.getProperty ("numOfEffects"), 2);
    // The empty slot still gets its node, so the effect after it keeps its index and comes back in
    // slot 1.
    const auto empty = chainNode.getChildWithName ("effect0");
    EXPECT_EQ (empty.getNumProperties(), 0);
    ASSERT_EQ (empty.getNumChildren(), 1);
    EXPECT_EQ (empty.getChild (0).getType().toString(), "linkages");
    EXPECT_TRUE (chainNode.getChildWithName ("effect1").hasProperty ("pluginName"));
}

//==============================================================================
// How a stored scene is read: one change to a saved scene per row, into a deck that starts
// from a state of its own.
TEST_F (DeckScene, ReadsEachItemByItsRules)
{
    const auto base = savedScene();
    const auto homeClip = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("clips/home.wav");
    gktest::writeTestWav (homeClip);
    const auto other = userClip ("other.wav");
    // This folder stands apart from the fixture's own Library folder, to show that a clip need not
    // lie there to be restored.
    const auto library = TempUserRoot::createUniqueFolder ("gk-second-disk-");
    const auto libraryClip = library.getChildFile ("kicks/kick.wav"), oggClip = library.getChildFile ("loop.ogg");
    gktest::writeTestWav (libraryClip);
    gktest::writeTestOgg (oggClip);
    // A handle into base. Rows that reuse it must copy its content rather than move it, or later
    // rows would start from a changed scene.
    const auto gainNode = playerNode (base).getChildWithName ("effectsChain").getChildWithName ("effect0");

    // For each row, change edits the scene, before prepares the new deck, the scene is loaded and
    // settled, and then check runs. The text in what labels a failure.
    struct Row
    {
        const char* what;
        std::function<void (juce::ValueTree&)> change;  // the "samplePlayer" node
        std::function<void (SamplePlayer&)> before;
        std::function<void (SamplePlayer&)> check;
    };

    // Fills slots 0 to 2 beforehand, so that the rows with a zero or missing count show slots 1
    // and 2 being cleared rather than just never filled.
    const auto gainsInFirstThree = [] (SamplePlayer& d) { for (int i : { 0, 1, 2 }) loadGain (d, i); };
    const auto nothing = [] (SamplePlayer&) {};
    // Leaves "path" as the only place that names a clip. Without removing the other two, a path
    // that was not understood could be hidden by a fallback.
    const auto withPath = [] (const juce::String& path)
    {
        // The path is captured by value because the returned lambda is called after withPath has
        // returned.
        return [path] (juce::ValueTree& n)
        {
            n.setProperty ("path", path, nullptr);
            n.removeProperty ("fileToLoad", nullptr);
            n.removeChild (n.getChildWithName ("AudioClip"), nullptr);
        };
    };

    // Missing items do not share one rule. A missing cue keeps the deck's own value, a missing
    // loop point is set to 0 even if the deck had 0.8, and a missing effect count acts like 0,
    // which still reads slot 0.
    const std::vector<Row> rows {
        { "numOfEffects 0 keeps slot 0 only", [] (juce::ValueTree& n) { n.getChildWithName ("effectsChain").setProperty ("numOfEffects", 0, nullptr); },
          gainsInFirstThree,
          [] (SamplePlayer& d) { EXPECT_TRUE (hostsEffect (d, 0)); EXPECT_FALSE (hostsEffect (d, 1)); EXPECT_FALSE (hostsEffect (d, 2)); } },

        { "a missing numOfEffects keeps slot 0 only", [] (juce::ValueTree& n) { n.getChildWithName ("effectsChain").removeProperty ("numOfEffects", nullptr); },
          gainsInFirstThree,
          [] (SamplePlayer& d) { EXPECT_TRUE (hostsEffect (d, 0)); EXPECT_FALSE (hostsEffect (d, 1)); EXPECT_FALSE (hostsEffect (d, 2)); } },

        { "numOfEffects 20 reads twelve slots", [&] (juce::ValueTree& n)
          {
              auto chain = n.getChildWithName ("effectsChain");
              chain.setProperty ("numOfEffects", 20, nullptr);
              // Slots are numbered from 0, so with a limit of twelve "effect11" is the last one
              // read and "effect12" lies just past it. Asking for 20 therefore ends with 12 slots,
              // and slot 5, which has no node in the scene, stays without an effect.
              for (auto* name : { "effect11", "effect12" })
              {
                  // A tree's type is fixed when it is made and a node can have only one parent, so
                  // the gain is copied into a new node with the wanted name.
                  juce::ValueTree slot (name);
                  slot.copyPropertiesAndChildrenFrom (gainNode, nullptr);
                  chain.appendChild (slot, nullptr);
              }
          },
          nothing,
          [] (SamplePlayer& d)
          {
              EXPECT_EQ (d.getDeckEffectsHost().getNumSlots(), 12);
              EXPECT_TRUE (hostsEffect (d, 0));
              EXPECT_TRUE (hostsEffect (d, 11));
              EXPECT_FALSE (hostsEffect (d, 5));
          } },

        { "playPoint2 alone changes cue 3 only", [] (juce::ValueTree& n)
          {
              // Takes out the saved cues first, including the 0.125 of cue 1, so that the single
              // one put back is the only cue in the scene.
              for (int k = 0; k < SamplePlayer::numCues; ++k)
                  n.removeProperty ("playPoint" + juce::String (k), nullptr);
              n.setProperty ("playPoint2", 0.375, nullptr);
          },
          [] (SamplePlayer& d) { d.setCue (6, 0.875f); },
          [] (SamplePlayer& d)
          {
              // Index 2 comes from the scene (0.375 instead of the default 0.5) and index 6 from
              // the deck's own preparation (0.875). The rest are a fresh deck's values, where -1
              // marks a cue that is not set.
              const float expected[] { 0.0f, 0.25f, 0.375f, 0.75f, -1.0f, -1.0f, 0.875f, -1.0f };

              for (int k = 0; k < SamplePlayer::numCues; ++k)
                  EXPECT_EQ (d.getCue (k), expected[k]) << k;
          } },

        { "a missing loopPoint1 sets Out to 0", [] (juce::ValueTree& n) { n.removeProperty ("loopPoint1", nullptr); },
          [] (SamplePlayer& d) { d.getLoopPoint (1).setParamValue (0.8f); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getLoopPoint (1).param->getValue(), 0.0f); EXPECT_EQ (d.getLoopPoint (0).param->getValue(), 0.25f); } },

        { "Drum restores as Drum with looping off", [] (juce::ValueTree&) {},
          [] (SamplePlayer& d) { d.getStretcher().looping->setParamValue (1.0f); },
          [] (SamplePlayer& d)
          {
              // The saved scene is already in Drum mode, so this row needs no change. Looping was
              // switched on in the deck beforehand, which makes the 0 below a result of the
              // restore and not a default.
              EXPECT_EQ (d.getPlayMode(), (int) SamplePlayer::drumMode);
              EXPECT_EQ (d.getStretcher().looping->param->getValue(), 0.0f);
          } },

        { "Record is forced to 0", [] (juce::ValueTree&) {},
          [] (SamplePlayer& d) { d.params[P::recordParam]->updateValue (1.0f, false); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.params[P::recordParam]->param->getValue(), 0.0f); } },

        { "a missing path file falls back to the AudioClip child", [&] (juce::ValueTree& n)
          {
              // "fileToLoad" still names the original clip here. Ending up with the other file
              // shows that a "path" whose file is gone leads to the "AudioClip" child and not to
              // "fileToLoad".
              n.setProperty ("path", appDir().getChildFile ("gone.wav").getFullPathName(), nullptr);
              n.getChildWithName ("AudioClip").setProperty ("path", other.getFullPathName(), nullptr);
          },
          nothing,
          [&] (SamplePlayer& d) { EXPECT_EQ (d.getClip().getFile(), other); } },

        { "fileToLoad counts only without path", [&] (juce::ValueTree& n)
          {
              // The "AudioClip" child still names the original clip, so this also shows
              // "fileToLoad" winning over the child once "path" is absent.
              n.removeProperty ("path", nullptr);
              n.setProperty ("fileToLoad", other.getFullPathName(), nullptr);
          },
          nothing,
          [&] (SamplePlayer& d) { EXPECT_EQ (d.getClip().getFile(), other); } },

        { "backslashes are normalised", withPath (other.getFullPathName().replace ("/", "\\")),
          nothing,
          [&] (SamplePlayer& d) { EXPECT_EQ (d.getClip().getFile(), other); } },

        { "a C:/ prefix is normalised", withPath ("C:" + other.getFullPathName()),
          nothing,
          [&] (SamplePlayer& d) { EXPECT_EQ (d.getClip().getFile(), other); } },

        { "a ~ path is the home folder", withPath ("~/clips/home.wav"),
          nothing,
          [&] (SamplePlayer& d) { EXPECT_EQ (d.getClip().getFile(), homeClip); } },

        { "a relative path names no file", withPath ("Library/other.wav"),
          nothing,
          [] (SamplePlayer& d) { EXPECT_EQ (d.getClip().getFile(), juce::File()); } },

        // A sample library outside the user's folders loads, and the next save keeps it.
        { "an audio file anywhere loads", withPath (libraryClip.getFullPathName()),
          nothing,
          [&] (SamplePlayer& d)
          {
              EXPECT_EQ (d.getClip().getFile(), libraryClip);
              // Saves from the restored deck, because the library path must be written out again
              // as it was and not replaced by a location in the media folder.
              juce::ValueTree again ("state");
              d.saveScene (again);
              EXPECT_EQ (playerNode (again).getProperty ("path").toString(), libraryClip.getFullPathName());
          } },

        { "an Ogg Vorbis file loads", withPath (oggClip.getFullPathName()),
          nothing,
          [&] (SamplePlayer& d)
          {
              EXPECT_EQ (d.getClip().getFile(), oggClip);
              // Checks that samples were decoded; the file name alone would not prove that.
              EXPECT_GT (d.getClip().getBuffer().getNumSamples(), 0);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The deck is a temporary that lives until the end of this statement, so check must not
        // keep a reference to it.
        row.check (*restoreChanged (base, row.change, row.before));
    }

    // The test made this folder itself, so it also removes it.
    library.deleteRecursively();
}

//==============================================================================
// Damaged values fall back one by one; everything else restores as saved, and no path from the
// scene reaches a file that is not audio or writes outside the media folder.
TEST_F (DeckScene, ADamagedSceneChangesOnlyWhatIsDamaged)
{
    const auto base = savedScene();
    const auto notAudio = appDir().getChildFile ("Library/notes.txt");
    // The file must exist, so that refusing it can only be due to what it is and not to its
    // absence.
    ASSERT_TRUE (notAudio.replaceWithText ("hello"));

    // There is no preparation step here, so "keeps its value" in a row means a fresh deck's value
    // and not the saved one: cue 1 goes to 0.25, not to 0.125.
    struct Row
    {
        const char* what;
        std::function<void (juce::ValueTree&)> damage;
        std::function<void (SamplePlayer&)> check;   // the damaged item
    };

    const auto clipIsEmpty = [] (SamplePlayer& d) { EXPECT_EQ (d.getClip().getFile(), juce::File()); };
    // Damages both "path" and the "AudioClip" child, since the child would otherwise supply the
    // clip. "fileToLoad" still names a good file, and the clip must stay empty all the same.
    // Taking a var lets a row pass a number as the path.
    const auto pathOf = [] (const juce::var& v)
    {
        return [v] (juce::ValueTree& n)
        {
            n.setProperty ("path", v, nullptr);
            n.getChildWithName ("AudioClip").setProperty ("path", v, nullptr);
        };
    };

    // Three kinds of damage appear. A value of the wrong type falls back to a default, a number
    // out of range is clamped (7.5 to 1, 3.0 to 1, 99 to 1), and a negative cue becomes -1,
    // meaning unset. Text that holds a number, such as "0.125", is not damage and is read as that
    // number.
    const std::vector<Row> rows {
        { "a cue that is text keeps its value", [] (juce::ValueTree& n) { n.setProperty ("playPoint1", "banana", nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getCue (1), 0.25f); } },
        { "a cue past the clip is clamped", [] (juce::ValueTree& n) { n.setProperty ("playPoint1", 7.5, nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getCue (1), 1.0f); } },
        { "a negative cue is unset", [] (juce::ValueTree& n) { n.setProperty ("playPoint1", -0.5, nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getCue (1), -1.0f); } },
        { "a cue written as text still reads", [] (juce::ValueTree& n) { n.setProperty ("playPoint1", "0.125", nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getCue (1), 0.125f); } },
        { "a loop point that is an array keeps its value", [] (juce::ValueTree& n) { n.setProperty ("loopPoint0", juce::Array<juce::var> { 1, 2 }, nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getLoopPoint (0).param->getValue(), 0.0f); } },
        { "a loop point past the end is clamped", [] (juce::ValueTree& n) { n.setProperty ("loopPoint0", 3.0, nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getLoopPoint (0).param->getValue(), 1.0f); } },
        { "an unknown play mode reads as Sample", [] (juce::ValueTree& n) { n.setProperty ("playMode", 17, nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getPlayMode(), (int) SamplePlayer::sampleMode); } },
        { "a play mode of text reads as Sample", [] (juce::ValueTree& n) { n.setProperty ("playMode", "loop", nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.getPlayMode(), (int) SamplePlayer::sampleMode); } },
        { "an entrance type out of range is clamped", [] (juce::ValueTree& n) { n.setProperty ("entranceType", 99, nullptr); },
          [] (SamplePlayer& d) { EXPECT_EQ (d.entranceType, 1); } },
        { "a damaged effect count keeps the saved slots", [] (juce::ValueTree& n) { n.getChildWithName ("effectsChain").setProperty ("numOfEffects", "many", nullptr); },
          [] (SamplePlayer& d) { EXPECT_TRUE (hostsEffect (d, 0)); } },
        { "an effect name that is a number names no effect", [] (juce::ValueTree& n)
          { n.getChildWithName ("effectsChain").getChildWithName ("effect0").setProperty ("pluginName", 40, nullptr); },
          [] (SamplePlayer& d) { EXPECT_FALSE (hostsEffect (d, 0)); } },
        { "a climbing path is refused", pathOf ("../../x.wav"), clipIsEmpty },
        { "a file that is not audio is refused", pathOf (notAudio.getFullPathName()), clipIsEmpty },
        { "a text file named as audio is refused", [&] (juce::ValueTree& n)
          {
              // The name ends in ".wav" but the content is plain text, so a check of the extension
              // alone would let it through.
              const auto fake = appDir().getChildFile ("Library/fake.wav");
              ASSERT_TRUE (fake.replaceWithText ("not a wave"));
              pathOf (fake.getFullPathName()) (n);
          },
          clipIsEmpty },
        { "a path that is a number is refused", pathOf (42), clipIsEmpty },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto restored = restoreChanged (base, row.damage);
        auto& deck = *restored;
        row.check (deck);

        // What was not damaged restores as saved.
        const auto damaged = juce::String (row.what);

        // The words in a row's description decide which checks are skipped, so they are more than
        // a label. A new row has to mention "cue", "effect", "path" or "file", or "mode" if it
        // damages that item. Only cue 1 is skipped for a cue row; cue 5 is checked for every row.
        if (! damaged.contains ("cue"))
        {
            EXPECT_EQ (deck.getCue (1), 0.125f);
        }

        EXPECT_EQ (deck.getCue (5), 0.625f);
        EXPECT_EQ (deck.getLoopPoint (1).param->getValue(), 0.75f);
        EXPECT_TRUE (deck.soloEntranceType);
        EXPECT_EQ (deck.tempoEntranceType, 0);

        if (! damaged.contains ("effect"))
        {
            EXPECT_TRUE (hostsEffect (deck, 0));
        }

        // Two words are needed because some clip rows speak only of a file, such as "a file that
        // is not audio is refused".
        if (! damaged.contains ("path") && ! damaged.contains ("file"))
        {
            EXPECT_EQ (deck.getClip().getFile(), clipFile);
        }

        if (! damaged.contains ("mode"))
        {
            EXPECT_EQ (deck.getPlayMode(), (int) SamplePlayer::drumMode);
        }
    }
}

// A restore on the load/save worker never waits for the message thread while it holds the
// processor: a host saving on the message thread meanwhile (which waits for the worker) would
// otherwise stall. What belongs to the message thread (the play mode's set-up, the envelope's
// ranges) follows there once the job is done.
TEST_F (DeckScene, ARestoreOnTheWorkerNeverWaitsForTheMessageThread)
{
    juce::MemoryBlock state;

    {
        // The source host lives only in this block; the saved bytes are all that pass to the
        // second host.
        gktest::ProcessorTestHost source (std::make_unique<SamplePlayer>());
        ASSERT_TRUE (source.waitUntilIdle());
        auto& deck = source.as<SamplePlayer>();
        deck.setPlayMode (SamplePlayer::loopMode);
        deck.setLooping (true);
        state = source.saveState();
    }

    gktest::ProcessorTestHost host (std::make_unique<SamplePlayer>());
    ASSERT_TRUE (host.waitUntilIdle());
    auto& deck = host.as<SamplePlayer>();
    // If a new deck were already in Loop mode, the wait below would succeed at once and prove
    // nothing about the restore.
    ASSERT_NE (deck.getPlayMode(), (int) SamplePlayer::loopMode);

    {
        // The job (started from the message thread) waits for the held lock, so it applies the
        // values once the message thread is busy below.
        const juce::ScopedLock held (deck.getWorkerLock());
        // Taken before the restore is requested, so that an increase can only come from a copy
        // made after this point.
        const int copies = deck.getStateCopiesTaken();
        deck.setStateInformation (state.getData(), (int) state.getSize());
        deck.loadRequest.dispatchPendingMessages(); // the request that starts the job, delivered now
        // Holds because the job cannot finish while this thread owns the worker lock.
        ASSERT_TRUE (deck.isLoading());
        // The job first copies the state under the message-manager lock, served here.
        ASSERT_TRUE (gktest::pumpUntil ([&] { return deck.getStateCopiesTaken() > copies; }));
    }

    // The message thread, like a host's save, waits for the worker without serving messages.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    bool done = false;

    // Nothing in this loop dispatches messages. A job that needed the message thread now could not
    // go on, and the deadline of 20 seconds turns that into a failed test instead of a hang.
    while (! done && juce::Time::getMillisecondCounter() < deadline)
    {
        // Both conditions matter: the mode shows that the values have been applied, and the free
        // lock shows that the job has let go. tryEnter does not block, so a stuck job still leads
        // to the deadline.
        if (deck.getPlayMode() == SamplePlayer::loopMode && deck.getWorkerLock().tryEnter())
        {
            // The lock was taken only to see whether it was free, so it is given back at once.
            deck.getWorkerLock().exit();
            done = true;
        }

        std::this_thread::yield();
    }

    ASSERT_TRUE (done) << "the restore waited for the message thread";

    // Messages are served again from here, which lets the part of the restore that belongs to this
    // thread run before the final checks.
    ASSERT_TRUE (host.waitUntilIdle());
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (deck.getPlayMode(), (int) SamplePlayer::loopMode);
    EXPECT_NE (deck.getStretcher().looping->param->getValue(), 0.0f);
    EXPECT_GE (deck.getStretcher().envelope.release.getCurrentRange().start, 1.0f);
}

// A recording is written below the media folder whatever the metadata says, and a file the
// deck did not write is never replaced.
TEST_F (DeckScene, ARecordingIsSavedInsideTheMediaFolderOnly)
{
    struct Row
    {
        const char* pack;
        const char* title;
        const char* expected;   // relative to media / "-1"; null: any plain name
    };

    // The later rows try to leave the folder through parent steps with either slash, a home prefix
    // and absolute paths. They give no expected name, so only the location and the form of the
    // names are checked.
    const Row rows[] {
        { nullptr, nullptr, "User/untitled.wav" },
        { "Drums", "Take 1", "Drums/Take 1.wav" },
        { "../../../escape", "../../x", nullptr },
        { "..\\..\\p", "a/b\\c", nullptr },
        { "~", "~/.hidden", nullptr },
        { "..", "..", nullptr },
        { "/etc", "/etc/passwd", nullptr },
    };

    // This is exactly where a recording with no pack and no title would go: "User" and "untitled"
    // are the defaults, and "-1" is the folder used when no user id is set. The first row must
    // therefore pick another name beside it.
    const auto keep = mediaDirectory().getChildFile ("-1/User/untitled.wav");
    ASSERT_TRUE (keep.getParentDirectory().createDirectory());
    ASSERT_TRUE (keep.replaceWithText ("not the deck's"));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.title != nullptr ? row.title : "(none)"));
        SamplePlayer deck;

        if (row.pack != nullptr)
            deck.getMetaTree().setProperty ("pack", row.pack, nullptr);

        if (row.title != nullptr)
            deck.getMetaTree().setProperty ("title", row.title, nullptr);

        {
            // Puts audio straight into the clip's buffer under its lock, without loading a file.
            // The deck then holds sound that no file on disk contains, which is what makes
            // saveScene write one.
            const juce::ScopedLock sl (deck.getClip().getLock());
            deck.getClip().getBuffer().setSize (2, 1000);
            // Resizing an AudioBuffer does not promise silent content, so it is cleared.
            deck.getClip().getBuffer().clear();
        }

        juce::ValueTree scene ("state");
        deck.saveScene (scene);

        const juce::File written (playerNode (scene).getProperty ("path").toString());
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_TRUE (written.isAChildOf (mediaDirectory())) << written.getFullPathName();
        EXPECT_EQ (playerNode (scene).getProperty ("fileToLoad").toString(), written.getFullPathName());

        // Two plain names below the user's folder: pack, then title.
        const auto userFolder = mediaDirectory().getChildFile ("-1");
        // Requires exactly two levels: for "-1/Drums/Take 1.wav" the parent is "Drums" and the
        // grandparent is "-1". A separator surviving in either name would add a level and fail
        // here.
        EXPECT_EQ (written.getParentDirectory().getParentDirectory(), userFolder) << written.getFullPathName();

        for (const auto& name : { written.getFileName(), written.getParentDirectory().getFileName() })
            EXPECT_FALSE (name.startsWithChar ('.') || name.startsWithChar ('~') || name.contains ("..")) << name;

        // For hostile text only where it lands matters; the default name goes beside the file it
        // must not replace.
        if (row.expected != nullptr && juce::String (row.expected) == "User/untitled.wav")
        {
            // Compares folders only: replacing the written file's name with "untitled.wav" must
            // give the path of the file that was there first. The name actually chosen is left
            // open.
            EXPECT_EQ (written.getSiblingFile ("untitled.wav"), keep) << written.getFullPathName();
        }
        else if (row.expected != nullptr)
        {
            EXPECT_EQ (written, userFolder.getChildFile (row.expected)) << written.getFullPathName();
        }

        // A second save refers to the same file and writes no other.
        const auto before = wavFilesIn (root.getRoot()).size();
        juce::ValueTree again ("state");
        deck.saveScene (again);
        EXPECT_EQ (playerNode (again).getProperty ("path").toString(), written.getFullPathName());
        // A second save that took the next free name would raise this count, even if the path it
        // stored looked right.
        EXPECT_EQ (wavFilesIn (root.getRoot()).size(), before);
    }

    EXPECT_EQ (keep.loadFileAsString(), "not the deck's");

    // A final sweep over the whole test folder for stray recordings from any row. The fixture's
    // own clip is the one wave file allowed outside the media folder.
    for (const auto& f : wavFilesIn (root.getRoot()))
        EXPECT_TRUE (f.isAChildOf (mediaDirectory()) || f == clipFile) << f.getFullPathName();
}

//==============================================================================
// Saving and restoring send nothing; the by-name look-up of a store clip is queued afterwards on
// the message thread, and the names of the user's own files never leave the machine.
TEST_F (DeckScene, SavingAndRestoringMakeNoRequestAndNeverUpload)
{
    // Declared before the decks, so it is destroyed after them and is still there for any request
    // they make while shutting down.
    gktest::FakeWebService service;
    userData.setProperty ("id", 7, nullptr); // logged in: an upload would be allowed
    const auto storeClip = downloadDirectory().getChildFile ("API/sound-bourse/packs/beat.wav");
    gktest::writeTestWav (storeClip);

    struct Row
    {
        const char* what;
        juce::File clip;
        int expectedLookUps;
    };

    // Both rows expect a look-up, the user's own clip included. The count is a minimum for what
    // follows the restore.
    const Row rows[] {
        { "the user's own clip", clipFile, 1 },
        { "a clip from the store", storeClip, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        SamplePlayer deck;
        deck.loadAudio (row.clip);
        settle (deck);

        {
            const juce::ScopedLock sl (deck.getClip().getLock());
            EXPECT_GT (deck.getClip().getBuffer().getNumSamples(), 0);
        }

        // a loaded clip asks the store about itself by name; the save and restore add nothing
        ASSERT_TRUE (gktest::pumpUntil ([&] { return deck.apiAdaptor.getNumQueuedRequests() == 0 && ! deck.apiAdaptor.isWorkerRunning(); }, 20000));
        // Read only after the queue is empty and the worker has stopped, so requests from the
        // first load are not counted as coming from the save or the restore.
        const auto requestsBefore = service.getRequests().size();

        juce::ValueTree scene ("state");
        deck.saveScene (scene);

        SamplePlayer restored;
        restored.loadScene (scene);

        // Nothing was sent or queued by the calls themselves.
        EXPECT_EQ (service.getRequests().size(), requestsBefore);
        // Checked before any message is pumped, so this covers the two calls alone and not the
        // work they leave for the message thread.
        EXPECT_EQ (deck.apiAdaptor.getNumQueuedRequests(), 0);
        EXPECT_EQ (restored.apiAdaptor.getNumQueuedRequests(), 0);

        settle (restored);
        // The result is not tested here, because the count below reports a timeout together with
        // the requests that did arrive. The next wait lets the queue run dry, so that late
        // requests are inspected too.
        gktest::pumpUntil ([&] { return service.getRequests().size() >= requestsBefore + row.expectedLookUps; }, 20000);
        gktest::pumpUntil ([&] { return restored.apiAdaptor.getNumQueuedRequests() == 0 && ! restored.apiAdaptor.isWorkerRunning(); }, 20000);

        // the restored clip's look-ups, by its name, and no upload
        const auto requests = service.getRequests();
        EXPECT_GE (requests.size() - requestsBefore, row.expectedLookUps) << requests.joinIntoString ("\n");

        // Starts at the earlier count, so it looks only at requests made since the save. Anything
        // other than the information look-up, such as an upload, fails the first check.
        for (int i = requestsBefore; i < requests.size(); ++i)
        {
            EXPECT_TRUE (requests[i].contains ("audioclip/get_audio_info/")) << requests[i];
            // "loop.wav" and "beat.wav" contain nothing that needs escaping in a URL, so the plain
            // file name can be searched for.
            EXPECT_TRUE (requests[i].contains ("filename=" + row.clip.getFileName())) << requests[i];
        }
    }

    // A recording saved while logged in is written, not uploaded.
    SamplePlayer recorder;

    {
        // Fills the buffer directly, again so that saving has to write a new file; the user id is
        // still set, which is the case where an upload would be possible.
        const juce::ScopedLock sl (recorder.getClip().getLock());
        recorder.getClip().getBuffer().setSize (2, 1000);
    }

    const auto requestsBefore = service.getRequests().size();
    juce::ValueTree scene ("state");
    recorder.saveScene (scene);
    ASSERT_TRUE (gktest::settleNotices());
    // an upload, had one been asked for, has been answered by now
    EXPECT_TRUE (gktest::pumpUntil ([&] { return recorder.apiAdaptor.getNumQueuedRequests() == 0 && ! recorder.apiAdaptor.isWorkerRunning(); }));

    // With the id set to 7 the recording goes below "7" instead of "-1".
    EXPECT_TRUE (juce::File (playerNode (scene).getProperty ("path").toString()).isAChildOf (mediaDirectory().getChildFile ("7")));
    EXPECT_EQ (service.getRequests().size(), requestsBefore);
    EXPECT_EQ (recorder.apiAdaptor.getNumQueuedRequests(), 0);
    userData.removeProperty ("id", nullptr);
}
