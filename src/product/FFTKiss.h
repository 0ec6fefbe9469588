#pragma once

#include "FFTEngine.h"
#include "core/InternalPlugin.h"

//==============================================================================
/**
    The built-in "FFT Processor" (type 12): an FFTEngine packaged as a processor. Its audio and
    MIDI pass through unchanged; each block only feeds a copy of channel 0 to the engine's input
    queue for the spectrum view, and stamps signalPresent and lastBlockTime.

    The engine's size lock is this processor's callback lock, so a size change waits for the audio
    block in progress and never runs inside one. prepareToPlay sizes the two-second recordBuffer and
    sets the size to a tenth of the sample rate (8192 at 44.1 and 48 kHz, 16384 at 88.2 and 96 kHz).

    It declares no parameters of its own; "Enabled" (the base's) gates the block path.

    Threads: construction, destruction and createNativeUI on the message thread; prepareToPlay under
    the callback lock; processBlock on the audio thread.
*/
class FFTProcessor : public InternalPlugin,
                     public FFTEngine
{
public:
    /** Stereo "In" and "Out", type 12, "Enabled" on, size 2048 with a Hann window. Message thread. */
    FFTProcessor();
    ~FFTProcessor() override;

    //==============================================================================
    /** "FFT Processor". */
    const juce::String getName() const override;

    /** Nothing to release: the buffers are kept for the next prepare. */
    void releaseResources() override;

    /** True. */
    bool hasEditor() const override;

    /** Null. */
    void* getPlatformSpecificData() override;

    /** Play configuration, then the record buffer and size for the sample rate. Under the
        callback lock. */
    void prepareToPlay_internal (double sampleRate, int maximumBlockSize) override;

    /** Nothing when "Enabled" is 0; otherwise the block goes to the input queue. Audio and MIDI are
        left as they are. Audio thread; no allocation, no lock. */
    void processBlock_internal (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;

    /** The processor's panel, owned by the caller. Message thread. */
    juce::Component* createNativeUI() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
