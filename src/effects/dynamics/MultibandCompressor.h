#pragma once

#include "effects/dynamics/Compressor.h"
#include "effects/filters/MultiBandEQ.h"
#include "dsp/filters/Filter.h"

#include <array>

//==============================================================================
/**
    The multiband compressor (type 3): Linkwitz-Riley crossovers at the crossover's "Freq Lo" and
    "Freq Hi" split channels 0 and 1 into three bands; each band runs through its own compressor,
    is mixed with its uncompressed self by its own "Lo/Mid/Hi Mix", and the bands are summed. The
    low band also passes the upper crossover's all-pass, so the three bands of an untouched
    signal sum to a flat response (an all-pass overall).

    The crossover processor (a MultiBandEQProcessor) only holds the two frequencies; the split is
    this class's own. The band compressors run through their full block frame (nested: no Mix
    stage of their own). Blocks longer than the prepared size run in chunks; channels past the
    second are left as they are.

    Threads: construction and editor on the message thread; preparation and blocks on the audio
    thread, which rebuilds the crossover sections when a frequency moved (a few coefficients,
    nothing allocated).
*/
class MBandCompressorProcessor : public InternalPlugin
{
public:
    enum Band { lo = 0, mid, hi, numBands };

    /** Per band, after the three mixes: Threshold, Ratio, Attack, Release, Lookahead, Window,
        Gain (the band's PostGain), Knee; the Lo band from index 3, Mid from 11, Hi from 19. */
    static constexpr int firstBandParameter = 3;
    static constexpr int parametersPerBand = 8;
    static constexpr int numParameters = firstBandParameter + numBands * parametersPerBand;

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** A null play head is ignored; otherwise every band's, the crossover's and theirs nested. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Reports the longest band lookahead as latency. Message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** Clears the crossover sections and the bands' detectors (a hook for tests and hosts). */
    void reset() override;

    juce::Component* createNativeUI() override;

    /** The compressor of a band. */
    CompressorProcessor& getBand (Band band) noexcept;

    CompressorProcessor hiBand, midBand, loBand;
    MultiBandEQProcessor crossover;

private:
    /** A delay of channels 0 and 1 over a ring sized at preparation. Audio thread. */
    class DelayLine
    {
    public:
        void prepare (int maxDelay);
        void reset() noexcept;

        /** Delays the first channels (at most two) of n samples by d samples, d within the ring. */
        void process (juce::AudioBuffer<float>& block, int channels, int n, int d) noexcept;

    private:
        juce::AudioBuffer<float> ring;
        int writePos = 0;
    };

    /** The sections of one band of the split, on two channels. */
    struct BandFilters
    {
        std::array<Dsp::Butterworth::Design::LowPass<50>, 4> lowPasses;
        std::array<Dsp::Butterworth::Design::HighPass<50>, 4> highPasses;
        Dsp::RBJ::Design::AllPass allPass;
    };

    void designCrossover (float loHz, float hiHz);
    int longestLookahead (double sampleRate) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n);

    // Audio thread.
    std::array<BandFilters, numBands> filters;
    juce::AudioBuffer<float> bandBuffer, outputBuffer, dryBuffers;

    // Each band's dry signal is delayed by its own lookahead, so its mix lines up with the
    // compressed signal, and each mixed band by the rest of the longest lookahead.
    std::array<DelayLine, numBands> dryDelays, alignDelays;
    float designedLo = 0.0f, designedHi = 0.0f;
    double rate = 44100.0;
    int chunkSize = 0;
    std::array<MidiParam*, numBands> mixParams {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
