#pragma once

#include "BezierCacher.h"
#include "params/ParameterReferencer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class MySharedData;

//==============================================================================
/**
    An attack/decay/sustain/release envelope with curved segments, embedded by value in effects
    and sampler decks. Owners use it sample by sample (applyToBlock multiplies a stereo block) or
    once per block (getValueAfter advances it and gives one level).

    It owns its seven parameters: times in "ms" or, once switched to beat quantisation, in "meas"
    (measures at the shared transport's tempo and time signature), the sustain level in "dB" or
    "%", and the three segment slopes in "%". Owners expose them through linked parameters of
    their own. Each curved segment is read from a lazily filled curve table.

    There is no note-on or note-off call: the owner writes the public state, in these orders.
    - Start from silence: phaseStartLevel = level; phase = Attack; noteActive = true; level = 0;
      phaseTimeMs = calculatePhaseTimeFromEnv() (0).
    - Start or retrigger without a jump: the same, leaving level as it is.
    - Release: phase = Release; phaseTimeMs = calculatePhaseTimeFromEnv(); phaseStartLevel = level.
    - Stop at once: level = 0; phase = Idle; phaseTimeMs = calculatePhaseTimeFromEnv(); noteActive = false.
    - Switch the decay stage: set decayEnabled, then sendChangeMessage().

    Threads: applyToBlock and getValueAfter run on the audio thread; owners write the public state
    there and, for a few user actions, on the message thread, without a lock. Change messages of
    the parameters arrive on the message thread and recompute the same phase lengths. The curve
    tables are never waited for (see WaveformCacher), so the audio thread never blocks here.
    A block may see a phase length or the sustain level change between two samples.
*/
class ADSR_Generator : public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    /** The values of `phase`. */
    enum EnvelopePhase
    {
        Idle    = 0,
        Attack  = 1,
        Decay   = 2,
        Sustain = 3,
        Release = 4
    };

    /** Builds the parameters at their initial values, the curve tables and the phase lengths.
        Message thread (or a worker: it takes the message-manager lock, giving up only when that
        worker is asked to stop). */
    ADSR_Generator();
    ~ADSR_Generator() override;

    //==============================================================================
    /** Stores a rate (Hz) and recomputes the phase lengths, their curve tables and the sustain
        level; 0 or negative rates are ignored. Any thread that owns the envelope. */
    void setSampleRate (int rate);

    /** Sets decayMs (clamped to 0.1 .. 10000 ms) and resets the decay table for it. */
    void setDecay (float ms);

    /** Sets releaseMs (clamped to 0.1 .. 10000 ms) and resets the release table for it. */
    void setRelease (float ms);

    /** Follows a change of one of its own parameters (length, level or slope), then sends its own
        change message. Nothing while sampleRate is 0. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    /** Runs the envelope sample by sample over the block and multiplies its first two channels
        (those present) by it. Recomputes the phase lengths first, so tempo changes apply at once.
        While Idle (or at level 0 outside the attack) the block is cleared. The attack ends on the
        level (0.995), the decay within 0.001 of the sustain level, the release at 0.000001.
        Audio thread; never waits, allocates nothing. */
    void applyToBlock (juce::AudioBuffer<float>& block);

    /** Advances the envelope by n samples at once and returns the new level (0..1). Here the
        attack, decay and release end on the clock. Audio thread; never waits. */
    float getValueAfter (int numSamples);

    /** In Attack and Release, the time (ms) within the phase at which its curve crosses the
        current level, on a grid of 101 points over the phase; 0 in any other phase. The owner
        stores it in phaseTimeMs so that a retriggered or released note continues from its level. */
    float calculatePhaseTimeFromEnv();

    //==============================================================================
    /** The length (ms, 0.1 .. 10000) a time parameter gives: its value in "ms", its value in
        measures at the shared transport's tempo and numerator in "meas"; current otherwise. */
    float getPhaseLengthMs (const MidiParam& timeParam, float current) const;

    /** The linear sustain level (0..1) the "Sustain" parameter gives, in "dB" or "%". */
    float getSustainLevelFromParam() const;

    /** The value of the current phase at t ms: the attack curve, the decay from 1 to the sustain
        level, the sustain level, 1 minus the release curve; 0 when Idle. */
    float getPhaseValueAt (float t);

    //==============================================================================
    /** Where the last rendered block left the envelope, for editors on the message thread (they
        never read the plain phase fields, which the audio thread writes). */
    struct DisplayState
    {
        int phase = Idle;        ///< EnvelopePhase
        float progress = 0.0f;   ///< phase time over the phase's length (it may pass 1 at the end
                                 ///< of a phase); 0 in Sustain and Idle
    };

    /** The last published state, phase and progress of the same block. Any thread. */
    DisplayState getDisplayState() const noexcept;

    /** Publishes the phase and progress for the editors. applyToBlock and getValueAfter do it at
        the end of every block; an owner that moves the phase while nothing renders may call it.
        The thread that drives the envelope. */
    void publishDisplayState() noexcept;

    //==============================================================================
    juce::SharedResourcePointer<MySharedData> sharedData; ///< for the shared transport's tempo

    int phase = Idle;                       ///< EnvelopePhase
    std::atomic<float> level { 0.0f };      ///< current value, 0..1
    float phaseTimeMs = 0.0f;               ///< time elapsed in the current phase, ms
    float phaseStartLevel = 0.0f;           ///< level at which the current phase began
    // The shape: written on the message thread when a parameter moves, read by the audio thread.
    std::atomic<float> sustainLevel { 1.0f };   ///< linear, 0..1
    std::atomic<float> attackMs { 0.1f };       ///< phase lengths, ms, 0.1 .. 10000
    std::atomic<float> decayMs { 0.2f };
    std::atomic<float> releaseMs { 50.0f };
    float sampleRate = 44100.0f;            ///< Hz
    bool enabled = true;                    ///< applyToBlock does nothing while false
    bool noteActive = false;                ///< a note sounds; cleared when the release ends
    std::atomic<bool> decayEnabled { true }; ///< false: attack goes straight to sustain (any thread writes, the audio thread reads)

    MidiParam attack { "Attack", { 0.0f, 1.0f } };             ///< "ms" 0.1 .. 6000
    MidiParam decay { "Decay", { 0.0f, 1.0f } };               ///< "ms" 0.1 .. 5000
    MidiParam sustain { "Sustain", { 0.0f, 1.0f } };           ///< "dB" -80 .. 0, -6 dB at the centre
    MidiParam release { "Release", { 0.0f, 1.0f } };           ///< "ms" 1 .. 5000
    MidiParam attackSlope { "Attack Slope", { 0.0f, 1.0f } };  ///< "%" -100 .. 100
    MidiParam decaySlope { "Decay Slope", { 0.0f, 1.0f } };
    MidiParam releaseSlope { "Release Slope", { 0.0f, 1.0f } };

    std::unique_ptr<BezierCacher> attackCurve;  ///< bound to attackSlope, inverted
    std::unique_ptr<BezierCacher> decayCurve;   ///< bound to decaySlope
    std::unique_ptr<BezierCacher> releaseCurve; ///< bound to releaseSlope

    static constexpr float minPhaseMs = 0.1f;
    static constexpr float maxPhaseMs = 10000.0f;

private:
    // The phase (high half) and the progress's bits (low half), published together so that a
    // reader never pairs one block's phase with another's progress.
    std::atomic<juce::uint64> displayState { 0 };

    void configureParameters();
    void updatePhaseLengths();
    float getMeasureLengthSeconds() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_Generator)
};
