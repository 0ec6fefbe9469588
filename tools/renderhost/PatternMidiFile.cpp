#include "PatternMidiFile.h"

juce::MidiFile PatternMidiFile::create (const MidiClip& pattern, int loopBeats, double bpm, int numerator, int denominator)
{
    juce::MidiMessageSequence track;

    auto trackName = juce::MidiMessage::textMetaEvent (3, "Groove Kiln pattern");
    trackName.setTimeStamp (0.0);
    track.addEvent (trackName);

    auto tempo = juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / bpm));
    tempo.setTimeStamp (0.0);
    track.addEvent (tempo);

    auto signature = juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator);
    signature.setTimeStamp (0.0);
    track.addEvent (signature);

    const double ticksPerPatternUnit = loopBeats / 4.0 * ticksPerQuarterNote;

    for (int r = 0; r < pattern.getNumRows(); ++r)
    {
        if (auto* row = pattern.getRow (r))
        {
            auto notes = row->getMidiSequence();

            for (int e = 0; e < notes.getNumEvents(); ++e)
            {
                auto message = notes.getEventPointer (e)->message;
                message.setTimeStamp (std::round (message.getTimeStamp() * ticksPerPatternUnit));
                track.addEvent (message);
            }
        }
    }

    track.sort();
    track.updateMatchedPairs();

    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp (juce::jmax (track.getEndTime(), (double) loopBeats * ticksPerQuarterNote));
    track.addEvent (end);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarterNote);
    midi.addTrack (track);
    return midi;
}

bool PatternMidiFile::write (const juce::MidiFile& midi, const juce::File& target)
{
    target.deleteFile();
    juce::FileOutputStream out (target);

    if (! out.openedOk())
        return false;

    return midi.writeTo (out) && (out.flush(), out.getStatus().wasOk());
}
