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

    The timer is the hook of a delayed clear (clear once clearStartTime lies more than
    clearDelayMs back). Nothing starts it, so it never runs; it stays so that a held "Clear"
    can use it without a change of this class's shape.

    Runs on whichever thread delivers the notice, and takes no lock. The deck owns it and builds
    it after its parameters are registered.
*/
class SamplePlayerMidiAdaptor : public juce::Timer,
                                public juce::AudioProcessorParameter::Listener
{
public:
    /** Listens to every parameter of the deck's array, in index order. */
    explicit SamplePlayerMidiAdaptor (SamplePlayer& deck);

    /** Stops listening to every parameter of the deck's array. */
    ~SamplePlayerMidiAdaptor() override;

    /** The delayed clear: once more than clearDelayMs have passed since clearStartTime, clears
        the deck and stops. Never started. Message thread. */
    void timerCallback() override;

    /** The action of the parameter at parameterIndex of the deck's array; newValue is its new
        value in the 0..1 form of the notice. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** Nothing. */
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    static constexpr double clearDelayMs = 2000.0;

private:
    /** True when the deck has a clip that is not loading and holds samples. */
    bool isClipLoaded() const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    SamplePlayer& deck;
    double clearStartTime = 0.0; // millisecond counter; set by nothing yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerMidiAdaptor)
};
