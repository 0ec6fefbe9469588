#pragma once

#include "effects/modulation/FeedbackDelayLine.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "dsp/WaveGenProcessor.h"

//==============================================================================
/**
    What the flanger and the vibrato have in common: an LFO sweeping a FeedbackDelayLine, the
    line following the bar of the shared transport, blocks run in chunks of the prepared length,
    two display queues for the editor's goniometer, and the LFO's state as the scene's child
    "LFO". Subclasses add their parameters and say what a chunk puts out.

    Threads: prepare and blocks on the audio thread; the display queues have the editor's
    goniometer as their one reader.
*/
class LfoDelayProcessor : public InternalPlugin
{
public:
    static constexpr int scopeStep = 10;

    explicit LfoDelayProcessor (FeedbackDelayLine::Follow follow);
    ~LfoDelayProcessor() override;

    bool hasEditor() const override;
    void releaseResources() override;

    /** Silences the line in place. */
    void reset() override;

    /** A null play head is ignored; otherwise also the LFO's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    //==============================================================================
    WaveGenProcessor lfo;
    LockFreeQueue scopeLeft, scopeRight;   // the audio thread writes, the goniometer reads

    FeedbackDelayLine& getLine() noexcept               { return line; }
    int getScopePhase() const noexcept                  { return scopePhase.load(); }

protected:
    /** One chunk of at most the prepared length, from start. Audio thread. */
    virtual void processChunk (juce::AudioBuffer<float>& buffer, int start, int n) = 0;

    /** Between reading the wet signal and feeding it back: the flanger's step corrections. */
    virtual void correctWet (juce::AudioBuffer<float>& wet, int n);

    /** Runs the LFO and the line over a chunk of buffer: the loop's returns into the input, the
        ring, the LFO's sweep of depthSamples around a delay of depthSamples, the wet signal back
        into the loop at feedback (0..1) and spread by spread. Returns the wet buffer (n valid). */
    juce::AudioBuffer<float>& runLine (juce::AudioBuffer<float>& buffer, int start, int n, double depthSamples,
                                       double feedback, float spread);

    /** Adds a parameter of its own over lo..hi in units, at value, resetting to defaultValue. */
    MidiParam* addOwnParameter (const juce::String& name, const juce::String& units, float lo, float hi,
                                float value, float defaultValue);

    /** Adds the LFO's "Freq" as "Freq": 0.1..10 Hz, or cycles of beatRange measures on the common
        beat grid, where it starts at measures. */
    MidiParam* addLfoFreqParameter (juce::NormalisableRange<float> beatRange, float measures);

    /** Every scopeStep-th sample of the two channels into the display queues. */
    void feedScope (const float* left, const float* right, int n) noexcept;

private:
    FeedbackDelayLine line;
    std::atomic<int> scopePhase { 0 };
    int chunkSize = 512;   // audio thread: the prepared block length

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoDelayProcessor)
};
