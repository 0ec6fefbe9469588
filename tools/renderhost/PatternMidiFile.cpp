/*
 * Turns note sequences into single-track MIDI files. Both creators begin a track with
 * trackHeader(), rescale their time stamps to whole ticks and hand the track to fileOf(), which
 * sorts, pairs and closes it. They differ in the unit they start from: loop time for the pattern,
 * samples for a performance.
 */
#include "PatternMidiFile.h"

namespace
{
    /** A track that starts with its name, the tempo and the time signature. */
    juce::MidiMessageSequence trackHeader (const juce::String& name, double bpm, int numerator, int denominator)
    {
        juce::MidiMessageSequence track;

        auto trackName = juce::MidiMessage::textMetaEvent (3, name);
        trackName.setTimeStamp (0.0);
        track.addEvent (trackName);

        // The tempo event holds microseconds per quarter note: 120 BPM gives 60,000,000 / 120 =
        // 500,000.
        auto tempo = juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / bpm));
        tempo.setTimeStamp (0.0);
        track.addEvent (tempo);

        auto signature = juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator);
        signature.setTimeStamp (0.0);
        track.addEvent (signature);
        return track;
    }

    // Sorts and extends the caller's track in place. The end lands at endTicks or the last event,
    // whichever is later, so a pattern whose last note stops early still lasts its whole loop.
    juce::MidiFile fileOf (juce::MidiMessageSequence& track, double endTicks)
    {
        track.sort();
        track.updateMatchedPairs();

        auto end = juce::MidiMessage::endOfTrack();
        end.setTimeStamp (juce::jmax (track.getEndTime(), endTicks));
        track.addEvent (end);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (PatternMidiFile::ticksPerQuarterNote);
        midi.addTrack (track);
        return midi;
    }
} // namespace

juce::MidiFile PatternMidiFile::create (const MidiClip& pattern, int loopBeats, double bpm, int numerator, int denominator)
{
    auto track = trackHeader ("Groove Kiln pattern", bpm, numerator, denominator);

    // A loop of 3 beats gives 3 / 4 x 960 = 720 ticks per unit, so its end at time 4 lands on
    // 2880, three quarter notes.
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

    return fileOf (track, (double) loopBeats * ticksPerQuarterNote);
}

juce::MidiFile PatternMidiFile::createPerformance (const juce::MidiMessageSequence& notes, double sampleRate, double bpm,
                                                   int numerator, int denominator)
{
    auto track = trackHeader ("Groove Kiln notes", bpm, numerator, denominator);
    // At 120 BPM and 48000 Hz a sample is 0.04 ticks, so sample 24000 lands on tick 960. The lower
    // bound of 1 keeps a zero rate out of the division.
    const double ticksPerSample = bpm / 60.0 / juce::jmax (1.0, sampleRate) * ticksPerQuarterNote;

    for (int e = 0; e < notes.getNumEvents(); ++e)
    {
        auto message = notes.getEventPointer (e)->message;
        message.setTimeStamp (std::round (message.getTimeStamp() * ticksPerSample));
        track.addEvent (message);
    }

    return fileOf (track, 0.0);
}

bool PatternMidiFile::write (const juce::MidiFile& midi, const juce::File& target)
{
    target.deleteFile();
    juce::FileOutputStream out (target);

    if (! out.openedOk())
        return false;

    // The stream buffers, so a full disk may show only after the flush; the status is read after
    // it.
    return midi.writeTo (out) && (out.flush(), out.getStatus().wasOk());
}
