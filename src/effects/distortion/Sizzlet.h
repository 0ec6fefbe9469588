#pragma once

#include "effects/dynamics/Compressor.h"
#include "effects/filters/GraphicEQ.h"
#include "core/InternalPlugin.h"

#include <array>

//==============================================================================
/**
    "Sizzlet" (type 38): a 31-band graphic EQ, then (with "Use Limiter") a saturating limiter,
    tanh (x) / tanh (1) followed by the shared cubic soft clip, then (with "Filter Mix" above 0)
    a fixed 8 kHz Butterworth low-pass. It also carries a compressor, configured, prepared and
    saved with the scene, which the signal does not pass (its curve graph is part of the editor).

    A new Sizzlet is switched off ("Enabled" 0): the block passes untouched until it is on.
    Mono blocks run as both sides of one signal.

    Threads: construction, scene and editor on the message thread (the scene also on the
    load/save worker while blocks are held); preparation and blocks on the audio thread under
    the callback lock, which alone touches the work buffer and the low-pass (so the low-pass needs
    no lock of its own). Buffers are sized at preparation; longer blocks run in pieces.
*/
class SizzletProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0, mixIndex, useLimiterIndex, qIndex, filterMixIndex,
        firstBandIndex,             ///< the EQ's band i is parameter firstBandIndex + i
        numParameters = firstBandIndex + GraphicEQProcessor::numBands
    };

    static constexpr double lowPassHz = 8000.0;

    SizzletProcessor();
    ~SizzletProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** A null play head is ignored; any other becomes this effect's, the EQ's and the
        compressor's (and so their inner processors'). */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the low-pass and the EQ. */
    void reset() override;

    juce::Component* createNativeUI() override;

    /** The compressor's and then the EQ's state as children (the EQ's first). */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    /** The limiter's curve: tanh (x) x 1.3130352 (1 maps to 1), then the cubic soft clip. */
    static float limit (float x) noexcept;

    /** A second-order low-pass biquad in transposed direct form II (a0 = 1). */
    struct LowPass
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
        bool active = false;

        /** The bilinear-transform Butterworth (Q = 1 / sqrt 2) at hz for the rate; the state stays. */
        void design (double hz, double sampleRate) noexcept;

        /** Filters n samples in place; afterwards state values within 1e-8 of 0 become 0. */
        void process (float* data, int n) noexcept;

        /** The magnitude of the design at hz, in dB. */
        double magnitudeDb (double hz, double sampleRate) const noexcept;
    };

    const LowPass& getLowPass (int channel) const noexcept  { return lowPasses[(size_t) channel]; }

    //==============================================================================
    GraphicEQProcessor equaliser { 0 };
    CompressorProcessor compressor;

private:
    void createParameters();
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n);

    juce::AudioBuffer<float> workBuffer;            // audio thread, sized at preparation
    juce::MidiBuffer equaliserMidi;                 // stays empty: the EQ takes no notes
    std::array<LowPass, 2> lowPasses;               // audio thread (prepare and blocks)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SizzletProcessor)
};
