/*
 * Checks how a MidiParam writes itself into a juce::ValueTree and reads itself back, as part of a
 * scene and as part of the settings. Most tests build a small tree by hand or with saveScene, load
 * it into a parameter, then compare the value, ranges, quantisation and automator state. A scene
 * holds a child node for a parameter under its identifier, and an active automator adds a child
 * below that node. Settings nest deeper: an outer node carries the inversion flag, and an inner
 * node of the same name carries the MIDI map and, for some scopes, the value.
 */
#include "params/ParameterAutomator.h"
#include "params/ParameterReferencer.h"

#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

namespace
{
    using MidiParamScene = gktest::ParamTestFixture;

    // Returns the root, not the parameter's own node, because loadScene looks for a child named
    // after the parameter. The id must therefore be the identifier form, which has no spaces.
    // Returning by value is cheap and keeps the child, since ValueTree copies refer to the same
    // shared data.
    juce::ValueTree nodeWith (const char* id, std::initializer_list<std::pair<const char*, juce::var>> props)
    {
        juce::ValueTree scene ("scene");
        juce::ValueTree node (id);

        for (const auto& p : props)
            node.setProperty (p.first, p.second, nullptr);

        scene.addChild (node, -1, nullptr);
        return scene;
    }

    /** A parameter with every kind of setting worth saving: ranges per type, units, scale. */
    std::unique_ptr<MidiParam> makeTuned (const juce::String& name)
    {
        auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (-24.0f, 24.0f));
        p->setQProps (ParameterValueObject::beat, { 0.0f, 4.0f }, 0);
        p->setQProps (ParameterValueObject::pitch, { -24.0f, 24.0f }, 1);
        // Labels the unquantised kind. The round trip below shows the split: with a scale selected
        // the active units read "semis", while unQProps.units still holds "st".
        p->setUnits ("st");
        return p;
    }
} // namespace

//==============================================================================
TEST_F (MidiParamScene, SavesTenPropertiesInOrderUnderTheLearnerIdentifier)
{
    MidiParam p ("Attack Time", { 0.0f, 1000.0f });
    p.setUnits ("ms");
    p.setParamValue (250.0f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);

    const auto node = scene.getChildWithName ("AttackTime");
    ASSERT_TRUE (node.isValid());

    // The order counts here, because the loop below compares position by position. The beat and
    // pitch ranges are expected although this parameter never set them up, so the node has the
    // same layout whatever kinds a parameter uses.
    const juce::StringArray keys { "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max",
                                   "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max",
                                   "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max",
                                   "units", "QIndex", "pitch_QIndex", "value" };
    // Stops the test on a mismatch, since the loop indexes both lists with the same counter. It
    // also catches an extra property that the loop would never reach.
    ASSERT_EQ (node.getNumProperties(), keys.size());

    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (node.getPropertyName (i).toString(), keys[i]);

    EXPECT_DOUBLE_EQ ((double) node["UnQ_Prop_CurrentRange_max"], 1000.0);
    EXPECT_EQ (node["units"].toString(), "ms");
    // The value is stored in real units: 250, not its position 0.25 within 0 to 1000.
    EXPECT_FLOAT_EQ ((float) node["value"], 250.0f);
    // No automator was switched on, so nothing may be nested below the node.
    EXPECT_EQ (node.getNumChildren(), 0);
}

// Both parameters come from makeTuned, so they start with the same full ranges and units, and what
// is changed on the saved one can reach the other only through the tree.
TEST_F (MidiParamScene, EveryFieldRoundTripsIntoAFreshParameter)
{
    auto saved = makeTuned ("Pitch");
    // The three current ranges differ from each other and from the full ranges, so a load that
    // mixed up the kinds or skipped one would show.
    saved->param->unQProps.currentRange = { -12.0f, 12.0f };
    saved->param->beatProps.currentRange = { 0.5f, 2.0f };
    saved->param->pitchProps.currentRange = { -7.0f, 7.0f };
    saved->param->setPitchQuant (MusicalScales::Minor);
    // 3 is a step of the minor scale counted from 0 (0, 2, 3, 5, 7, 8, 10) and lies within -7 to
    // 7, so neither snapping nor limiting has cause to move it.
    saved->param->setStoredValue (3.0f);

    juce::ValueTree scene ("scene");
    saved->saveScene (scene);

    auto loaded = makeTuned ("Pitch");
    loaded->loadScene (scene);

    const auto& a = *saved->param;
    const auto& b = *loaded->param;
    EXPECT_EQ (b.unQProps.currentRange.start, a.unQProps.currentRange.start);
    EXPECT_EQ (b.unQProps.currentRange.end, a.unQProps.currentRange.end);
    EXPECT_EQ (b.beatProps.currentRange.start, a.beatProps.currentRange.start);
    EXPECT_EQ (b.beatProps.currentRange.end, a.beatProps.currentRange.end);
    EXPECT_EQ (b.pitchProps.currentRange.start, a.pitchProps.currentRange.start);
    EXPECT_EQ (b.pitchProps.currentRange.end, a.pitchProps.currentRange.end);
    EXPECT_EQ (b.units, "semis");
    EXPECT_EQ (b.unQProps.units, "st");
    EXPECT_EQ (b.QIndex, 0);
    EXPECT_EQ (b.pitch_QIndex, MusicalScales::Minor);
    EXPECT_EQ (b.quantType, ParameterValueObject::pitch);
    EXPECT_EQ (b.getValue(), 3.0f);

    // Compares the whole state of the loaded parameter with the saved node, which also covers
    // properties the single checks above leave out.
    EXPECT_TRUE (loaded->getParamState().isEquivalentTo (scene.getChildWithName ("Pitch")));

    // A beat selection comes back too, with its units.
    saved->param->setBeatQuant (BeatQuantizations::Triplets);
    // Saves into a scene that already holds a "Pitch" node. The lookup by name returns the first
    // match, so the old node has to be updated or replaced; a second one appended behind it would
    // leave the minor scale in force.
    saved->saveScene (scene);
    loaded->loadScene (scene);
    EXPECT_EQ (loaded->param->QIndex, BeatQuantizations::Triplets);
    EXPECT_EQ (loaded->param->units, "meas");
}

TEST_F (MidiParamScene, RestoredValueIsKeptWithinTheFullRangeButNotTheCurrentOne)
{
    struct Case
    {
        double stored;
        float expected;
    };

    // 250 lies above the restored current maximum of 100 and is still kept, while 5000 and -3 are
    // pulled to the ends of the full range, 1000 and 0.
    const Case cases[] = { { 250.0, 250.0f }, { 5000.0, 1000.0f }, { -3.0, 0.0f } };

    for (const auto& c : cases)
    {
        MidiParam p ("Time", { 0.0f, 1000.0f });
        p.loadScene (nodeWith ("Time", { { "value", c.stored }, { "UnQ_Prop_CurrentRange_max", 100.0 } }));
        EXPECT_EQ (p.param->getValue(), c.expected) << c.stored;
        EXPECT_EQ (p.getCurrentRange().end, 100.0f);
    }
}

// Each entry stands for a value that cannot be read as a finite number; the void one stands for a
// scene without the node. "12abc" matters because a lenient conversion would take the leading
// digits and load 12. NaN matters because comparisons with it are false, so a plain range check
// can let it through.
TEST_F (MidiParamScene, MissingOrMalformedNodeResetsToTheDefault)
{
    const juce::var malformed[] = { juce::var(), juce::var ("loud"), juce::var ("12abc"),
                                    juce::var (std::numeric_limits<double>::quiet_NaN()),
                                    juce::var (juce::Array<juce::var> { 1, 2 }) };

    for (const auto& v : malformed)
    {
        MidiParam p ("Gain", { -60.0f, 12.0f, 0.0f, 3.0f });
        p.setDefaultValue (0.0f);
        // Moves the value off the default and switches automation on, so that the reset has
        // something to undo in both.
        p.setParamValue (6.0f);
        p.getOrCreateAutomator().setAutomating (true);

        auto scene = v.isVoid() ? juce::ValueTree ("scene") : nodeWith ("Gain", { { "value", v } });
        p.loadScene (scene);

        // The tolerance allows for rounding: with a skew of 3 the trip to the 0 to 1 position and
        // back uses powers and need not return exactly 0.
        EXPECT_NEAR (p.param->getValue(), 0.0f, 1.0e-3f) << v.toString();
        EXPECT_FALSE (p.isAutomating());
        EXPECT_TRUE (scene.getChildWithName ("Gain").isValid()); // an empty node is added
    }

    // Numbers stored as text (older XML states) still load.
    MidiParam text ("Gain", { -60.0f, 12.0f });
    // The surrounding spaces are accepted, unlike the trailing letters in "12abc" above.
    text.loadScene (nodeWith ("Gain", { { "value", " -6.5 " } }));
    EXPECT_FLOAT_EQ (text.param->getValue(), -6.5f);

    // Without a default the reset is the start of the current range, the end when inverted.
    MidiParam inverted ("Inv", { 0.0f, 100.0f });
    // Narrowing to 10 to 90 keeps the candidates apart: 90 can only be the end of the current
    // range, whereas 100 would mean the full range and 10 a reset that ignored the inversion.
    inverted.param->unQProps.currentRange = { 10.0f, 90.0f };
    inverted.setInverted (true);
    inverted.loadScene (juce::ValueTree ("scene"));
    EXPECT_EQ (inverted.param->getValue(), 90.0f);
}

TEST_F (MidiParamScene, SpecialCasesOfTheNode)
{
    // Mix parameters and percentages never load a beat kind.
    for (const char* name : { "Dry/Wet Mix", "Amount" })
    {
        MidiParam p (name, { 0.0f, 100.0f });
        // Sets up a beat range first, so a QIndex of 0 after the load comes from the refusal and
        // not from a missing beat kind.
        p.setQProps (ParameterValueObject::beat, { 0.0f, 4.0f }, 0);

        if (juce::String (name) == "Amount")
            p.setUnits ("%");

        // The node name is taken from getId because "Dry/Wet Mix" is not usable as it stands. The
        // character pointer belongs to a temporary String that lives until the end of this
        // statement, by which time nodeWith has built its node from it.
        p.loadScene (nodeWith (p.getId().toString().toRawUTF8(), { { "value", 1.0 }, { "QIndex", 3 } }));
        EXPECT_EQ (p.param->QIndex, 0) << name;
    }

    // An inverted unquantised current range gives back the full range.
    MidiParam broken ("B", { 0.0f, 100.0f });
    // The minimum 80 lies above the maximum 20. The two are not swapped into 20 to 80; the range
    // opens to 0 to 100 instead.
    broken.loadScene (nodeWith ("B", { { "value", 1.0 }, { "UnQ_Prop_CurrentRange_min", 80.0 },
                                       { "UnQ_Prop_CurrentRange_max", 20.0 } }));
    EXPECT_EQ (broken.getCurrentRange().start, 0.0f);
    EXPECT_EQ (broken.getCurrentRange().end, 100.0f);

    // A value that loads its full range opens a narrowed one, with or without a stored value.
    for (const bool withValue : { true, false })
    {
        MidiParam open ("R", { 0.0f, 100.0f });
        open.param->loadsFullRange = true;
        open.param->unQProps.currentRange = { 30.0f, 60.0f };
        // The first form stores a maximum of 50, which must not win over loadsFullRange; the
        // second takes the reset path, where no range is stored at all.
        open.loadScene (withValue ? nodeWith ("R", { { "value", 40.0 }, { "UnQ_Prop_CurrentRange_max", 50.0 } })
                                  : juce::ValueTree ("scene"));
        EXPECT_EQ (open.getCurrentRange().start, 0.0f) << withValue;
        EXPECT_EQ (open.getCurrentRange().end, 100.0f) << withValue;
    }

    // Kinds and scales no menu offers load as none.
    MidiParam odd ("O", { 0.0f, 4.0f });
    odd.setQProps (ParameterValueObject::beat, { 0.0f, 4.0f }, 0);
    odd.setQProps (ParameterValueObject::pitch, { 0.0f, 4.0f }, 0);
    // "None" is a different number for each: 0 for the beat kind and 1 for the scale. Resetting
    // both to 0 would be wrong.
    odd.loadScene (nodeWith ("O", { { "value", 1.0 }, { "QIndex", 77 }, { "pitch_QIndex", -5 } }));
    EXPECT_EQ (odd.param->QIndex, 0);
    EXPECT_EQ (odd.param->pitch_QIndex, 1);

    // Settings-only parameters skip ranges, quantisation and units.
    MidiParam scoped ("S", { 0.0f, 100.0f });
    scoped.saveScope = 2;
    // Only the value 42 gets through; the stored maximum of 50 and the "Hz" label are ignored,
    // although the node holds them.
    scoped.loadScene (nodeWith ("S", { { "value", 42.0 }, { "UnQ_Prop_CurrentRange_max", 50.0 }, { "units", "Hz" } }));
    EXPECT_EQ (scoped.param->getValue(), 42.0f);
    EXPECT_EQ (scoped.getCurrentRange().end, 100.0f);
    EXPECT_EQ (scoped.getLabel(), "");

    // Meta parameters only end their modulation.
    MidiParam meta ("Meta", { 0.0f, 100.0f });
    meta.isMeta = true;
    meta.setParamValue (10.0f);
    meta.setMod (0.5f);
    // The stored 99 is ignored and 10 stays. A modulation base of -1 means no modulation, as real
    // positions lie within 0 to 1.
    meta.loadScene (nodeWith ("Meta", { { "value", 99.0 } }));
    EXPECT_EQ (meta.param->getValue(), 10.0f);
    EXPECT_EQ (meta.getModulationBase(), -1.0f);
    EXPECT_EQ (meta.getModDepth(), 0.0f);
}

// The saved value has to be the unmodulated 20, not a position shifted by the depth of 0.6, or
// each save during modulation would move the sound. The load then clears both base and depth.
TEST_F (MidiParamScene, SavingGlidesAModulationOutAndLoadingEndsIt)
{
    MidiParam p ("Freq", { 0.0f, 100.0f });
    p.setParamValue (20.0f);
    p.setMod (0.6f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    EXPECT_FLOAT_EQ ((float) scene.getChildWithName ("Freq")["value"], 20.0f);

    p.loadScene (scene);
    EXPECT_EQ (p.getModulationBase(), -1.0f);
    EXPECT_EQ (p.getModDepth(), 0.0f);
    EXPECT_FLOAT_EQ (p.param->getValue(), 20.0f);
}

//==============================================================================
TEST_F (MidiParamScene, AutomatorChildRoundTripsWithDepthAndRate)
{
    MidiParam p ("Cut", { 0.0f, 100.0f });
    p.setParamValue (30.0f);
    auto& a = p.getOrCreateAutomator();
    a.setAutomating (true);
    a.baseValue = 0.25f;
    a.phase->setStoredValue (90.0f);
    a.skew->setStoredValue (-40.0f);
    a.depth->setStoredValue (80.0f);
    a.rate->setStoredValue (0.5f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    const auto node = scene.getChildWithName ("Cut");
    const auto child = node.getChildWithName ("Automator");
    ASSERT_TRUE (child.isValid());
    // While automating, "value" holds the base as a 0 to 1 position, 0.25, and not the real value
    // 30. The same property thus changes its scale with the presence of the automator child.
    EXPECT_DOUBLE_EQ ((double) node["value"], 0.25);
    EXPECT_TRUE ((bool) child["enabled"]);

    MidiParam fresh ("Cut", { 0.0f, 100.0f });
    fresh.loadScene (scene);
    ASSERT_TRUE (fresh.isAutomating());
    EXPECT_FLOAT_EQ (fresh.getAutomator()->baseValue.load(), 0.25f);
    EXPECT_FLOAT_EQ (fresh.getAutomator()->phase->getValue(), 90.0f);
    EXPECT_FLOAT_EQ (fresh.getAutomator()->skew->getValue(), -40.0f);
    EXPECT_FLOAT_EQ (fresh.getAutomator()->depth->getValue(), 80.0f);
    EXPECT_FLOAT_EQ (fresh.getAutomator()->rate->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (fresh.getValue(), 0.25f);

    // Switched off, the next save drops the child; loading that switches the automator off.
    a.setAutomating (false);
    // Saves over the earlier node, so the old child must be removed actively. "value" returns to
    // real units, 30.
    p.saveScene (scene);
    EXPECT_FALSE (scene.getChildWithName ("Cut").getChildWithName ("Automator").isValid());
    EXPECT_FLOAT_EQ ((float) scene.getChildWithName ("Cut")["value"], 30.0f);

    // The parameter is still automating from the first load, so only the missing child can switch
    // it off here.
    fresh.loadScene (scene);
    EXPECT_FALSE (fresh.isAutomating());
    EXPECT_FLOAT_EQ (fresh.param->getValue(), 30.0f);
}

TEST_F (MidiParamScene, AutomatorSettingsOutsideTheirRangesAreLimited)
{
    MidiParam p ("Cut", { 0.0f, 100.0f });
    // Both this 2.0 and the child's baseValue of 7.0 lie above 1, so the base is limited to 1
    // whichever of them is used.
    auto scene = nodeWith ("Cut", { { "value", 2.0 } });
    juce::ValueTree child ("Automator");
    child.setProperty ("enabled", true, nullptr);
    child.setProperty ("baseValue", 7.0, nullptr);
    child.setProperty ("depth", 900.0, nullptr);
    child.setProperty ("phase", -1000.0, nullptr);
    // getChild returns a handle to the shared node, so the automator child lands inside the scene
    // itself.
    scene.getChild (0).addChild (child, -1, nullptr);

    p.loadScene (scene);
    EXPECT_FLOAT_EQ (p.getAutomator()->baseValue.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.getAutomator()->depth->getValue(), 100.0f);
    EXPECT_FLOAT_EQ (p.getAutomator()->phase->getValue(), -180.0f);
}

//==============================================================================
TEST_F (MidiParamScene, SettingsReadMappingsOnceAndInversion)
{
    juce::ValueTree settingsTree ("settings");
    // The outer node carries the inversion flag; the inner node of the same name, created below,
    // carries the midiMap.
    auto node = settingsTree.getOrCreateChildWithName ("Cutoff", nullptr);
    node.setProperty ("inverted", true, nullptr);
    auto map = node.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);

    auto addEntry = [&] (const char* device, const char* type, int channel, int number)
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("device", device, nullptr);
        e.setProperty ("type", type, nullptr);
        e.setProperty ("channel", channel, nullptr);
        e.setProperty ("number", number, nullptr);
        e.setProperty ("midiValueNormalized", 1.0, nullptr);
        map.addChild (e, -1, nullptr);
    };

    // Of the six entries the second and fifth are dropped, leaving controller 7, the Pad note, the
    // Keys note and the Sysex entry at indexes 0 to 3.
    addEntry ("", "Control", 1, 7);
    addEntry ("Pad", "Control", 1, 7);   // duplicate of a device-less mapping
    addEntry ("Pad", "NoteOn", 0, 36);
    addEntry ("Keys", "NoteOn", 1, 36);  // another device: kept
    addEntry ("Keys", "NoteOn", 1, 36);  // same device: dropped
    addEntry ("", "Sysex", 1, 1);        // kept, never matches

    MidiParam p ("Cutoff", { 0.0f, 100.0f });
    p.setParamValue (10.0f);
    p.loadSettings (settingsTree);
    p.loadSettings (settingsTree); // again: nothing doubles

    const auto mappings = p.getMappings();
    ASSERT_EQ (mappings.size(), 4);
    // This entry was stored with channel 0. MIDI message channels run from 1 to 16, so it is
    // loaded as channel 1.
    EXPECT_EQ (mappings[1].message.getChannel(), 1);
    EXPECT_EQ (mappings[2].deviceName, "Keys");
    EXPECT_TRUE (p.deviceNames.contains ("Pad"));
    EXPECT_TRUE (p.isInverted());
    EXPECT_EQ (p.param->getValue(), 10.0f); // scope 0: the value is not read here
    // Equality of ValueTrees means the same underlying node, not equal contents, so later writes
    // through p.settings reach this tree.
    EXPECT_TRUE (p.settings == node);

    // New mappings are written below the settings node from now on.
    MidiMessageParsed learned;
    learned.message = juce::MidiMessage::controllerEvent (1, 9, 1);
    p.mapMidiCommand (learned);
    // Six stored entries plus the new one: the duplicates are left out of the loaded list but stay
    // in the tree. The new mapping goes in front, at index 0.
    EXPECT_EQ (map.getNumChildren(), 7);
    EXPECT_EQ (map.getChild (0)["number"].toString(), "9");
}

TEST_F (MidiParamScene, SettingsScopedParametersLoadTheirValueFromTheInnerNode)
{
    juce::ValueTree settingsTree ("settings");
    auto inner = settingsTree.getOrCreateChildWithName ("Latch", nullptr).getOrCreateChildWithName ("Latch", nullptr);
    inner.setProperty ("value", 1.0, nullptr);

    MidiParam p ("Latch", { 0.0f, 1.0f });
    // Must be set before loadSettings, which reads the value for this scope but leaves it alone
    // for scope 0.
    p.saveScope = 1;
    p.loadSettings (settingsTree);
    EXPECT_EQ (p.param->getValue(), 1.0f);
    EXPECT_FALSE (p.isInverted());

    // A tree without the parameter's nodes gets them, empty, and leaves it unmapped.
    MidiParam fresh ("Fresh", { 0.0f, 1.0f });
    // Starts inverted, so the check below proves that a missing flag clears the state instead of
    // leaving it as it was.
    fresh.setInverted (true);
    juce::ValueTree empty ("settings");
    fresh.loadSettings (empty);
    EXPECT_FALSE (fresh.isInverted());
    EXPECT_EQ (fresh.getNumMappings(), 0);
    EXPECT_TRUE (empty.getChildWithName ("Fresh").getChildWithName ("Fresh").getChildWithName ("midiMap").isValid());
}
