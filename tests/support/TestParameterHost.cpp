/*
 * Logs the parameter notifications a processor sends its listeners, each with a millisecond time,
 * for a test to check later. The processor listens to itself through the recorder, whose parameter
 * callbacks all go through record() under the lock the readers take.
 */
#include "TestParameterHost.h"

#include "params/ParameterReferencer.h"

namespace gktest
{
    TestParameterHost::TestParameterHost()
    {
        addListener (&recorder);
    }

    TestParameterHost::~TestParameterHost()
    {
        // Detached while the recorder, lock and event list still exist; the base class outlives
        // them.
        removeListener (&recorder);
    }

    MidiParam* TestParameterHost::add (MidiParam* p)
    {
        addParameter (p);
        return p;
    }

    void TestParameterHost::record (Event::Kind kind, int index, float v)
    {
        const juce::ScopedLock sl (eventLock);
        events.push_back ({ kind, index, v, juce::Time::getMillisecondCounter() });
    }

    std::vector<TestParameterHost::Event> TestParameterHost::getEvents() const
    {
        const juce::ScopedLock sl (eventLock);
        // Copied under the lock, so the caller can walk the result while new events arrive.
        return events;
    }

    int TestParameterHost::count (Event::Kind kind, int index) const
    {
        const juce::ScopedLock sl (eventLock);
        int n = 0;

        // A negative index matches every parameter: after value events for 0 and 1, count (value)
        // is 2 and count (value, 1) is 1.
        for (const auto& e : events)
            if (e.kind == kind && (index < 0 || e.index == index))
                ++n;

        return n;
    }

    void TestParameterHost::clearEvents()
    {
        const juce::ScopedLock sl (eventLock);
        events.clear();
    }

    void TestParameterHost::Recorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v)
    {
        host.record (Event::value, index, v);
    }

    void TestParameterHost::Recorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        // A gesture carries no value; the 0 is filler.
        host.record (Event::gestureBegin, index, 0.0f);
    }

    void TestParameterHost::Recorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
    {
        host.record (Event::gestureEnd, index, 0.0f);
    }
} // namespace gktest
