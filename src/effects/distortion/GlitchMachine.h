#pragma once

#include "effects/filters/AutoFilter.h"
#include "effects/distortion/ProbabilitySequencer.h"
#include "effects/shared/SkipFader.h"
#include "core/AudioBufferSwap.h"
#include "core/AudioNode.h"
#include "core/InternalPlugin.h"
#include "dsp/ADSR_Generator.h"

#include <array>
#include <atomic>

//==============================================================================
/**
    The Glitch Machine (type 11): records the last two bars of its input while the transport
    plays and, at every new sixteenth note, asks its sequencer whether the step fires. A firing
    step plays the slice of the recording that begins at the step's place in the bar, repeated
    "Repeats" times, each repeat "Decay" dB quieter, possibly backwards ("Reverse Chance") or
    transposed ("Pitch Chance", "Pitch Shift"), the speed gliding back towards normal from
    repeat to repeat ("Pitch Ramp"). A slice that lies where the input is being recorded now
    plays the same place of the bar before. The glitch passes an embedded band-pass filter, an
    envelope that a firing step restarts and any other step releases, and a channel strip that
    pans it, and is added to the dry input. Every jump of the read position is hidden by a
    SkipFader.

    Threads: the recording, positions, speeds, fader and envelope belong to the audio thread.
    The bar buffer is sized at prepare from the shared transport with room for the bar to
    double; a longer bar gets a larger buffer built on the message thread (AudioBufferSwap),
    which a block start takes. A reset is asked for through an atomic and taken at the next
    block start. Views never read the buffer: the audio thread publishes a per-column level
    summary of the recording, the positions and the dry levels through atomics.
*/
class GlitchProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,       ///< linked copy of the base "Enabled"
        dryIndex,               ///< "Dry", shown "Thru": -80 .. 0 dB
        wetIndex,               ///< "Wet": -80 .. 0 dB
        lengthIndex,            ///< "Length": the slice, 1/64 .. 1 measure
        repeatsIndex,           ///< "Repeats": 1 .. 16
        decayIndex,             ///< "Decay": dB quieter per repeat, 0 .. 3
        panIndex,               ///< the wet strip's "Pan"
        reverseChanceIndex,     ///< "Reverse Chance" %
        pitchChanceIndex,       ///< "Pitch Chance" %
        pitchShiftIndex,        ///< "Pitch Shift": -12 .. 12 semitones
        pitchRampIndex,         ///< "Pitch Ramp" %: how far each repeat glides back to normal speed
        filterEnabledIndex,     ///< the filter's eight parameters, "Filter ..."
        filterMixIndex,
        filterFreqIndex,
        filterResIndex,
        filterLfoFreqIndex,
        filterLfoAmpIndex,
        filterWarpIndex,
        filterPhaseIndex,
        attackIndex,            ///< the envelope's four times and level, "ADSR ..."
        envelopeDecayIndex,
        sustainIndex,
        releaseIndex,
        numParameters
    };

    /** Columns of the published level summary of the recording. */
    static constexpr int summaryColumns = 1024;

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;
    void reset() override;
    void valueChanged (juce::Value&) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** The time the current slice needs for all its repeats; 0 before a prepare or while no
        top-level processor has set the shared rate. */
    double getTailLengthSeconds() const override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::Component* createNativeUI() override;

    /** The filter's state (child "AutoFilter") and the sixteen chances; loading imposes the
        definitions of "Repeats", "Pitch Shift" and "Length" again. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    /** The linear gain of a repeat: 1 for the first, then count x -decayDb dB (0 at -100 dB or
        below). */
    static float repeatGainFor (int count, float decayDb) noexcept;

    //==============================================================================
    // Published by the audio thread for views and tests. Any thread.

    /** Samples per bar a, and the recording's length 2a. */
    int getSamplesPerBar() const noexcept           { return publishedBarSamples.load (std::memory_order_relaxed); }
    int getRecordingLength() const noexcept         { return 2 * getSamplesPerBar(); }
    int getWritePosition() const noexcept           { return publishedWrite.load (std::memory_order_relaxed); }
    int getSliceStart() const noexcept              { return publishedSliceStart.load (std::memory_order_relaxed); }
    int getSliceEnd() const noexcept                { return publishedSliceEnd.load (std::memory_order_relaxed); }
    float getPlayPosition() const noexcept          { return publishedPlay.load (std::memory_order_relaxed); }
    float getSpeed() const noexcept                 { return publishedSpeed.load (std::memory_order_relaxed); }
    int getRepeatCount() const noexcept             { return publishedRepeats.load (std::memory_order_relaxed); }
    float getRepeatGain() const noexcept            { return publishedRepeatGain.load (std::memory_order_relaxed); }

    /** Whether a glitch plays now. */
    bool isGlitching() const noexcept               { return sequencer.getCurrentStep() >= 0; }

    /** The RMS of channel 0 of the recording over [start, end), as far as the summary resolves it. */
    float getLevelOver (int start, int end) const noexcept;

    /** The smoothed RMS levels of the dry output, read by the editor's dry meter. */
    const std::atomic<float>* getDryLevel (int channel) const noexcept  { return &dryLevels[channel > 0 ? 1 : 0]; }

    int getRecordingCapacity() const noexcept       { return barStore.getCapacity(); }

    //==============================================================================
    AutoFilterProcessor filter;
    ADSR_Generator envelope;
    ProbabilitySequencer sequencer;
    AudioNode wetNode;

private:
    void createParameters();

    // Audio thread.
    void followBarLength();
    void clearRecording();
    void processChunk (juce::AudioBuffer<float>& buffer);
    void record (const juce::AudioBuffer<float>& buffer);
    void startGlitch (int step);
    bool crossesSliceBoundary (double position, double v) const noexcept;
    void applyDryAndWet (juce::AudioBuffer<float>& buffer, int n);
    void publish() noexcept;
    int sliceSamples (float speedValue) const noexcept;

    float valueOf (int index) const noexcept        { return AudioNode::realValueOf (*params[index]); }
    float normalisedValueOf (int index) const noexcept;

    juce::Random chance;                            // audio thread: direction and pitch draws
    AudioBufferSwap barStore { 2 };
    juce::AudioBuffer<float> wetBuffer { 2, 512 };  // sized at prepare
    juce::MidiBuffer filterMidi;                    // stays empty: the filter takes no notes
    SkipFader fader;

    int barSamples = 0;                             // a; the recording holds 2a
    int recordingLength = 0;
    int writePosition = 0;
    int sliceStart = 0, sliceEnd = 0;
    int repeatCount = 0;
    int lastStep = 0;
    double playPosition = 0.0;
    float speed = 1.0f, targetSpeed = 1.0f;
    float repeatGain = 1.0f;
    float previousDryGain = 0.0f, previousWetGain = 0.0f;
    int maxChunk = 512;
    double preparedRate = 0.0;

    // The level summary: mean squares of channel 0, column by column of the recording.
    int recordColumn = -1;
    double columnSum = 0.0;
    int columnCount = 0;
    std::array<std::atomic<float>, summaryColumns> meanSquares;

    std::atomic<float> dryLevels[2] { { 0.0f }, { 0.0f } };
    std::atomic<int> publishedBarSamples { 44100 };
    std::atomic<int> publishedWrite { 0 }, publishedSliceStart { 0 }, publishedSliceEnd { 0 };
    std::atomic<int> publishedRepeats { 0 };
    std::atomic<float> publishedPlay { 0.0f }, publishedSpeed { 1.0f }, publishedRepeatGain { 1.0f };
    std::atomic<bool> pendingReset { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
