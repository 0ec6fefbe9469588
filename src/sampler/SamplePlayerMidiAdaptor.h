#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class SamplePlayer;
class MySharedData;

//==============================================================================
/**
    Turns changes of a sampler deck's parameters (from the host, learned MIDI, the interface or a
    preset) into deck actions: record, stop, stack, clear, clearing cues, resync and the play-mode
    refresh. It listens to every parameter of the deck's array; parameters the block reads on its
    own (trigger points, mixer, envelope, slices) have no action here.

    Runs on whichever thread delivers the notice. The deck owns it.
*/
class SamplePlayerMidiAdaptor : public juce::Timer,
                                public juce::AudioProcessorParameter::Listener
{
public:
    explicit SamplePlayerMidiAdaptor (SamplePlayer& deck);
    ~SamplePlayerMidiAdaptor() override;

    void timerCallback() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

private:
    SamplePlayer& deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerMidiAdaptor)
};
