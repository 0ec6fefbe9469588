#pragma once

#include "JackClient.h"
#include "../hostcheck/RenderReport.h"

#include <atomic>
#include <string>
#include <vector>

/**
    Records other clients' audio outputs and one MIDI output on JACK's transport: the sample heard at
    transport frame f goes to frame f of the recording, a note-on to its transport frame, for the
    frames [0, numFrames) while the transport rolls. Everything it records into is allocated up
    front; a note-on past maxNotes is counted, not kept.

    A client of its own, after the clients it records in JACK's order: it hears their output in
    the cycle they made it, as a client that fed them too could not (a cycle in the graph).
*/
class JackRecorder : public JackClient
{
public:
    /** Where the transport was in the first rolling cycle heard: its frame, and its bar, beat and
        tick (from 1, as JACK counts) and tempo when a timebase master gave them. */
    struct Start
    {
        bool rolled = false;
        jack_nframes_t frame = 0;
        bool hasBars = false;
        int bar = 0, beat = 0, tick = 0;
        double beatsPerMinute = 0.0;
    };

    JackRecorder (std::size_t numFrames, std::size_t maxNotes);
    ~JackRecorder() override    { deactivate(); }

    /** Registers one audio input a source and a MIDI input, activates the client and connects
        them to the sources. */
    bool connectFrom (const std::vector<std::string>& audioSources, const std::string& midiSource, std::string& error);

    /** Whether the transport has rolled through the last frame recorded. */
    bool hasRecordedAll() const noexcept    { return recordedAll.load (std::memory_order_acquire); }

    /** What was heard; read these once the client is deactivated. */
    const Start& getStart() const noexcept  { return start; }
    int getNumJumps() const noexcept        { return jumps; }
    int getNumXrunsRolling() const noexcept { return getNumXruns() - xrunsBeforeRolling; }
    std::size_t getNumLostNotes() const noexcept { return lostNotes; }

    /** The recording (at the server's rate) and the note-ons, in the check hosts' one form. */
    RenderReport takeRecording();

private:
    void process (jack_nframes_t frames) noexcept override;

    std::vector<jack_port_t*> audioInputs;
    jack_port_t* midiInput = nullptr;

    WavFile recording;
    std::vector<RenderReport::Note> notes;
    std::size_t numNotes = 0, lostNotes = 0;
    Start start;
    jack_nframes_t nextFrame = 0;
    int jumps = 0, xrunsBeforeRolling = 0;
    std::atomic<bool> recordedAll { false };
};
