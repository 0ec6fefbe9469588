#include "PatternMidiWriter.h"

#include "core/SafeFileWriter.h"

juce::MidiMessageSequence PatternMidiWriter::createTrack (const MidiClip& pattern)
{
    auto track = pattern.getMidiWithin ({ 0.0f, 4.0f });
    const double barEnd = 4.0 * ticksPerQuarterNote;

    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        auto& message = track.getEventPointer (i)->message;
        message.setTimeStamp (message.getTimeStamp() * ticksPerQuarterNote);
    }

    // A note ending on or past the bar's end has no note-off within the bar: it ends there. The
    // pairs come from the pattern's own notes; matching them again by pitch would cut a note
    // that overlaps another of its row.
    juce::Array<juce::MidiMessageSequence::MidiEventHolder*> unended;

    for (int i = 0; i < track.getNumEvents(); ++i)
        if (auto* holder = track.getEventPointer (i); holder->message.isNoteOn (true) && holder->noteOffObject == nullptr)
            unended.add (holder);

    for (auto* holder : unended)
        holder->noteOffObject = track.addEvent (juce::MidiMessage::noteOff (holder->message.getChannel(),
                                                                            holder->message.getNoteNumber(),
                                                                            holder->message.getVelocity())
                                                    .withTimeStamp (barEnd));

    return track;
}

bool writePatternMidiFile (const MidiClip& pattern, const juce::File& target)
{
    juce::MidiFile file;
    file.addTrack (PatternMidiWriter::createTrack (pattern));
    file.setTicksPerQuarterNote (PatternMidiWriter::ticksPerQuarterNote);

    // The old file stays until the new one is known to be whole (a full disk, a size limit).
    juce::MemoryOutputStream out;
    return file.writeTo (out) && SafeFileWriter::replaceWithData (target, out.getData(), out.getDataSize());
}
