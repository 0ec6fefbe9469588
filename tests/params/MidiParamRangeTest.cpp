/*
 * Checks how a MidiParam keeps apart its stored value in real units, the 0 to 1 position that the
 * host sees, and a modulation offset added on top. The first tests cover ranges, units and the
 * enabled state. The next ones step modulation by sample counts, as audio blocks would, and the
 * last covers two parameters sharing one value object.
 */
#include "params/ParameterReferencer.h"

#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using MidiParamRange = gktest::ParamTestFixture;

    // A ChangeBroadcaster delivers through the message queue and merges changes that are still
    // pending, so the count moves only when messages run and is not one per change.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };
} // namespace

//==============================================================================
TEST_F (MidiParamRange, SetRangeWidensOrReplacesTheFullRangeAndClampsTheValue)
{
    MidiParam unit ("U", { 0.0f, 1.0f });
    unit.setParamValue (0.3f);
    // The new range lies wholly outside 0 to 1 and replaces it, and the stored 0.3 is pulled up to
    // the new minimum, 20.
    unit.setRange (20.0f, 50.0f);
    EXPECT_EQ (unit.getNormalisableRange().start, 20.0f);
    EXPECT_EQ (unit.getNormalisableRange().end, 50.0f);
    EXPECT_EQ (unit.getCurrentRange().start, 20.0f);
    EXPECT_EQ (unit.getCurrentRange().end, 50.0f);
    EXPECT_EQ (unit.param->getValue(), 20.0f);

    MidiParam wide ("W", { 0.0f, 100.0f });
    // Reaching below the old start is enough to replace the full range: its end drops from 100 to
    // 50 instead of the two ranges being joined.
    wide.setRange (-10.0f, 50.0f);
    EXPECT_EQ (wide.getNormalisableRange().start, -10.0f);
    EXPECT_EQ (wide.getNormalisableRange().end, 50.0f);

    MidiParam narrow ("N", { 0.0f, 100.0f });
    narrow.setRange (10.0f, 40.0f);
    EXPECT_EQ (narrow.getNormalisableRange().end, 100.0f); // contained: only the current range moves
    EXPECT_EQ (narrow.getCurrentRange().end, 40.0f);

    ASSERT_TRUE (gktest::settleNotices()); // the messages of the changes above come before the count
    ChangeCounter counter;
    narrow.addChangeListener (&counter);
    narrow.setRange (10.0f, 40.0f);
    ASSERT_TRUE (gktest::settleNotices()); // a change message would have come by now
    EXPECT_EQ (counter.calls, 0);
    narrow.removeChangeListener (&counter);
}

TEST_F (MidiParamRange, MeasuresNeedBeatQuantisation)
{
    MidiParam p ("Time", { 0.0f, 1000.0f });
    p.setUnits ("ms");
    // Refused without beat quantisation, so the label stays "ms". The same call succeeds once
    // setQProps has been given the beat type.
    p.setUnits ("meas");
    EXPECT_EQ (p.getLabel(), "ms");

    p.setQProps (ParameterValueObject::beat, { 0.0f, 4.0f }, 0);
    p.setUnits ("meas");
    EXPECT_EQ (p.getLabel(), "meas");
    EXPECT_EQ (p.param->unQProps.units, "meas");
}

TEST_F (MidiParamRange, EnabledStateFollowsTheValueObjectAndGestures)
{
    MidiParam p ("E", { 0.0f, 1.0f });
    ChangeCounter counter;
    p.addChangeListener (&counter);

    p.setEnabled (false);
    EXPECT_FALSE (p.isEnabled());
    // An open gesture makes the parameter report itself as enabled although it was switched off.
    p.param->setGestureOpen (true);
    EXPECT_TRUE (p.isEnabled());
    p.param->setGestureOpen (false);

    ASSERT_TRUE (gktest::pumpUntil ([&] { return counter.calls > 0; }));
    p.removeChangeListener (&counter);
}

//==============================================================================
TEST_F (MidiParamRange, ModulationRampsTheOffsetAcrossBlocks)
{
    MidiParam p ("Freq", { 0.0f, 100.0f });
    p.setParamValue (20.0f);
    // The ramp lasts 50 ms, for example 2205 samples at 44100 Hz. The steps below need it to be
    // over 2000 samples and at most 3000, so that the third one runs past the end and stops at
    // 0.1.
    const int rampLength = (int) std::floor (shared->deviceSetup.sampleRate * 0.05);

    p.setMod (0.6f);
    EXPECT_FLOAT_EQ (p.param->getValue(), 50.0f); // 0.2 + 0.6 x 0.5 at once
    EXPECT_FLOAT_EQ (p.getValue(), 0.2f);         // the host keeps seeing the base

    p.setMod (0.2f); // offset 0.3 -> 0.1 over the ramp
    EXPECT_FLOAT_EQ (p.param->getValue(), 50.0f);

    struct Step
    {
        int samples;
        float expectedOffset;
    };

    const Step steps[] = {
        { 1000, 0.3f - 0.2f * 1000.0f / (float) rampLength },
        { 1000, 0.3f - 0.2f * 2000.0f / (float) rampLength },
        { 1000, 0.1f },
        { 512, 0.1f },
    };

    for (const auto& s : steps)
    {
        p.advanceModulation (s.samples);
        EXPECT_NEAR (p.param->getValue(), 100.0f * (0.2f + s.expectedOffset), 1.0e-3f) << s.samples;
    }

    // Still true with the ramp finished, because modulation stays active until endMod.
    EXPECT_TRUE (p.needsModulationStep());

    p.updateValue (0.4f, true, 0.0); // moves the base, not the stored value
    EXPECT_FLOAT_EQ (p.getModulationBase(), 0.4f);

    // The base is now 0.4, so with no offset left the stored value settles at 40.
    p.setMod (0.00005f); // counts as 0: ramps to no offset
    p.advanceModulation (rampLength);
    EXPECT_NEAR (p.param->getValue(), 40.0f, 1.0e-3f);

    // Ends without a glide: the base returns to -1, its value when no modulation is active, and
    // the host position becomes 0.4.
    p.endMod (false);
    EXPECT_EQ (p.getModulationBase(), -1.0f);
    EXPECT_FLOAT_EQ (p.param->getValue(), 40.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.4f);
    EXPECT_FALSE (p.needsModulationStep());
}

TEST_F (MidiParamRange, GlidingEndFinishesWhenTheRampRunsOut)
{
    MidiParam p ("Freq", { 0.0f, 100.0f });
    p.setParamValue (20.0f);
    p.setMod (0.6f);
    p.setMod (0.6f); // second call sets the ramp length

    p.endMod (true);
    EXPECT_FLOAT_EQ (p.param->getValue(), 20.0f); // the base is stored at once
    EXPECT_NE (p.getModulationBase(), -1.0f);

    const int rampLength = (int) std::floor (shared->deviceSetup.sampleRate * 0.05);
    // Leaves 1000 steps. The first block of 512 leaves 488, and the second uses those up, which is
    // when the base is cleared.
    p.advanceModulation (rampLength - 1000);
    EXPECT_NE (p.getModulationBase(), -1.0f);
    p.advanceModulation (512);
    EXPECT_NE (p.getModulationBase(), -1.0f); // 488 steps left
    p.advanceModulation (512);
    EXPECT_EQ (p.getModulationBase(), -1.0f);
    EXPECT_FLOAT_EQ (p.param->getValue(), 20.0f);
}

TEST_F (MidiParamRange, ModulationOfAnInvertedParameterStartsFromItsStoredValue)
{
    MidiParam p ("Inv", { 0.0f, 100.0f });
    p.setInverted (true);
    p.setValue (0.8f); // host position 0.8: stored 20
    ASSERT_FLOAT_EQ (p.param->getValue(), 20.0f);

    // Starting from the host position of 0.8 instead of the stored value would make this 80.
    p.setMod (0.0f);
    EXPECT_FLOAT_EQ (p.param->getValue(), 20.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.8f);
}

//==============================================================================
TEST_F (MidiParamRange, LinkedParametersMoveTogetherUntilDetached)
{
    MidiParam a ("A", { 0.0f, 10.0f });
    MidiParam b ("B", { 0.0f, 1.0f });
    // From here b works on a's value object and range, so 0.5 on b becomes 5 on a. Passing false
    // lets b keep its own name.
    b.linkToParam (&a, false);
    EXPECT_EQ (b.getName(), "B");

    b.updateValue (0.5f, true, 0.0);
    EXPECT_FLOAT_EQ (a.param->getValue(), 5.0f);
    EXPECT_FLOAT_EQ (a.getValue(), 0.5f);

    // Detaching gives b a fresh value object with its own name, value and range, so moving b no
    // longer reaches a.
    b.linkToParam (nullptr);
    EXPECT_EQ (b.getName(), "none");
    EXPECT_NE (b.param.get(), a.param.get());
    EXPECT_EQ (b.param->getValue(), 0.0f);
    EXPECT_EQ (b.getNormalisableRange().end, 1.0f);

    b.updateValue (1.0f, true, 0.0);
    EXPECT_FLOAT_EQ (a.param->getValue(), 5.0f);
    // A count of 1 shows that b has let go of the shared object and a alone holds it.
    EXPECT_EQ (a.param->getReferenceCount(), 1);
}
