// Scene and settings nodes of MidiParam: what a parameter writes into a scene tree and reads back
// from scenes, presets and the per-plug-in settings file.

#include "ParameterAutomator.h"
#include "ParameterReferencer.h"

#include <cmath>

namespace
{
    const juce::Identifier automatorNode ("Automator");

    /** Reads a finite number from a property: numbers and booleans as they are, text only when it
        is a number and nothing else (state trees from XML hold every property as text). */
    bool readNumber (const juce::var& v, double& result)
    {
        // Binary trees and live nodes hold real numbers, while trees read from XML hold text; both
        // forms end in the same finite check.
        if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
        {
            result = (double) v;
            return std::isfinite (result);
        }

        if (v.isString())
        {
            const auto text = v.toString().trim();
            auto p = text.getCharPointer();
            // The read moves p past the number, so anything left over shows the text was not
            // purely numeric: "0.5" leaves nothing, "0.5x" leaves "x" and is refused.
            const double parsed = juce::CharacterFunctions::readDoubleValue (p);

            if (text.isEmpty() || ! p.isEmpty() || ! std::isfinite (parsed))
                return false;

            result = parsed;
            return true;
        }

        return false;
    }

    double readNumber (const juce::ValueTree& node, const juce::Identifier& key, double fallback)
    {
        double result = fallback;
        // A failed read may already have put an infinite or NaN value into result, so the fallback
        // is returned explicitly.
        return readNumber (node.getProperty (key), result) ? result : fallback;
    }

    bool isKnownBeatKind (int kind)
    {
        using namespace BeatQuantizations;

        switch (kind)
        {
            case None: case Dotted: case Straight: case Triplets: case Common: case AllInts: case Integers:
                return true;
            default:
                return false;
        }
    }

    float limitToRange (double x, const juce::NormalisableRange<float>& range)
    {
        return juce::jlimit (range.start, range.end, (float) x);
    }

    // Starts from current so that its interval, skew and mapping survive; only the two ends are
    // replaced. A missing or unreadable end falls back to the full range, not to the current one.
    // Nothing here checks that start lies below end.
    juce::NormalisableRange<float> readRange (const juce::ValueTree& node, const char* minKey, const char* maxKey,
                                              const juce::NormalisableRange<float>& current,
                                              const juce::NormalisableRange<float>& full)
    {
        auto range = current;
        range.start = (float) readNumber (node, minKey, full.start);
        range.end = (float) readNumber (node, maxKey, full.end);
        return range;
    }
} // namespace

//==============================================================================
void MidiParam::saveScene (juce::ValueTree scene)
{
    // Comes before the value is read below, since endMod stores the base value and the scene
    // should hold that, not a modulated one.
    endMod (true);

    auto node = scene.getOrCreateChildWithName (getId(), nullptr);

    if (param == nullptr)
    {
        node.setProperty ("value", 0.0, nullptr);
        return;
    }

    const auto& v = *param;
    node.setProperty ("UnQ_Prop_CurrentRange_min", (double) v.unQProps.currentRange.start, nullptr);
    node.setProperty ("UnQ_Prop_CurrentRange_max", (double) v.unQProps.currentRange.end, nullptr);
    node.setProperty ("Beat_Prop_CurrentRange_min", (double) v.beatProps.currentRange.start, nullptr);
    node.setProperty ("Beat_Prop_CurrentRange_max", (double) v.beatProps.currentRange.end, nullptr);
    node.setProperty ("Pitch_Prop_CurrentRange_min", (double) v.pitchProps.currentRange.start, nullptr);
    node.setProperty ("Pitch_Prop_CurrentRange_max", (double) v.pitchProps.currentRange.end, nullptr);
    node.setProperty ("units", v.units, nullptr);
    node.setProperty ("QIndex", v.QIndex, nullptr);
    node.setProperty ("pitch_QIndex", v.pitch_QIndex, nullptr);

    const bool automating = isAutomating();
    // The number has two scales: the normalised base (0..1) while automating, otherwise the real
    // value. For a 20..20000 range that might be 0.5 or 440. The presence of the automator child
    // tells loadScene which one to expect, so both must be written together.
    node.setProperty ("value", automating ? (double) getAutomator()->baseValue.load() : (double) v.getValue(), nullptr);

    if (automating)
    {
        auto child = node.getOrCreateChildWithName (automatorNode, nullptr);
        getAutomator()->saveScene (child);
    }
    else if (auto child = node.getChildWithName (automatorNode); child.isValid())
    {
        // The node may be left from an earlier save. A stale child would restart the automation on
        // load and turn the real value into a normalised base.
        node.removeChild (child, nullptr);
    }
}

//==============================================================================
void MidiParam::resetToDefault()
{
    // The stored default is the normalised position of the default value, which is exactly what
    // the host's own "reset to default" writes, so both resets agree.
    // The automation goes off first: while it runs, updateValue would only move its base.
    if (auto* a = getAutomator())
        a->setAutomating (false);

    float d = getDefaultValue();
    // NaN compares false with both limits and would pass through jlimit, hence the separate test.
    d = std::isfinite (d) ? juce::jlimit (0.0f, 1.0f, d) : 0.0f;

    updateValue (d, true, 0.0);
}

void MidiParam::loadScene (juce::ValueTree scene)
{
    // No glide here: a ramp still running would go on storing values derived from the old base
    // over the restored one.
    endMod (false);
    modDepth = 0.0f;
    sendChangeMessage();

    auto askedToExit = []
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    };

    // By now modulation has ended and its depth is 0, also for meta parameters, which otherwise
    // take nothing from the scene.
    if (isMetaParameter() || askedToExit())
        return;

    auto node = scene.getOrCreateChildWithName (getId(), nullptr);
    // A copy, because paramState's "value" later follows the live parameter and must not alter the
    // scene.
    replaceParamState (node.createCopy());

    double x = 0.0;

    if (param == nullptr || ! readNumber (node.getProperty ("value"), x))
    {
        resetToDefault();

        if (param != nullptr && param->loadsFullRange)
            param->resetToMaxRange();

        return;
    }

    param->enabled = true;
    sendChangeMessage();

    if (askedToExit())
        return;

    // With save scope 2 the ranges, units and quantisation stay as they are; only the value and
    // automation are restored.
    if (saveScope != 2)
    {
        auto& v = *param;

        auto unQ = readRange (node, "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max",
                              v.unQProps.currentRange, v.unQProps.fullRange);
        unQ.start = juce::jmax (unQ.start, v.unQProps.fullRange.start);
        unQ.end = juce::jmin (unQ.end, v.unQProps.fullRange.end);
        v.unQProps.currentRange = unQ;

        v.beatProps.currentRange = readRange (node, "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max",
                                              v.beatProps.currentRange, v.beatProps.fullRange);
        v.pitchProps.currentRange = readRange (node, "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max",
                                               v.pitchProps.currentRange, v.pitchProps.fullRange);

        int q = (int) node.getProperty ("QIndex", 0);
        int p = (int) node.getProperty ("pitch_QIndex", 1);

        // Kinds and scales that no menu offers come from elsewhere: they load as "none".
        if (! isKnownBeatKind (q))
            q = BeatQuantizations::None;

        // The fallback 1 for a missing property also lands here and gives no scale.
        if (p < 2 || p > 4095)
            p = MusicalScales::NoScale;

        // Tests the units in force before this load, as the node's own units are applied further
        // down.
        if (v.units == "%" || MidiLearner::getName().containsIgnoreCase ("mix"))
            q = BeatQuantizations::None;

        if (v.beatProps.enabled && q != v.QIndex)
            v.setBeatQuant ((BeatQuantizations::Beat) q);

        if (v.pitchProps.enabled && p != v.pitch_QIndex)
            v.setPitchQuant ((MusicalScales::Scale) p);

        const auto units = node.getProperty ("units", v.units).toString();

        if (units != v.units)
            setUnits (units);

        // Trimming can cross the ends: a saved 120..150 against a full 0..100 becomes 120..100,
        // and the full range is used instead.
        if (! (v.unQProps.currentRange.start < v.unQProps.currentRange.end))
            v.unQProps.currentRange = v.unQProps.fullRange;

        if (v.loadsFullRange)
            v.resetToMaxRange();
    }

    // Must precede the isAutomating() test, which decides how x is read. A scene without the child
    // switches an existing automator off but does not create one.
    if (auto child = node.getChildWithName (automatorNode); child.isValid())
        getOrCreateAutomator().loadScene (child);
    else if (auto* a = getAutomator())
        a->setAutomating (false);

    if (isAutomating())
    {
        const auto base = (float) juce::jlimit (0.0, 1.0, x);

        if (getAutomator()->baseValue.load() != base)
            getAutomator()->baseValue = base;
    }
    else
    {
        // Presets come from outside: a stored value is kept within the active full range.
        param->setStoredValue (limitToRange (x, param->getActiveProps().fullRange));
    }

    // The stores above bypass updateValue and its notifications, so host and controls are told
    // here.
    notifyHost();
    sendChangeMessage();
}

//==============================================================================
void MidiParam::loadSettings (juce::ValueTree settingsTree)
{
    auto node = settingsTree.getOrCreateChildWithName (getId(), nullptr);
    const auto idText = getId().toString();

    if (idText.isNotEmpty()
        && idText.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%"))
    {
        // Shares the node rather than copying it, so later changes through settings reach the
        // tree.
        settings = node;

        auto map = node.getOrCreateChildWithName (getId(), nullptr)
                       .getOrCreateChildWithName ("midiMap", nullptr);

        for (auto entry : map)
            addMappingIfNew (MidiMessageParsed::fromMapEntry (entry));
    }

    // Set before loadScene, whose reset path uses updateValue, which mirrors the value when
    // inverted.
    setInverted ((bool) node.getProperty ("inverted", false));

    // loadScene looks for a child named by the identifier, so the value sits one level down, in
    // the node that also holds "midiMap".
    if (saveScope == 1 || saveScope == 2)
        loadScene (node);
}
