#pragma once

#include "../lv2host/WavFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

/**
    What a check host saw when it ran an audio file through a plug-in, in the one form both check
    hosts (gk_lv2host and gk_vst3host) print, so that the host checks can hold the two formats of
    the plug-in to the same figures.

    The audio measure: the output, latency-compensated, in windows of windowFrames; a window whose
    input peaks above loudLevel is loud, and a loud window whose output stays below silentLevel is
    a silent one, the fault the checks look for.
*/
struct RenderReport
{
    struct Note
    {
        std::uint64_t frame;    ///< output frame at which the note-on was sent (not compensated)
        int channel, note, velocity;
    };

    static constexpr std::size_t windowFrames = 4096;
    static constexpr float loudLevel = 0.01f, silentLevel = 0.001f;

    WavFile output;             ///< as many frames as the input, shifted back by the latency
    int latency = 0;            ///< frames the plug-in reported
    int midiPortsIn = 0, midiPortsOut = 0;
    std::vector<Note> notes;
    std::vector<std::pair<std::string, std::string>> properties; ///< name, value as the host reads it

    float inputPeak = 0.0f, outputPeak = 0.0f;
    int loudWindows = 0, silentLoudWindows = 0;

    /** Adds a MIDI event the plug-in sent at an output frame: note-ons (velocity above 0) are kept. */
    void addMidi (std::uint64_t frame, const std::uint8_t* bytes, std::size_t size);

    /** Fills the peaks and the window counts from input and output. */
    void measureAudio (const WavFile& input);

    /** One line per note-on: "frame channel note velocity". */
    bool writeNotes (const std::string& path) const;

    /** Writes the output as 32-bit float WAV to outPath and, unless notesPath is empty, the notes;
        false (told on stderr, after the host's name) when one cannot be written. */
    bool writeFiles (const char* hostName, const std::string& outPath, const std::string& notesPath) const;

    /** The summary line and one line per property, each starting with the host's name. */
    void print (std::FILE* out, const char* hostName, const WavFile& input) const;
};
