#pragma once

#include "effects/filters/AutoFilter.h"
#include "core/InternalPlugin.h"

#include <atomic>

//==============================================================================
/**
    The reverb (type 10): a copy of the input runs through the embedded auto filter, JUCE's
    algorithmic reverb and a pre-delay of up to 200 ms, and is added to the dry signal:
    out = 0.66 dry + 0.33 wet. The pre-delay delays what leaves the reverb, not what enters it.

    Until a room parameter ("Size", "Damping", "Width", "Freeze") is first changed the reverb runs
    at the library's defaults (wet 0.33, dry 0.4 of the filtered copy); from the first change on
    it gives the wet signal alone. Built switched off ("Enabled" 0).

    Threads: blocks and prepare on the audio thread, which alone touches the reverb, the
    pre-delay ring and the wet buffer; parameter reactions on whichever thread announces them
    only raise an atomic flag that the next block takes at its start; scene loads on the load/save
    worker; the editor on the message thread.
*/
class ReverbProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,   ///< the base's "Mix", linked
        preDelayIndex,  ///< "PreDelay": 0..200 ms, 15 ms mid-way
        sizeIndex,      ///< "Size": 0..100 %
        dampingIndex,   ///< "Damping": 0..100 %
        widthIndex,     ///< "Width": 0..100 %
        freezeIndex,    ///< "Freeze": 0..1, frozen from 0.5 on
        numParameters
    };

    /** The dry and wet shares of the output. */
    static constexpr float dryShare = 0.66f, wetShare = 0.33f;

    /** The pre-delay ring's length, in seconds. */
    static constexpr double ringSeconds = 0.5;

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    bool hasEditor() const override;

    /** Empties the reverb's tail, the pre-delay and the filter. While no block runs. */
    void reset() override;

    /** A null play head is ignored; otherwise also the filter's (and so its LFO's and analyser's). */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** A room parameter's change asks the next block to hand the room to the reverb. Any thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** A Reverb_Editor; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** The filter's settings as the scene's child "AutoFilter"; a scene without one leaves the
        filter as it is. Load/save worker. */
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    /** The library's defaults until a room parameter was changed; from then on the room the
        parameters ask for (size, damping and width as fractions, freeze as given, each clamped
        to 0..1) at wet 1 and dry 0. Any thread. */
    juce::Reverb::Parameters roomFromParameters (bool changed) const noexcept;

    /** The embedded filter the wet copy runs through; its panel is part of the editor. */
    AutoFilterProcessor autoFilter;

private:
    void createParameters();
    /** Gives whether the chunk's first channel came out with a NaN. */
    bool processChunk (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int start, int n) noexcept;
    /** The filter, then the reverb, on the chunk's wet copy (two channels of n samples) in place. */
    void filterAndReverberate (juce::AudioBuffer<float>& wet, int n) noexcept;
    MidiParam& param (int index) const noexcept         { return *params[index]; }

    // Audio thread (and prepare, while no block runs).
    juce::Reverb reverb;
    juce::AudioBuffer<float> wetBuffer, preDelayBuffer;
    juce::MidiBuffer chunkMidi;
    int preDelayWritePosition = 0;
    int chunkSize = 512;

    std::atomic<bool> roomChanged { false };     // any thread raises, the audio thread takes
    std::atomic<bool> everChanged { false };     // raised once by the first room change

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
