/*
 * Writes what arrives in each rolling cycle to the place the transport gives, so that the
 * recording lines up with the transport whatever the cycle size. The process callback fills plain
 * members and raises recordedAll as its last step; the owner polls that flag and reads the rest
 * after deactivate(), when no callback can run. connectFrom() sizes the buffers and registers the
 * ports before it activates, so the callback does not see them change.
 */
#include "JackRecorder.h"

#include <jack/midiport.h>

#include <algorithm>

JackRecorder::JackRecorder (std::size_t numFrames, std::size_t maxNotes)
    : notes (maxNotes)
{
    recording.channels.emplace_back (numFrames, 0.0f);
}

bool JackRecorder::connectFrom (const std::vector<std::string>& audioSources, const std::string& midiSource, std::string& error)
{
    // The constructor made one silent channel; copying it for each source gives them all the full
    // length before the callback starts.
    recording.channels.resize (audioSources.size(), recording.channels.front());

    for (std::size_t i = 0; i < audioSources.size(); ++i)
    {
        auto* port = registerPort ("in_" + std::to_string (i + 1), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, error);

        if (port == nullptr)
            return false;

        audioInputs.push_back (port);
    }

    midiInput = registerPort ("midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, error);

    if (midiInput == nullptr || ! activate (error))
        return false;

    for (std::size_t i = 0; i < audioSources.size(); ++i)
        if (! connect (audioInputs[i], audioSources[i], error))
            return false;

    return connect (midiInput, midiSource, error);
}

RenderReport JackRecorder::takeRecording()
{
    RenderReport report;
    recording.sampleRate = getSampleRate();
    // The buffers are moved out, so a second call would find no recording. The notes vector has
    // its full size from the start, and only its first numNotes entries are filled.
    report.output = std::move (recording);
    report.notes.assign (notes.begin(), notes.begin() + static_cast<std::ptrdiff_t> (numNotes));
    return report;
}

void JackRecorder::process (jack_nframes_t frames) noexcept
{
    jack_position_t position;

    if (jack_transport_query (client, &position) != JackTransportRolling)
        return;

    if (! start.rolled)
    {
        start.rolled = true;
        start.frame = position.frame;
        // Taken as the base, so that xruns from before the roll do not count against the
        // recording.
        xrunsBeforeRolling = getNumXruns();
        start.hasBars = (position.valid & JackPositionBBT) != 0;

        if (start.hasBars)
        {
            start.bar = position.bar;
            start.beat = position.beat;
            start.tick = position.tick;
            start.beatsPerMinute = position.beats_per_minute;
        }
    }
    else if (position.frame != nextFrame)
    {
        ++jumps;
    }

    // The frame the next rolling cycle must start at: after 256 frames at 512 it is 768, and
    // another value counts as a jump, even when the transport stood in between.
    nextFrame = position.frame + frames;
    const auto length = recording.getNumFrames();

    if (position.frame < length)
    {
        const auto count = std::min<std::size_t> (frames, length - position.frame);

        for (std::size_t c = 0; c < audioInputs.size(); ++c)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (audioInputs[c], frames));
            std::copy_n (in, count, recording.channels[c].begin() + static_cast<std::ptrdiff_t> (position.frame));
        }
    }

    auto* midi = jack_port_get_buffer (midiInput, frames);

    for (std::uint32_t i = 0, n = jack_midi_get_event_count (midi); i < n; ++i)
    {
        jack_midi_event_t event;

        // The high four bits of the status are the message and the low four the channel, so 0x99
        // is a note-on for channel 10. Velocity 0 means a note-off in MIDI.
        if (jack_midi_event_get (&event, midi, i) != 0 || event.size < 3 || (event.buffer[0] & 0xf0) != 0x90 || event.buffer[2] == 0)
            continue;

        const std::uint64_t frame = position.frame + event.time;

        if (frame >= length)
            continue;

        if (numNotes < notes.size())
            notes[numNotes++] = { frame, (event.buffer[0] & 0x0f) + 1, event.buffer[1], event.buffer[2] };
        else
            ++lostNotes;
    }

    // The release pairs with the acquire in hasRecordedAll(): a thread that sees the flag also
    // sees the samples and notes written before it.
    if (nextFrame >= length)
        recordedAll.store (true, std::memory_order_release);
}
