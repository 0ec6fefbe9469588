#pragma once

#include "effects/filters/AutoFilter.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "dsp/WaveGenProcessor.h"

#include <array>

//==============================================================================
/**
    The ring modulator (type 32): the stereo input times a carrier oscillator (by default a sine
    of one cycle per measure, its right channel the negated left), then three optional stages in
    this order, each with its own switch and wet/dry: a flanger, a chorus and a filter. Every
    sixteenth sample of the left carrier plus the left processed signal goes to the scope queue,
    which the editor's circle scope reads.

    The four embedded processors keep their own parameters; the ring modulator's 19 are linked
    copies of them (and of its own "Enabled" and "Mix"), so moving one moves the embedded
    processor's own. Their states are the scene's children "LFO", "Flanger", "Chorus" and
    "AutoFilter".

    Threads: prepare and blocks on the audio thread, which alone touches the buffers and the
    embedded processors' rendering; parameters reach them through the shared value objects; the
    scope queue has the circle scope (message thread) as its one reader; scene loads on the
    load/save worker.
*/
class RingModProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,       ///< "Enabled": the base's
        mixIndex,               ///< "Mix": the base's, 0..100 %
        freqIndex,              ///< "Freq": the carrier's, 1 measure
        skewIndex,              ///< "Warp", shown "Skew": the carrier's
        phaseIndex,             ///< "Phase": the carrier's
        toneIndex,              ///< "Tone": the carrier's
        toneDepthIndex,         ///< "Tone Depth": the carrier's
        flangerEnableIndex,     ///< "Flanger Enable": the flanger's "Enabled", off
        flangerMixIndex,        ///< "Flanger Mix"
        flangerFreqIndex,       ///< "Flanger F": the flanger's LFO rate, straight beat grid
        flangerFeedbackIndex,   ///< "Flanger Feedback"
        chorusEnableIndex,      ///< "Chorus Enable": the chorus's "Enabled", off
        chorusMixIndex,         ///< "Chorus Mix"
        chorusFreqIndex,        ///< "Chorus F": the chorus's LFO rate
        chorusDepthIndex,       ///< "Chorus Depth"
        filterEnableIndex,      ///< "Filter Enable": the filter's "Enabled", off
        filterMixIndex,         ///< "Filter Mix"
        filterFreqIndex,        ///< "Filter F": the filter's cutoff
        filterResIndex,         ///< "Filter Res"
        numParameters
    };

    /** One scope value per this many samples. */
    static constexpr int scopeStep = 16;

    /** The scope queue's capacity (it holds one value less). */
    static constexpr int scopeQueueSize = 512;

    /** Sine carrier of one cycle per measure at 0 dB, all stages off, the 19 parameters
        registered. Message thread. */
    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** A non-null play head becomes the carrier's and every stage's too; the chorus's LFO is
        handed even a null one. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Prepares the filter, sizes the carrier and work buffers to a block, then prepares the
        carrier, the flanger and the chorus. Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the stages' memories. Audio thread, or while no block runs. */
    void reset() override;

    /** A RingModUI on this processor; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** The carrier, flanger, chorus and filter states as children of the scene (saved in this
        order, each inserted first), then a change message. "Flanger F" and "Chorus F" come back
        with their full ranges, whichever of the processors sharing them loads last (the stages'
        LFOs load on their own workers, after this). Load/save worker. */
    void saveScene (juce::ValueTree scene) override;
    void loadScene (juce::ValueTree scene) override;

    //==============================================================================
    /** The stage a switch belongs to, in the order the signal meets them. */
    enum Stage
    {
        flangerStage = 0,
        chorusStage,
        filterStage,
        numStages
    };

    /** The processor of a stage. */
    InternalPlugin& getStage (Stage stage) noexcept;

    /** The "Enabled" index of a stage in the parameter array; its three knobs follow it. */
    static int enableIndexOf (Stage stage) noexcept     { return flangerEnableIndex + 4 * (int) stage; }

    /** Where the next block's scope feed starts, 0..15. Any thread. */
    int getScopePhase() const noexcept                  { return scopePhase.load(); }

    //==============================================================================
    /** The embedded processors, in the order they are built. */
    WaveGenProcessor carrier;        ///< plug-in name "LFO"
    AutoFilterProcessor filter;
    FlangerProcessor flanger;
    ChorusProcessor chorus;

    /** Written on the audio thread, read by the circle scope. */
    LockFreeQueue scopeQueue;

private:
    void setUpCarrier();
    void createParameters();
    void setStageDefaults();
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n, int numChannels);
    void runStage (InternalPlugin& stage, juce::MidiBuffer& midi);

    /** The embedded processors, and the stages in the order the signal meets them. */
    std::array<InternalPlugin*, 4> getParts() noexcept  { return { &carrier, &flanger, &chorus, &filter }; }
    std::array<InternalPlugin*, 3> getStages() noexcept { return { &flanger, &chorus, &filter }; }

    std::atomic<int> scopePhase { 0 };                     // written by the audio thread
    juce::AudioBuffer<float> carrierBuffer { 2, 1000 };   // audio thread
    juce::AudioBuffer<float> workBuffer { 2, 1000 };      // audio thread
    juce::MidiBuffer chunkMidi;   // audio thread: a chunk's MIDI when a block runs in parts
    int chunkSize = 1000;         // audio thread: the prepared block length

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
