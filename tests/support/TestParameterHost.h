#pragma once

#include "InertProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class MidiParam;

namespace gktest
{
    //==============================================================================
    /**
        A bare processor that registers parameters the way a plug-in does and records what a host
        wrapper would receive: value notifications and gesture begin and end, per host index.

        Registered parameters belong to the processor (JUCE's parameter tree deletes them).
        Events may arrive on any thread; reads take the same lock.
    */
    class TestParameterHost : public InertProcessor<juce::AudioProcessor>
    {
    public:
        struct Event
        {
            enum Kind { value, gestureBegin, gestureEnd };

            Kind kind;
            int index;
            float newValue;
            juce::uint32 timeMs;
        };

        TestParameterHost();
        ~TestParameterHost() override;

        /** Registers p with the host (it gets the next index) and returns it. */
        MidiParam* add (MidiParam* p);

        std::vector<Event> getEvents() const;
        int count (Event::Kind kind, int index = -1) const;
        void clearEvents();

        //==============================================================================
        const juce::String getName() const override                      { return "Test Host"; }

    private:
        class Recorder : public juce::AudioProcessorListener
        {
        public:
            explicit Recorder (TestParameterHost& h) : host (h) {}
            void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override;
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

        private:
            TestParameterHost& host;
        };

        void record (Event::Kind kind, int index, float v);

        Recorder recorder { *this };
        juce::CriticalSection eventLock;
        std::vector<Event> events;
    };
} // namespace gktest
