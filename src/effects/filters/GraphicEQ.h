#pragma once

#include "core/InternalPlugin.h"
#include "core/TripleBuffer.h"
#include "dsp/BiquadLanes.h"
#include "product/FFTKiss.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

//==============================================================================
/**
    The graphic EQ (type 39, "Graphic Equalizer"): a parallel bank of 31 bands cut by
    second-order low- and high-pass sections at 30 edges spaced evenly on the mel scale from
    20 Hz; each band is filtered out of the input, weighted by its own gain ("Freq N", -100..20 dB,
    gliding over 10 ms) and added to the output. One "Q" sets the resonance of every edge. The
    Sizzlet effect embeds one as its tone stage.

    A band at -100 dB is silent and costs nothing: its sections do not run. The first block after
    the first preparation fades every band in from silence. Blocks longer than the prepared size
    run in chunks of it. The sections run four at a time (BiquadLanes), computing what chains of
    juce::dsp::IIR::Filter<float> sections compute.

    Threads: preparation and processing on the audio thread under the callback lock. A "Q" change
    rebuilds the coefficients on the message thread (posted there with a weak reference) and hands
    them to the audio thread lock-free; the next block takes them at its start, keeps the
    sections' state and lets every gain jump to its target.
*/
class GraphicEQProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,       ///< "Mix": a linked copy of the base's "Mix", full
        qIndex,             ///< "Q": 0.1..20, 0.70710677, 5 at the middle
        firstBandIndex      ///< band i's gain is parameter firstBandIndex + i
    };

    static constexpr int numBands = 31;
    static constexpr double rampSeconds = 0.01;

    /** Stereo "In" and "Out", type 39, "Mix" full, "Q" 0.7071 and 31 bands at 0 dB. Message thread. */
    GraphicEQProcessor();

    /** The same; the argument is not used (Sizzlet's form). */
    explicit GraphicEQProcessor (int unused);

    ~GraphicEQProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;
    void* getPlatformSpecificData() override     { return nullptr; }

    /** Clears the sections' state. Audio thread, or while no block runs. */
    void reset() override;

    /** A null play head is ignored; otherwise it becomes the EQ's and its analyser's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Designs the sections for the whole-number rate (their state kept), lets every gain jump to
        its target, sizes the buffers and prepares the analyser. Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** Splits channels 0 and 1 into the bands and sums them with their gains. Audio thread; no
        allocation, no lock. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Marks the processor dirty; a "Q" change posts rebuildBands to the message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    juce::Component* createNativeUI() override;

    /** Designs the edges for "Q" and hands them to the audio thread, with every gain jumping to its
        target at the next block. Message thread. */
    void rebuildBands();

    //==============================================================================
    /** The edge frequency F(i) = mel (i / 31), Hz, in single precision step by step: band i passes
        from F(i - 1) to F(i); band 0 has only its low-pass, band 30 only its high-pass. */
    static float getBandFrequency (int band) noexcept;

    /** The gain parameter of band 0..30. */
    MidiParam* getBandParameter (int band) const noexcept;

    FFTProcessor& getAnalyser() noexcept        { return fftProcessor; }

    /** The sections of the bands for a rate and "Q": per band its low-pass (an identity for band 30)
        and its high-pass (an identity for band 0), JUCE's makeLowPass / makeHighPass in single
        precision. Any thread. */
    using BandSections = std::array<std::array<BiquadLanes::Coefficients, 2>, numBands>;
    static BandSections designBands (int sampleRate, float q) noexcept;

private:
    /** A design the message thread hands to the audio thread. */
    struct Design
    {
        BandSections sections {};
        int rate = 0;
        juce::uint32 serial = 0;
    };

    struct EQBand
    {
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
        MidiParam* param = nullptr;
    };

    static constexpr int numChains = numBands * 2;                       // band * 2 + channel
    static constexpr int numLaneGroups = (numChains + BiquadLanes::numLanes - 1) / BiquadLanes::numLanes;

    void createParameters();
    void applySections (const BandSections& sections) noexcept;         // audio thread
    void jumpGains() noexcept;                                          // audio thread
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int numChannels) noexcept;

    FFTProcessor fftProcessor;

    // Audio thread (sized at preparation).
    juce::AudioBuffer<float> sumBuffer, workBuffer;
    std::array<BiquadLanes, numLaneGroups> lanes;
    std::array<EQBand, numBands> bands;
    int rampLength = 0;
    juce::uint32 appliedSerial = 0;
    juce::MidiBuffer analyserMidi;

    std::atomic<int> wholeRate { 0 };           // prepare writes, the message thread reads
    juce::uint32 designSerial = 0;              // message thread
    TripleBuffer<Design> handOver;              // message thread writes, the audio thread reads

    MidiParam* qParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
