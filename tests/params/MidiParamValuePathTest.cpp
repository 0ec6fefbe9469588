/*
 * Follows a value on its way through a MidiParam, from the host, the interface or MIDI, to the
 * stored real value and on to those who are told about it. Input is a 0 to 1 position that is
 * limited, snapped and stored in a value object which linked parameters share; notices then go out
 * through the message loop. For that reason the tests write first, pump messages, and only then
 * count events. The later tests cover gestures, which are sent at once or deferred depending on
 * the global DawSupportsSyncAutomation flag.
 */
#include "params/ParameterAutomator.h"
#include "params/ParameterReferencer.h"

#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/TestParameterHost.h"
#include "support/MillisecondClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace
{
    using MidiParamValuePath = gktest::ParamTestFixture;
    using Host = gktest::TestParameterHost;

    // Sits directly on the value object, ahead of the notices to host and controls, so a count of
    // 0 shows that a write was stopped before it changed anything.
    struct CountingListener : ParameterValueObject::Listener
    {
        void PVO_Changed (ParameterValueObject&) override { ++calls; }
        int calls = 0;
    };

    // A ChangeBroadcaster may deliver through the message loop, so the count is read only after
    // pumping.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };

    // Counts begins and ends alike and ignores value changes, so 0 means that no gesture was
    // announced at all.
    struct GestureListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool) override { ++calls; }
        int calls = 0;
    };

    // Runs a block with a single message at sample position 0 through the learner's own entry, so
    // the mapping has to match as it would in use. What the learner writes to the output buffer is
    // dropped.
    void feed (MidiLearner& l, const juce::MidiMessage& m)
    {
        juce::MidiBuffer in, out;
        in.addEvent (m, 0);
        l.processMidi (in, out, {}, -1.0f);
    }
} // namespace

//==============================================================================
TEST_F (MidiParamValuePath, NormalisedValuesBecomeSnappedQuantisedRealValues)
{
    // lo and hi give the full range, currentLo and currentHi the part in use. A beatKind of 0 and
    // a scale of 1 mean no quantisation. The input is a 0 to 1 position, expectedReal is in real
    // units, and expectedReported is the position read back, measured on the full range.
    struct Case
    {
        const char* what;
        float lo, hi, currentLo, currentHi;
        bool inverted, integerOnly;
        int beatKind, scale;
        float input, expectedReal, expectedReported;
    };

    // An input of 0.9 gives 90, limited to 50; the current range limits and does not rescale,
    // which would give 47. Whole numbers are cut, not rounded: 3.7 becomes 3. The straight beat
    // turns 0.3 into 0.25 and the common one 0.36 into 0.375. For the major scale 0.53125 * 48 -
    // 24 = 1.5, which goes to 2, the nearer step after 0, and reads back as 26/48. Inverted, 0.2
    // is stored as 80 yet still reported as 0.2.
    const Case cases[] = {
        { "inverted",          0, 100,  0, 100, true,  false, 0, 1, 0.2f,  80.0f, 0.2f },
        { "current range top", 0, 100, 20,  50, false, false, 0, 1, 0.9f,  50.0f, 0.5f },
        { "current range low", 0, 100, 20,  50, false, false, 0, 1, 0.1f,  20.0f, 0.2f },
        { "whole numbers",     0,  10,  0,  10, false, true,  0, 1, 0.37f,  3.0f, 0.3f },
        { "tiny is zero",      0, 1.0e-7f, 0, 1.0e-7f, false, false, 0, 1, 0.05f, 0.0f, 0.0f },
        { "out of 0..1",       0, 100,  0, 100, false, false, 0, 1, 1.7f, 100.0f, 1.0f },
        { "straight beat",     0,   4,  0,   4, false, false, 3, 1, 0.075f, 0.25f, 0.0625f },
        { "common beat",       0,   4,  0,   4, false, false, 5, 1, 0.09f, 0.375f, 0.09375f },
        { "major scale",     -24,  24, -24, 24, false, false, 0, MusicalScales::Major, 0.53125f, 2.0f, 26.0f / 48.0f },
    };

    for (const auto& c : cases)
    {
        MidiParam p ("P", { 0.0f, 1.0f });
        const juce::NormalisableRange<float> full (c.lo, c.hi);

        if (c.beatKind != 0)
        {
            p.setQProps (ParameterValueObject::beat, full, 0);
            p.param->setBeatQuant ((BeatQuantizations::Beat) c.beatKind);
        }
        else if (c.scale != 1)
        {
            p.setQProps (ParameterValueObject::pitch, full, 0);
            p.param->setPitchQuant ((MusicalScales::Scale) c.scale);
        }
        else
        {
            p.setQProps (ParameterValueObject::unquantized, full, 0);
        }

        // Has to follow the branches above, because the active properties are those of the kind
        // just selected.
        p.param->getActiveProps().currentRange = { c.currentLo, c.currentHi };
        p.param->integerOnly = c.integerOnly;
        p.setInverted (c.inverted);

        // setValue takes the position as the host sees it, so this row checks that turning it
        // round on the way in and again on the way out cancels.
        if (c.inverted)
            p.setValue (c.input); // the host's path
        else
            p.updateValue (c.input, false, 0.0);

        EXPECT_FLOAT_EQ (p.param->getValue(), c.expectedReal) << c.what;
        EXPECT_FLOAT_EQ (p.getValue(), c.expectedReported) << c.what;
    }
}

TEST_F (MidiParamValuePath, AutomationAndModulationTakeTheNewValueAsTheirBase)
{
    MidiParam automated ("A", { 0.0f, 100.0f });
    automated.setParamValue (10.0f);
    automated.getOrCreateAutomator().setAutomating (true);

    automated.updateValue (0.4f, true, 0.0);
    // The stored value keeps its 10: while automation runs, a new value only moves the base that
    // it works from, and getValue reports that base.
    EXPECT_FLOAT_EQ (automated.param->getValue(), 10.0f);
    EXPECT_FLOAT_EQ (automated.getAutomator()->baseValue.load(), 0.4f);
    EXPECT_FLOAT_EQ (automated.getValue(), 0.4f);
    EXPECT_FLOAT_EQ (automated.getAutomationBaseValue(), 0.4f);

    MidiParam modulated ("M", { 0.0f, 100.0f });
    modulated.setMod (0.2f);
    // Read after setMod, so the comparison below holds whatever starting the modulation did to the
    // stored value.
    const float stored = modulated.param->getValue();

    modulated.updateValue (0.4f, true, 0.0);
    EXPECT_FLOAT_EQ (modulated.getModulationBase(), 0.4f);
    EXPECT_FLOAT_EQ (modulated.param->getValue(), stored);
    EXPECT_FLOAT_EQ (modulated.getValue(), 0.4f);
}

TEST_F (MidiParamValuePath, HostWriteOfTheReportedValueDoesNothing)
{
    MidiParam p ("P", { 0.0f, 100.0f });
    p.setParamValue (30.0f);

    CountingListener listener;
    p.param->add_PVO_Listener (&listener);
    const auto stamped = p.getLastChangeMs();
    // A mark that the real clock would not produce, so any new stamp would overwrite it visibly.
    // The value object's stamp is separate from the parameter's own, which was read on the line
    // before.
    p.param->lastChangeMs = 7;
    gktest::waitForTheMillisecondClockToMove(); // a stamp now would differ

    // Writes back 0.3, the position of 30 in 0 to 100. Without the early exit, a host that echoes
    // values would cause endless notices and fresh time stamps.
    p.setValue (p.getValue());

    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (p.getLastChangeMs(), stamped);
    EXPECT_EQ (p.param->lastChangeMs.load(), 7u);
    // The listener is declared after p and so is destroyed first; it must be taken off before p is
    // left with a dangling pointer.
    p.param->remove_PVO_Listener (&listener);
}

TEST_F (MidiParamValuePath, HostInterfaceAndMidiChangesTakeTheOnePath)
{
    Host host;
    auto* p = static_cast<MidiParam*> (host.add (new MidiParam ("Drive", { 0.0f, 100.0f })));
    // Narrower than the full range, so the three routes below can be seen to apply the same
    // limits.
    p->param->unQProps.currentRange = { 20.0f, 50.0f };

    ChangeCounter controls;
    p->addChangeListener (&controls);

    // host: the controls follow; the host is not told its own write back
    p->setValue (0.9f);
    // 0.9 asks for 90 and is held at 50, reported as 0.5 of the full range.
    EXPECT_FLOAT_EQ (p->param->getValue(), 50.0f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.5f);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return controls.calls > 0; }));
    ASSERT_TRUE (gktest::settleNotices()); // a notice to the host would have come by now
    EXPECT_EQ (host.count (Host::Event::value, 0), 0);

    // interface
    host.clearEvents();
    p->updateValue (0.1f, true, 0.0);
    EXPECT_FLOAT_EQ (p->param->getValue(), 20.0f);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Host::Event::value, 0) > 0; }));
    // The host is told the position that resulted, 0.2, not the 0.1 that was asked for.
    EXPECT_FLOAT_EQ (host.getEvents().back().newValue, 0.2f);

    // MIDI, inside a gesture
    host.clearEvents();
    MidiMessageParsed cc;
    cc.message = juce::MidiMessage::controllerEvent (1, 74, 0);
    p->mapMidiCommand (cc);
    // The full controller value 127 asks for 100, which the current range holds at 50.
    feed (*p, juce::MidiMessage::controllerEvent (1, 74, 127));
    EXPECT_FLOAT_EQ (p->param->getValue(), 50.0f);
    // Both gesture events are there before any pumping, so in this form they are sent from within
    // the call; the value notice still needs the message loop.
    EXPECT_EQ (host.count (Host::Event::gestureBegin, 0), 1);
    EXPECT_EQ (host.count (Host::Event::gestureEnd, 0), 1);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Host::Event::value, 0) > 0; }));

    // The counter lives on this function's stack and goes before the host does, so it has to be
    // unregistered here.
    p->removeChangeListener (&controls);
}

// A host defers the edits a plug-in reports and applies them later, after a restore or an
// automation step of its own if one came between: an echo of the host's own write would bring
// the written value back over them.
TEST_F (MidiParamValuePath, AHostWriteIsNotToldBackToTheHost)
{
    struct Case
    {
        const char* what;
        std::function<void (MidiParam&)> act;
        int expectedEvents;         // for the written parameter
        float expectedLast;         // the value of its last event, when there is one
    };

    // Joining at once means the write has finished before the checks start, so only the calling
    // thread differs from the first case.
    const auto fromRenderThread = [] (MidiParam& p)
    {
        std::thread render ([&p] { p.setValue (0.7f); });
        render.join();
    };

    // In the third and fourth cases the pending 0.3 must not go out either: by then the host has
    // written 0.7, and a late notice would undo it. The last two cases show that the silence ends
    // with the next change that is not the host's own.
    const Case cases[] = {
        { "a write from the message thread", [] (MidiParam& p) { p.setValue (0.7f); }, 0, 0.0f },
        { "a write from the render thread", fromRenderThread, 0, 0.0f },
        { "a write over a change still waiting to be told",
          [] (MidiParam& p) { p.updateValue (0.3f, true, 0.0); p.setValue (0.7f); }, 0, 0.0f },
        { "a write over a gesture's change", [] (MidiParam& p)
          {
              p.startGesture();
              p.updateValue (0.3f, true, 0.0);
              p.setValue (0.7f);
              p.endGesture();
          }, 0, 0.0f },
        { "the processor's own change after a write",
          [] (MidiParam& p) { p.setValue (0.7f); p.updateValue (0.2f, true, 0.0); }, 1, 0.2f },
        { "a scene load after a write", [] (MidiParam& p)
          {
              p.setValue (0.7f);
              juce::ValueTree scene ("scene");
              // A scene stores real values, so 4.0 in a range of 0 to 10 becomes the expected
              // position 0.4.
              scene.getOrCreateChildWithName (p.getId(), nullptr).setProperty ("value", 4.0, nullptr);
              p.loadScene (scene);
          }, 1, 0.4f },
    };

    for (const auto& c : cases)
    {
        // A new host for each case keeps the counts separate. The written parameter gets index 0
        // and the linked one index 1.
        Host host;
        auto* written = static_cast<MidiParam*> (host.add (new MidiParam ("W", { 0.0f, 10.0f })));
        auto* linked = static_cast<MidiParam*> (host.add (new MidiParam ("L", *written)));

        c.act (*written);
        ASSERT_TRUE (gktest::settleNotices()) << c.what;
        // The linked parameter's event proves that notices were delivered, so a count of 0 for the
        // written one is not just a message loop that never ran.
        ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Host::Event::value, 1) > 0; })) << c.what;
        ASSERT_TRUE (gktest::settleNotices()) << c.what; // every notice has come

        // the linked parameter is another host parameter: the host did not write that one
        EXPECT_FLOAT_EQ (linked->getValue(), written->getValue()) << c.what;
        EXPECT_EQ (host.count (Host::Event::value, 0), c.expectedEvents) << c.what;

        for (const auto& e : host.getEvents())
        {
            // Leaves out the linked parameter, which may have reported values on the way, and
            // gesture events, whose newValue is of no interest here.
            if (e.kind == Host::Event::value && e.index == 0)
            {
                EXPECT_FLOAT_EQ (e.newValue, c.expectedLast) << c.what;
            }
        }
    }
}

// The processor follows every change, the host's own writes included; the host hears only of
// values it does not know, so what a parameter held as it joined the host tells it nothing.
TEST_F (MidiParamValuePath, TheProcessorHearsEveryChangeAndTheHostOnlyNewValues)
{
    // Keeps the values in order of arrival, so both the number of notices and the latest value can
    // be checked.
    struct ValueRecorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override   { values.push_back (v); }
        void parameterGestureChanged (int, bool) override    {}
        std::vector<float> values;
    };

    Host host;
    auto* p = static_cast<MidiParam*> (host.add (new MidiParam ("P", { 0.0f, 10.0f })));
    ValueRecorder owner;
    p->addOwnerListener (&owner);

    // The counts are totals since the start of the test, so they rise from call to call. It waits
    // until at least that many notices have arrived, lets the queue run out, then demands the
    // exact number, which catches a duplicate that comes late.
    const auto settle = [&] (size_t heard)
    {
        EXPECT_TRUE (gktest::pumpUntil ([&] { return owner.values.size() >= heard; }));
        EXPECT_TRUE (gktest::settleNotices()); // a second hearing would have come by now
        EXPECT_EQ (owner.values.size(), heard) << "each change is heard once";
    };

    p->updateValue (0.3f, true, 0.0); // set while the processor is built
    // Called after the value was set: joining records what the host can already read, so the
    // waiting notice reaches the owner but not the host.
    p->joinHost();
    settle (1);
    EXPECT_EQ (host.count (Host::Event::value, 0), 0);

    p->setValue (0.7f);
    // The host's own write is news to the owner only.
    settle (2);
    EXPECT_FLOAT_EQ (owner.values.back(), 0.7f);
    EXPECT_EQ (host.count (Host::Event::value, 0), 0);

    p->updateValue (0.2f, true, 0.0);
    settle (3);
    ASSERT_EQ (host.count (Host::Event::value, 0), 1);
    EXPECT_FLOAT_EQ (host.getEvents().back().newValue, 0.2f);

    // Moved away and back before the notice went: the host already has that value.
    p->updateValue (0.5f, true, 0.0);
    // The two changes share one waiting notice, so the owner's total grows from 3 to 4, not 5. The
    // host last heard 0.2 and gets nothing.
    p->updateValue (0.2f, true, 0.0);
    settle (4);
    EXPECT_EQ (host.count (Host::Event::value, 0), 1);

    p->removeOwnerListener (&owner);
}

TEST_F (MidiParamValuePath, LinkedParametersNotifyTheHostTogether)
{
    Host host;
    auto* a = static_cast<MidiParam*> (host.add (new MidiParam ("A", { 0.0f, 10.0f })));
    auto* b = static_cast<MidiParam*> (host.add (new MidiParam ("B", *a)));

    // One write through A changes the shared value. The host knows A and B as two separate
    // parameters, so each index needs its own notice.
    a->updateValue (0.3f, true, 0.0);

    EXPECT_FLOAT_EQ (b->getValue(), 0.3f);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Host::Event::value, 0) > 0
                                               && host.count (Host::Event::value, 1) > 0; }));
}

//==============================================================================
TEST_F (MidiParamValuePath, TriggerModesApplyMatchedValues)
{
    MidiParam toggle ("T", { 0.0f, 1.0f });
    // In this mode a matched value above zero flips the state and a zero is ignored. A press and
    // release thus count once: 0.7 switches on, 0 changes nothing, the next 0.7 switches off.
    toggle.setTriggerMode (1);

    toggle.onMidiMatched (0.7f, 0.0);
    EXPECT_EQ (toggle.param->getValue(), 1.0f);
    toggle.onMidiMatched (0.0f, 0.0);
    EXPECT_EQ (toggle.param->getValue(), 1.0f);
    toggle.onMidiMatched (0.7f, 0.0);
    EXPECT_EQ (toggle.param->getValue(), 0.0f);

    MidiParam held ("H", { 0.0f, 1.0f });
    // In this mode the value stays on while at least one mapped note is held, which needs a record
    // of each mapping's state and not just the last message.
    held.setTriggerMode (2);
    MidiMessageParsed first, second;
    // Learned with velocity 1 but played with 127 below, so matching goes by the note and not by
    // how hard it is struck.
    first.message = juce::MidiMessage::noteOn (1, 36, (juce::uint8) 1);
    second.message = juce::MidiMessage::noteOn (1, 38, (juce::uint8) 1);
    held.mapMidiCommand (first);
    held.mapMidiCommand (second);

    feed (held, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127));
    feed (held, juce::MidiMessage::noteOn (1, 38, (juce::uint8) 127));
    EXPECT_EQ (held.param->getValue(), 1.0f);

    feed (held, juce::MidiMessage::noteOff (1, 38)); // the other pad is still down
    EXPECT_EQ (held.param->getValue(), 1.0f);

    feed (held, juce::MidiMessage::noteOff (1, 36));
    EXPECT_EQ (held.param->getValue(), 0.0f);

    MidiParam plain ("C", { 0.0f, 1.0f });
    plain.onMidiMatched (0.25f, 0.0);
    EXPECT_FLOAT_EQ (plain.param->getValue(), 0.25f);
    // 0.25 * 127 = 31.75, cut to 31 rather than rounded up.
    EXPECT_EQ (plain.getMidiValue(), 31);
}

//==============================================================================
TEST_F (MidiParamValuePath, ImmediateGesturesAreSentOncePerOpenAndClose)
{
    Host host;
    auto* p = static_cast<MidiParam*> (host.add (new MidiParam ("G", { 0.0f, 1.0f })));

    p->startGesture();
    p->startGesture();
    EXPECT_TRUE (p->isEnabled());
    p->endGesture();
    p->endGesture();

    // Two starts and two ends reach the host as a single pair. JUCE expects each begin to be
    // matched by one end before the next, so repeats must be held back.
    EXPECT_EQ (host.count (Host::Event::gestureBegin), 1);
    EXPECT_EQ (host.count (Host::Event::gestureEnd), 1);
    EXPECT_FALSE (p->param->isGestureOpen());

    // Belongs to no host, so neither the immediate nor the deferred form may announce a gesture.
    MidiParam loose ("Loose", { 0.0f, 1.0f });
    GestureListener listener;
    loose.addListener (&listener);
    loose.startGesture();
    loose.endGesture();
    // Switches to the deferred form, where a timer sends the end; that is why the test waits for
    // the timer to stop before it reads the count.
    DawSupportsSyncAutomation = true;
    loose.startGesture();
    loose.endGesture();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! loose.isTimerRunning(); })); // the deferred end has run
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (listener.calls, 0);
    loose.removeListener (&listener);
}

TEST_F (MidiParamValuePath, DeferredGestureEndsAfterAQuietTenthOfASecond)
{
    // Replaces the host check with a fixed answer, so the deferred form can be tested whatever
    // program runs the test.
    HostDetection::setBitwigQuery ([] { return true; });
    HostDetection::applyToSyncAutomationFlag();
    ASSERT_TRUE (DawSupportsSyncAutomation.load());

    Host host;
    auto* p = static_cast<MidiParam*> (host.add (new MidiParam ("G", { 0.0f, 1.0f })));

    p->startGesture();
    EXPECT_EQ (host.count (Host::Event::gestureBegin), 0); // begin only from the message thread
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Host::Event::gestureBegin) == 1; }));

    // Five changes from 0.1 to 0.5, each delivered before the next, as in a slow drag. They must
    // neither close the gesture nor open another.
    for (int i = 1; i <= 5; ++i)
    {
        p->updateValue (0.1f * (float) i, true, 0.0);
        ASSERT_TRUE (gktest::settleNotices());
    }

    // Taken after the last change and before the end is requested, since the quiet time is
    // measured from the last change and not from the call to endGesture.
    const auto lastChange = p->getLastChangeMs();
    p->endGesture();
    EXPECT_EQ (host.count (Host::Event::gestureEnd), 0);

    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Host::Event::gestureEnd) == 1; }));

    for (const auto& e : host.getEvents())
    {
        if (e.kind == Host::Event::gestureEnd)
        {
            // The recorded time of the end event must lie at least 100 ms after the last change.
            EXPECT_GE (e.timeMs - lastChange, 100u);
        }
    }

    EXPECT_EQ (host.count (Host::Event::gestureBegin), 1);
}

TEST_F (MidiParamValuePath, GesturesFromTheAudioThreadReachTheHostFromTheMessageThread)
{
    for (const bool deferred : { false, true })
    {
        // Set before the gesture starts, because the flag decides which of the two forms it takes.
        DawSupportsSyncAutomation = deferred;
        Host host;
        auto* p = static_cast<MidiParam*> (host.add (new MidiParam ("G", { 0.0f, 1.0f })));

        // opened and closed before the message thread looks: the host still hears both
        std::thread audio ([p]
        {
            p->startGesture();
            p->updateValue (0.7f, true, 0.0);
            p->endGesture();
        });

        audio.join();
        // No messages have been pumped since the thread ran, so an event here would have been sent
        // from the audio thread itself.
        EXPECT_TRUE (host.getEvents().empty()) << deferred;

        ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Host::Event::gestureEnd) == 1; })) << deferred;
        EXPECT_EQ (host.count (Host::Event::gestureBegin), 1) << deferred;
        // At least one, not exactly one, as this test is about the gesture pair and leaves the
        // number of value notices open.
        EXPECT_GE (host.count (Host::Event::value), 1) << deferred;
        // at once: begin, the value, end; deferred, the begin follows the value notice
        if (! deferred)
        {
            EXPECT_EQ (host.getEvents().front().kind, Host::Event::gestureBegin);
            EXPECT_EQ (host.getEvents().back().kind, Host::Event::gestureEnd);
        }
    }
}

// The same query steers both the flag and the detection result, so a negative answer keeps
// gestures in the form that sends them from the call.
TEST_F (MidiParamValuePath, HostDetectionLeavesTheImmediateFormForOtherHosts)
{
    HostDetection::setBitwigQuery ([] { return false; });
    HostDetection::applyToSyncAutomationFlag();
    EXPECT_FALSE (DawSupportsSyncAutomation.load());
    EXPECT_FALSE (HostDetection::isBitwig());
}
