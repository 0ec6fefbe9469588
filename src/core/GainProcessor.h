#pragma once

#include "InternalPlugin.h"

//==============================================================================
/**
    The built-in gain effect (type 40): one "Gain" control in decibels, -100 .. +24 dB with 0 dB
    at the centre of the control, applied to every channel with a linear ramp across each block
    from the previous block's gain. The bottom of the range is silence, and the first block fades
    in from silence.
*/
class GainProcessor : public InternalPlugin
{
public:
    GainProcessor();
    ~GainProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void* getPlatformSpecificData() override;
    void releaseResources() override;
    void valueChanged (juce::Value&) override;

    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** The gain stage; MIDI is left as it is. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** A 150 x 150 panel with one 60 x 60 slider per host parameter, the first centred.
        Message thread. */
    juce::Component* createNativeUI() override;

    void loadScene (juce::ValueTree root) override;
    void saveScene (juce::ValueTree root) override;

    /** The linear gain in force for a value in dB: 10^(dB/20) above -100 dB, else 0. */
    static double gainForDecibels (double dB) noexcept;

    /** "Gain" in dB. */
    MidiParam* gain = nullptr;

    /** The linear gain that ended the previous block. Audio thread. */
    double lastGain = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
