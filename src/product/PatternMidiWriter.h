#pragma once

#include "sampler/MidiClip.h"

//==============================================================================
/**
    The beat pattern as the standard MIDI file the editor's drag-out gives the host: one track of
    the pattern's notes and nothing else (no name, tempo or signature), 96 ticks per quarter note,
    the bar laid out over four quarter notes whatever the host's time signature.
*/
namespace PatternMidiWriter
{
    static constexpr int ticksPerQuarterNote = 96;

    /** The pattern's notes starting in 0 <= t < 4, in ticks (t x 96), each note-on followed by its
        note-off: one that lies at or beyond the bar's end is written at its end (tick 384). Any
        thread but the audio thread (the rows are read under their locks). */
    juce::MidiMessageSequence createTrack (const MidiClip& pattern);
} // namespace PatternMidiWriter

/** Writes the pattern's file (PatternMidiWriter::createTrack) to target, replacing what is there
    only once the new file is whole. False when it cannot be written (the old file stays). */
bool writePatternMidiFile (const MidiClip& pattern, const juce::File& target);
