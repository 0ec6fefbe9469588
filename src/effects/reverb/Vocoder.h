#pragma once

#include "core/InternalPlugin.h"
#include "dsp/RadixTwoFFT.h"

#include <complex>
#include <vector>

//==============================================================================
/**
    The pitch shifter (type 28): a phase vocoder that transposes the left input by up to two
    octaves either way and gives the result on every output channel.

    The input runs through a FIFO of one hop M = L / 4, with L the transform size for the prepared
    block (the power of two not below it, within 512..4096), so the result does not depend on how
    the host splits its blocks. Each hop windows the last L / 2 input samples (a Hann window of
    that length), transforms them zero-padded to L, moves every bin to k x Q (Q = 2^(semitones /
    12)) with its true frequency scaled alike, rebuilds the phases by accumulation, transforms
    back, applies the L-point Hann window and overlap-adds. The sum is divided by the overlap sum
    of the two windows, so at 0 semitones the output is the input delayed by L / 2 samples, level
    flat: that delay is the reported latency.

    Threads: blocks and prepare on the audio thread, which alone touches the transform and its
    arrays (all sized at prepare); "Pitch Shift" is read from its value object once per hop; the
    editor and the change message on the message thread.
*/
class Vocoder : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,   ///< the base's "Mix", linked
        pitchIndex,     ///< "Pitch Shift": -24..24 semitones
        numParameters
    };

    /** The transform sizes a prepared block can get. */
    static constexpr int minTransformSize = 512, maxTransformSize = 4096;

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override;
    void releaseResources() override;

    /** Empties the FIFOs, the overlap-add and every bin's phase memory. While no block runs. */
    void reset() override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** A change message once the device runs (the panel lays itself out again). */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** A VocoderUI; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** Nothing beyond the parameters is kept. */
    void loadScene (juce::ValueTree) override   {}
    void saveScene (juce::ValueTree) override   {}

    /** The transform size for a prepared block length. Pure. */
    static int transformSizeFor (int blockSize) noexcept;

    int getTransformSize() const noexcept       { return transformSize; }

private:
    void createParameters();
    void clearState() noexcept;
    void runHop() noexcept;

    // Audio thread (and prepare, while no block runs).
    RadixTwoFFT fft;
    int transformSize = 0, hop = 0, fifoPosition = 0;

    std::vector<float> analysisFrame;               // the last L / 2 input samples
    std::vector<float> window;                      // L: the periodic Hann window of L points
    std::vector<std::complex<float>> spectrum;      // L: the transform's work, in place
    std::vector<float> magnitude, synthMagnitude;                           // L / 2
    std::vector<double> trueFrequency, lastPhase, synthFrequency, phaseAccumulator; // L / 2, in
                                                    // double: phases accumulate over every hop
    std::vector<std::complex<float>> synthSpectrum; // L / 2: the shifted bins
    std::vector<float> outputAccumulator;           // L, the overlap-add from this hop on
    std::vector<float> outputReady;                 // M finished samples, given out over the next hop
    std::vector<float> overlapGain;                 // M: 1 / the overlap sum of the windows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
