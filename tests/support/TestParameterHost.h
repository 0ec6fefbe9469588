#pragma once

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
    class TestParameterHost : public juce::AudioProcessor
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
        using juce::AudioProcessor::processBlock;
        const juce::String getName() const override                      { return "Test Host"; }
        void prepareToPlay (double, int) override                         {}
        void releaseResources() override                                  {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                      { return 0.0; }
        bool acceptsMidi() const override                                 { return true; }
        bool producesMidi() const override                                { return false; }
        juce::AudioProcessorEditor* createEditor() override               { return nullptr; }
        bool hasEditor() const override                                   { return false; }
        int getNumPrograms() override                                     { return 1; }
        int getCurrentProgram() override                                  { return 0; }
        void setCurrentProgram (int) override                             {}
        const juce::String getProgramName (int) override                  { return {}; }
        void changeProgramName (int, const juce::String&) override        {}
        void getStateInformation (juce::MemoryBlock&) override            {}
        void setStateInformation (const void*, int) override              {}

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
