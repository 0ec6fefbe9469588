/*
 * Checks when a processor counts as changed since its last applied state, and which events tell
 * its change listeners so. Most tests start from a host whose processor has been made clean, then
 * edit parameters, touch the state or meta tree, or send gestures, and read the flag back.
 * Parameter edits and state loads take effect through messages or a worker, so the tests pump or
 * settle the message queue before they check. The live mode test uses the same fixture to follow
 * the Enabled parameter while controls are held.
 */
#include "core/InternalPlugin.h"

#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/MillisecondClock.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class DirtyState : public gktest::ParamTestFixture
    {
    protected:
        /** A processor with an applied state: clean. */
        std::unique_ptr<ProcessorTestHost> makeCleanHost()
        {
            // A new processor starts dirty, so it is made clean by applying its own saved state.
            // Waiting for idle first keeps start-up work from overlapping the save.
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
            host->restoreState (host->saveState());
            EXPECT_TRUE (gktest::settleNotices());
            // Edits below must come after the job's last store by the millisecond clock that
            // stamps both.
            gktest::waitForTheMillisecondClockToMove();
            return host;
        }

        static TestProcessor& processorOf (ProcessorTestHost& host)   { return host.as<TestProcessor>(); }
    };

    struct ChangeCounter : juce::ChangeListener
    {
        // JUCE's sendChangeMessage delivers from the message loop and merges sends still pending,
        // so calls has to be read after pumping.
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };
} // namespace

//==============================================================================
TEST_F (DirtyState, FreshIsDirtyAppliedIsCleanAndAnEditMakesItDirtyAgain)
{
    TestProcessor fresh;
    EXPECT_TRUE (fresh.isDirty());

    auto host = makeCleanHost();
    auto& p = processorOf (*host);
    ASSERT_FALSE (p.isDirty());

    ChangeCounter counter;
    p.addChangeListener (&counter);

    p.level->updateValue (0.4f);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return counter.calls > 0; }));
    ASSERT_TRUE (gktest::settleNotices()); // a second message would have come by now

    EXPECT_TRUE (p.isDirty());
    EXPECT_TRUE ((bool) p.getStateTree().getProperty ("dirty"));
    EXPECT_EQ (counter.calls, 1);
    // The counter is a local destroyed before the host, so it must be unregistered while both
    // exist.
    p.removeChangeListener (&counter);
}

TEST_F (DirtyState, MetaParametersUnknownIndicesAndLoadsLeaveItClean)
{
    auto host = makeCleanHost();
    auto& p = processorOf (*host);

    // The flag has to be set before the value changes. Settling then matters: without it the clean
    // check could pass merely because the notice had not arrived.
    p.session->isMeta = true;
    p.session->updateValue (0.9f);
    ASSERT_TRUE (gktest::settleNotices()); // the host notice has come
    EXPECT_FALSE (p.isDirty());

    p.parameterValueChanged (-1, 0.3f);
    EXPECT_FALSE (p.isDirty());

    // an edit while the worker applies a state
    p.holdApply = true;
    const auto state = host->saveState();
    p.setStateInformation (state.getData(), (int) state.getSize());
    // Dispatches the load request by hand until the worker reports that it is parked inside the
    // apply, so the edit below surely falls within the load.
    ASSERT_TRUE (gktest::pumpUntil ([&] { p.loadRequest.dispatchPendingMessages(); return p.applyHeld.load(); }));
    p.parameterValueChanged (0, 0.3f);
    EXPECT_FALSE ((bool) p.getMetaTree().getProperty ("dirty", false));
    p.holdApply = false;
    ASSERT_TRUE (host->waitUntilIdle());
}

TEST_F (DirtyState, DirtyPropertiesBelowTheTreesOnlyEverMakeItDirty)
{
    auto host = makeCleanHost();
    auto& p = processorOf (*host);

    p.getStateTree().setProperty ("dirty", false, nullptr);
    EXPECT_FALSE (p.isDirty());

    p.setDirty (true);
    p.getStateTree().setProperty ("dirty", false, nullptr);
    EXPECT_TRUE (p.isDirty()); // only setDirty (false) cleans

    p.setDirty (false);
    // The flag is also noticed on a child node and under the spelling "Dirty".
    auto below = p.getMetaTree().getOrCreateChildWithName ("asset", nullptr);
    below.setProperty ("Dirty", true, nullptr);
    EXPECT_TRUE (p.isDirty());
}

TEST_F (DirtyState, LiveModeHoldsEnabledWhileAnyControlIsGrabbed)
{
    auto host = makeCleanHost();
    auto& p = processorOf (*host);

    p.liveParam.updateValue (1.0f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return p.enabledParam.getTriggerMode() == 2; }));
    EXPECT_EQ (p.enabledParam.param->colour.getARGB(), 0xffadd8e6u);

    // Enabled starts at 0, so the first grab has to raise it.
    p.enabledParam.param->setStoredValue (0.0f);

    struct Step { int index; bool starting; float enabledAfter; };

    // The held set goes {0}, {0, 1}, {1}, {1}, {}. Counting starts and ends without their indices
    // would give 1, 2, 1, 0 and drop Enabled one step too early.
    const Step steps[] = {
        { 0, true,  1.0f },   // grab one control
        { 1, true,  1.0f },   // grab a second
        { 0, false, 1.0f },   // let go of the first
        { 2, false, 1.0f },   // an end for a control never grabbed changes nothing
        { 1, false, 0.0f },   // let go of the last
    };

    for (const auto& s : steps)
    {
        p.parameterGestureChanged (s.index, s.starting);
        EXPECT_EQ (p.enabledParam.param->getValue(), s.enabledAfter) << s.index << (s.starting ? " starts" : " ends");
    }

    // with Live off, gestures leave Enabled alone
    p.liveParam.updateValue (0.0f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return p.enabledParam.getTriggerMode() == 1; }));
    EXPECT_EQ (p.enabledParam.param->colour.getARGB(), 0xffffd700u);

    p.parameterGestureChanged (0, true);
    // The last release left Enabled at 0, so a grab that still acted would show as 1.
    EXPECT_EQ (p.enabledParam.param->getValue(), 0.0f);
    p.parameterGestureChanged (0, false);
}

TEST_F (DirtyState, TreeChangesSendTheProcessorsChangeMessage)
{
    auto host = makeCleanHost();
    auto& p = processorOf (*host);

    ChangeCounter counter;
    p.addChangeListener (&counter);

    p.getMetaTree().appendChild (juce::ValueTree ("asset"), nullptr);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return counter.calls >= 1; }));

    // Reset so that the next wait needs a further callback.
    counter.calls = 0;
    p.clearMetaAndState(); // the listeners are redirected
    EXPECT_TRUE (gktest::pumpUntil ([&] { return counter.calls >= 1; }));
    EXPECT_TRUE (p.getCurrentPresetName().isEmpty());

    p.removeChangeListener (&counter);
}
