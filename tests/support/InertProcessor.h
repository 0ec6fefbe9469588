#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace gktest
{
    /** A processor (or plug-in instance, by Base) that does nothing: no audio, MIDI, editor,
        programs or state. Test doubles derive from it and add only what they are about. */
    template <typename Base>
    class InertProcessor : public Base
    {
    public:
        using Base::Base;

        using juce::AudioProcessor::processBlock;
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
    };
} // namespace gktest
