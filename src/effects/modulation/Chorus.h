#pragma once

#include "core/InternalPlugin.h"
#include "dsp/Resampler.h"
#include "dsp/WaveGenProcessor.h"
#include "effects/modulation/WetStepCorrector.h"

#include <memory>

//==============================================================================
/**
    The chorus (type 15): the stereo input is written into a ring of one second and read back
    per channel through a delay of 10..40 ms whose read head an LFO sweeps (in anti-phase on the
    two channels while "Stereo" is on). The LFO's jumps (square and saw) are band-limited in the
    wet signal with its step corrections. Out comes 0.7 x dry + 0.7 x wet; the framework's "Mix"
    stage sets the effect's balance.

    The ring modulator embeds one and re-exports the parameters by index. Threads: prepare and
    blocks on the audio thread, which alone touches the ring, the positions and the correctors;
    "Stereo" writes only the LFO's atomic stereo flag; the editor reads the positions through
    their atomics for its overlay.
*/
class ChorusProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,   ///< "Mix": the base's, 0..100 %
        freqIndex,      ///< "Freq": the LFO's, 0.125..2 measures (0.25), or 0.1..10 Hz
        delayIndex,     ///< "Delay": 10..40 ms, 25
        depthIndex,     ///< "Amp", shown "Depth": the LFO's level, 0..100 %, 50
        stereoIndex,    ///< "Stereo": 0 or 1, the LFO's channels in anti-phase
        numParameters
    };

    /** The output's share of the dry and of the wet signal. */
    static constexpr float dryGain = 0.7f, wetGain = 0.7f;

    /** Factor in the band limit of the step corrections. */
    static constexpr float blepWidthScale = 8.0f;

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Also the LFO's play head (a null one is passed on only to the LFO, which ignores it). */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Sizes the ring to one second and the wet buffer to a block, both silent; the positions run
        on. Audio thread, under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Silences the ring and drops pending step corrections (a host's stop). Audio thread or
        with the audio thread stopped. */
    void reset() override;

    /** "Stereo" sets the LFO's stereo flag from its value object. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** Turns the step corrections on and returns a ChorusUI; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** The LFO's state as the scene's child "LFO". */
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    //==============================================================================
    /** The modulation source. */
    WaveGenProcessor& getLfo() noexcept                 { return *lfo; }

    /** For the editor's overlay: where the next block writes, the previous block's delay in
        samples and each channel's last modulation offset. Any thread. */
    int getWritePosition() const noexcept               { return writePosition.load(); }
    float getLastDelaySamples() const noexcept          { return lastDelaySamples.load(); }
    double getLastModulation (int channel) const noexcept { return lastModulation[channel & 1].load(); }

    /** The ring's length in samples (one second at the prepared rate). Any thread. */
    int getRingLength() const noexcept                  { return ringLength.load(); }

    /** Step corrections of the wet signal; on at construction. Tests switch them off. */
    std::atomic<bool> useBlepCorrection { true };

private:
    void createParameters();
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n);
    void writeIntoRing (const juce::AudioBuffer<float>& buffer, int start, int n);

    LiveResampler resampler;
    std::atomic<float> lastDelaySamples { 0.0f };
    std::atomic<double> lastModulation[2] { { 0.0 }, { 0.0 } };
    std::atomic<int> writePosition { 0 };
    std::atomic<int> ringLength { 2048 };               // the ring's length, for the editor
    juce::AudioBuffer<float> wetBuffer { 2, 512 };      // audio thread: one chunk of the wet signal
    juce::AudioBuffer<float> ringBuffer { 2, 2048 };    // audio thread: the delay line
    std::unique_ptr<WaveGenProcessor> lfo;
    WetStepCorrector stepCorrector;                      // audio thread
    int chunkSize = 512;                                 // audio thread: the prepared block length

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
