/*
 * Pins down the contract of ParameterValueObject: what it holds at the start, when a store tells
 * its listeners, and how real-time points queue up. A normal store that changes the value stamps
 * lastChangeMs and calls the listeners synchronously. A real-time point changes the value without
 * calling them, and is kept for a later take once recording is on. Listeners are held by pointer
 * and are declared after the value here, so they die first and each test removes them before it
 * ends.
 */
#include "params/ParameterValueObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // Appends its tag to a log shared by several listeners, so the log shows the order of calls.
    struct RecordingListener : ParameterValueObject::Listener
    {
        RecordingListener (std::vector<int>& log, int id) : order (log), tag (id) {}
        void PVO_Changed (ParameterValueObject&) override { order.push_back (tag); }

        std::vector<int>& order;
        int tag;
    };
} // namespace

TEST (ParameterValueObject, StartsAsSpecified)
{
    ParameterValueObject v;
    EXPECT_EQ (v.getValue(), 0.0f);
    EXPECT_EQ (v.QIndex, 0);
    // 1 is the resting pitch index, unlike QIndex, which rests at 0.
    EXPECT_EQ (v.pitch_QIndex, 1);
    EXPECT_EQ (v.quantType, ParameterValueObject::unquantized);
    EXPECT_EQ (v.colour, juce::Colours::white);
    EXPECT_FALSE (v.isGestureOpen());
    EXPECT_FALSE ((bool) v.getGestureValue().getValue());
    EXPECT_TRUE ((bool) v.enabled.getValue());
    EXPECT_EQ (v.unQProps.fullRange.start, 0.0f);
    EXPECT_EQ (v.unQProps.fullRange.end, 1.0f);
}

TEST (ParameterValueObject, TinyValuesStoreAsZeroAndRepeatsAreSilent)
{
    ParameterValueObject v;
    std::vector<int> log;
    RecordingListener a (log, 1);
    v.add_PVO_Listener (&a);

    // each change is stamped with the millisecond counter (0 stands for "not stamped" here)
    const auto start = juce::Time::getMillisecondCounter();
    v.lastChangeMs = 0;
    v.setStoredValue (0.5f);
    EXPECT_EQ (log.size(), 1u);
    EXPECT_GE (v.lastChangeMs.load(), start);
    EXPECT_LE (v.lastChangeMs.load(), juce::Time::getMillisecondCounter());

    v.lastChangeMs = 0;
    // 5e-9 is stored as exact zero. That still differs from the earlier 0.5, so it counts as a
    // change and is stamped and told.
    v.setStoredValue (5.0e-9f);
    EXPECT_EQ (v.getValue(), 0.0f);
    EXPECT_EQ (log.size(), 2u);
    EXPECT_GE (v.lastChangeMs.load(), start);

    v.lastChangeMs = 0;
    v.setStoredValue (0.0f); // unchanged: no stamp, no call
    EXPECT_EQ (log.size(), 2u);
    EXPECT_EQ (v.lastChangeMs.load(), 0u);

    v.remove_PVO_Listener (&a);
}

TEST (ParameterValueObject, ListenersAreToldLastRegisteredFirstAndOnlyOnce)
{
    ParameterValueObject v;
    std::vector<int> log;
    RecordingListener a (log, 1), b (log, 2);

    v.add_PVO_Listener (&a);
    v.add_PVO_Listener (&b);
    // Adding a listener again neither doubles its calls nor moves it: b, added last, is still told
    // first.
    v.add_PVO_Listener (&a);

    v.setStoredValue (1.0f);
    EXPECT_EQ (log, (std::vector<int> { 2, 1 }));

    v.remove_PVO_Listener (&b);
    v.remove_PVO_Listener (&b); // absent: nothing happens
    v.setStoredValue (0.25f);
    EXPECT_EQ (log, (std::vector<int> { 2, 1, 1 }));

    v.remove_PVO_Listener (&a);
}

TEST (ParameterValueObject, SetQPropsMakesTypesAvailableWithoutSwitching)
{
    ParameterValueObject v;
    v.setUnits ("Hz");

    // Fills in the beat properties, default units included, but the active type and units stay as
    // they were until a quantise mode is chosen.
    v.setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 4.0f }, 1);
    EXPECT_TRUE (v.beatProps.enabled);
    EXPECT_EQ (v.beatProps.units, "meas");
    EXPECT_EQ (v.beatProps.currentRange.end, 4.0f);
    EXPECT_EQ (v.quantType, ParameterValueObject::unquantized);
    EXPECT_EQ (v.units, "Hz");

    v.setQProps (ParameterValueObject::pitch, { -24.0f, 24.0f }, 1);
    EXPECT_TRUE (v.pitchProps.keySelectable);
    EXPECT_EQ (v.pitchProps.units, "semis");

    // A type outside the enum must leave the existing ranges untouched.
    v.setQProps ((ParameterValueObject::QuantizeType) 7, { 0.0f, 9.0f }, 0);
    EXPECT_EQ (v.unQProps.fullRange.end, 1.0f);
}

TEST (ParameterValueObject, RealTimePointsAreTakenInTimeOrderWithTheFirstOfATimeKept)
{
    ParameterValueObject v;
    std::vector<int> log;
    RecordingListener a (log, 1);
    v.add_PVO_Listener (&a);

    ParameterValueObject::RealTimeCurve taken[8];
    v.addRealTimePoint (0.5f, 1.0f);
    EXPECT_FALSE (v.hasRealTimePoints()) << "a value object records points only once asked to";
    EXPECT_EQ (v.takeRealTimePoints (taken, 8), 0);

    v.setRecordsRealTime (true);
    // Arguments are value, then time. Sorted by time with the first arrival kept, the five points
    // become 0.7 at 2, 0.3 at 5 and 0.2 at 7; 0.9 and 0.1 come second at their times and are
    // dropped.
    v.addRealTimePoint (0.3f, 5.0f);
    v.addRealTimePoint (0.7f, 2.0f);
    v.addRealTimePoint (0.9f, 5.0f);
    v.addRealTimePoint (0.1f, 2.0f);
    v.addRealTimePoint (0.2f, 7.0f);
    EXPECT_TRUE (v.hasRealTimePoints());
    // The last point is already the current value before anything is taken.
    EXPECT_EQ (v.getValue(), 0.2f);

    ASSERT_EQ (v.takeRealTimePoints (taken, 8), 3);
    EXPECT_EQ (taken[0].value, 0.7f);
    EXPECT_EQ (taken[0].time, 2.0);
    EXPECT_EQ (taken[1].value, 0.3f);
    EXPECT_EQ (taken[1].time, 5.0);
    EXPECT_EQ (taken[2].value, 0.2f);
    EXPECT_FALSE (v.hasRealTimePoints());
    EXPECT_EQ (v.takeRealTimePoints (taken, 8), 0) << "a take empties the queue";
    EXPECT_TRUE (log.empty());

    v.remove_PVO_Listener (&a);
}

// Points beyond the capacity are dropped, never blocking the writer; points beyond the room a
// take has stay for the next take.
TEST (ParameterValueObject, RealTimePointsDropOnlyWhenFullAndWaitWhenTheTakeIsShort)
{
    ParameterValueObject v;
    v.setRecordsRealTime (true);
    constexpr int cap = ParameterValueObject::maxRealTimePoints;

    for (int i = 0; i < cap + 10; ++i)
        v.addRealTimePoint (1.0f, (float) i);

    // Larger than the queue can fill, so the second take is limited by what is queued and not by
    // the buffer.
    ParameterValueObject::RealTimeCurve taken[cap + 10];
    ASSERT_EQ (v.takeRealTimePoints (taken, 4), 4);
    EXPECT_EQ (taken[3].time, 3.0);
    // The first take removed times 0 to 3, leaving cap - 4 points, the last of them at index cap -
    // 5 with time cap - 1.
    ASSERT_EQ (v.takeRealTimePoints (taken, cap + 10), cap - 4);
    EXPECT_EQ (taken[cap - 5].time, (double) (cap - 1)) << "the points past the capacity were dropped";
}

TEST (ParameterValueObject, ResetToMaxRangeNeitherClampsNorTells)
{
    ParameterValueObject v;
    std::vector<int> log;
    RecordingListener a (log, 1);

    v.setQProps (ParameterValueObject::unquantized, { 0.0f, 10.0f }, 0);
    v.unQProps.currentRange = { 2.0f, 4.0f };
    // 20 lies outside both ranges, since a plain store does not clamp. The listener is added
    // afterwards so that this store stays out of the log.
    v.setStoredValue (20.0f);
    v.add_PVO_Listener (&a);

    v.resetToMaxRange();
    EXPECT_EQ (v.unQProps.currentRange.start, 0.0f);
    EXPECT_EQ (v.unQProps.currentRange.end, 10.0f);
    EXPECT_EQ (v.getValue(), 20.0f);
    EXPECT_TRUE (log.empty());

    v.remove_PVO_Listener (&a);
}
