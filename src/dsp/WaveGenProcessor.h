#pragma once

#include "WaveGenerator.h"
#include "core/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

//==============================================================================
/**
    The LFO processor: one WaveGenerator rendered into a stereo buffer.

    Effects embed it by value as their modulation source and either let the block frame run it
    (the output replaces the block) or call processInternal() themselves and read `lfoBuffer`. It
    can also run as a processor of its own. Seven parameters shape the oscillator; "Freq" can be
    switched to measures, in which case the rate follows the shared transport's tempo and meter,
    and the phase is set to the bar position whenever the transport starts playing.

    Audio-rate waves are band-limited with step corrections and a tracking high-pass. An owner
    that wants the step corrections for its own signal sets `waveGen.blepMode` to 1 and takes them
    from `waveGen.blepGenerator` after each processInternal().

    Threads: processing on the audio thread (or the owner's processing thread), which alone
    touches the rendering state and the buffers; parameter reactions on the message thread and
    scene loads on the load worker write only the oscillator's atomic settings, which the audio
    side takes up at its next block; the editor on the message thread.
*/
class WaveGenProcessor : public InternalPlugin
{
public:
    /** The parameters, in array (and host) order. */
    enum ParameterIndex
    {
        freqIndex = 0,        ///< "Freq": 0.1..10 Hz, or 1/64..2 measures in beat mode
        ampIndex,             ///< "Amp": 0..100 %
        warpIndex,            ///< "Warp", shown "Skew": -100..100 % phase warp
        phaseIndex,           ///< "Phase": -180..180 degrees
        toneIndex,            ///< "Tone": 0..24 semitones above the master oscillator (hard sync)
        toneDepthIndex,       ///< "Tone Depth": 4..128 harmonics kept by the step corrections
        pitchOffsetIndex,     ///< "Pitch Offset": -24..24 semitones of the master oscillator
        numParameters
    };

    /** The oscillator at sine with step corrections applied to its own block, the seven
        parameters registered. Message thread. */
    WaveGenProcessor();
    ~WaveGenProcessor() override;

    //==============================================================================
    /** "LFO". */
    const juce::String getName() const override;

    void releaseResources() override;
    bool hasEditor() const override;

    /** Sizes the buffers and the display queue, resets the ramps at the given rate and readies
        the high-pass. Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** Renders the block into `lfoBuffer` and copies it over the buffer's two channels; MIDI
        passes untouched. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Marks the processor dirty as every processor does, then (only while a play head is set)
        applies the changed parameter to the oscillator's settings and sends a change message.
        "Freq" and the pitch ratios reach the increments at the next block. Message thread (the
        parameters deliver their changes there). */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** The LFO's editor is its panel on its own, without the shared window. */
    juce::AudioProcessorEditor* createEditor() override;

    /** The processor's own panel, LFOUI (createEditor gives the same panel on its own). */
    juce::Component* createNativeUI() override;

    /** The oscillator's keys from the "WaveGenProcessor" child of root (created when missing);
        a change message. Message thread or load/save worker. */
    void loadScene (juce::ValueTree root) override;

    /** The oscillator's keys into the "WaveGenProcessor" child of root. */
    void saveScene (juce::ValueTree root) override;

    //==============================================================================
    /** Recomputes the oscillator's increments from "Freq", its pitch ratios and the shared
        transport. Nothing while the shared sample rate is 0 or no play head is set. Audio thread
        (the increments are its rendering state). */
    void calculateAngleDelta();

    /** Renders numSamples into `lfoBuffer` (2 channels, resized to numSamples). Owners that embed
        the processor call it directly and then read `lfoBuffer`. Audio thread; allocates only
        when numSamples exceeds the prepared block length and every earlier block. */
    void processInternal (int numSamples);

    /** Sets the oscillator to the phase a bar-synced oscillator has at this position: the phase
        it would have reached, running at its present rate, from the start of the current bar at
        the "Phase" offset. Only while the position is playing and "Freq" is in measures. Audio
        thread. */
    void syncToPlayCurrentPosition (const juce::AudioPlayHead::PositionInfo& position);

    /** The rate "Freq" asks for, in Hz, before the 0.001..20000 limit; NaN when the value is not
        a number. Any thread. */
    double getRequestedRate() const;

    //==============================================================================
    /** The oscillator (sine, blep mode 0 at construction). */
    WaveGenerator waveGen;

    /** Host tempo at the last increment update, BPM (audio thread). */
    double lastBpm = 0.0;

    /** "Amp" gain applied at the end of the previous block, 0..1 (audio thread). */
    double lastAmp = 0.0;

    /** Host playing state seen by the previous block (audio thread). */
    bool wasPlaying = false;

    /** The rendered block, 2 channels; owners read it after processInternal() (audio thread).
        Its storage only grows. */
    juce::AudioBuffer<float> lfoBuffer;

    /** The seven parameters, owned by the parameter array. */
    MidiParam* freqParam = nullptr;
    MidiParam* ampParam = nullptr;
    MidiParam* warpParam = nullptr;
    MidiParam* phaseParam = nullptr;
    MidiParam* toneParam = nullptr;
    MidiParam* toneDepthParam = nullptr;
    MidiParam* pitchOffsetParam = nullptr;

    /** The slowest rate in measures mode, Hz. */
    static constexpr double slowestMeasureRate = 1.0 / 256.0;

private:
    void createParameters();
    void repairFreqUnitsIfUnknown();
    void renderBlock (int numSamples);
    void addStep (float offset, float magnitude, float derivMagnitude);
    void detectStep (int waveType, int sampleIndex, float phaseStep);
    void writeDisplayValues (int numSamples);
    void writeOutput (int numSamples);
    void applyAmp (int numSamples);
    void growBuffers (int numSamples);

    int capacity = 0;                                          // samples the buffers hold (audio thread)
    std::vector<MinBlepGenerator::BlepOffset> blockSteps;      // steps found in this block (audio thread)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
