#pragma once

#include "sampler/MidiClip.h"

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    The beat pattern, and the notes a render sent, as standard MIDI files: one track holding the tempo, the time signature and
    every note of every row, the one-bar loop laid out over the quarter notes it lasts.

    Pattern time runs 0..4 over the loop whatever its length; a loop of b beats lasts b quarter
    notes at the host's tempo, so pattern time t lands at t / 4 x b quarter notes.
*/
class PatternMidiFile
{
public:
    static constexpr int ticksPerQuarterNote = 960;

    /** The file of the pattern's rows, for a loop of loopBeats quarter notes. Message thread or
        any thread but the audio thread (it reads the rows under their locks). */
    static juce::MidiFile create (const MidiClip& pattern, int loopBeats, double bpm, int numerator, int denominator);

    /** The notes a render sent, as one track: notes stamped in samples from the start of the
        render at sampleRate, laid out over the quarter notes at the host's tempo. */
    static juce::MidiFile createPerformance (const juce::MidiMessageSequence& notes, double sampleRate, double bpm,
                                             int numerator, int denominator);

    /** Writes a file of create() or createPerformance() to target (replacing it); false when it cannot be written. */
    static bool write (const juce::MidiFile& midi, const juce::File& target);
};
