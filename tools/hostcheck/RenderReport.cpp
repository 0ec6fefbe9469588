/*
 * Collects what a render produced and reports it. Note-ons are gathered by addMidi, and
 * measureAudio compares the output with the input window by window. Since print shows the stored
 * peaks and window counts, measureAudio has to run before it, once output is complete.
 */
#include "RenderReport.h"

#include <algorithm>
#include <cmath>

void RenderReport::addMidi (std::uint64_t frame, const std::uint8_t* bytes, std::size_t size)
{
    // The high nibble 0x90 marks a note-on, and one with velocity 0 counts as a note-off, so it is
    // skipped. Channels are stored from 1: status 0x93 gives channel 4.
    if (size >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0)
        notes.push_back ({ frame, (bytes[0] & 0x0f) + 1, bytes[1], bytes[2] });
}

void RenderReport::measureAudio (const WavFile& input)
{
    const auto peakOf = [] (const WavFile& file, std::size_t start, std::size_t end)
    {
        float peak = 0.0f;

        // The end is clamped to each channel, so a window wholly past the end of a file has a peak
        // of 0.
        for (const auto& channel : file.channels)
            for (auto i = start; i < std::min (end, channel.size()); ++i)
                peak = std::max (peak, std::abs (channel[i]));

        return peak;
    };

    const auto frames = input.getNumFrames();
    inputPeak = peakOf (input, 0, frames);
    outputPeak = peakOf (output, 0, output.getNumFrames());
    loudWindows = silentLoudWindows = 0;

    // Only windows where the input is louder than loudLevel are judged, so quiet input never
    // counts against the output. An output shorter than the input reads as silent in the missing
    // windows.
    for (std::size_t start = 0; start < frames; start += windowFrames)
    {
        if (peakOf (input, start, start + windowFrames) <= loudLevel)
            continue;

        ++loudWindows;
        silentLoudWindows += peakOf (output, start, start + windowFrames) < silentLevel ? 1 : 0;
    }
}

bool RenderReport::writeNotes (const std::string& path) const
{
    std::FILE* file = std::fopen (path.c_str(), "w");

    if (file == nullptr)
        return false;

    for (const auto& n : notes)
        std::fprintf (file, "%llu %d %d %d\n", static_cast<unsigned long long> (n.frame), n.channel, n.note, n.velocity);

    // Buffered text may only reach the disk on closing, so a failed fclose counts as a failed
    // write.
    return std::fclose (file) == 0;
}

bool RenderReport::writeFiles (const char* hostName, const std::string& outPath, const std::string& notesPath) const
{
    // Both writes run while the list is built, before the loop tests either, so the notes are
    // written even if the audio fails. An empty notesPath counts as written.
    for (const auto& [path, written] : { std::make_pair (outPath, output.write (outPath, WavFile::Encoding::float32)),
                                         std::make_pair (notesPath, notesPath.empty() || writeNotes (notesPath)) })
    {
        if (! written)
        {
            std::fprintf (stderr, "%s: cannot write %s\n", hostName, path.c_str());
            return false;
        }
    }

    return true;
}

void RenderReport::print (std::FILE* out, const char* hostName, const WavFile& input) const
{
    std::fprintf (out, "%s: %zu frames x %zu channels at %u Hz -> %zu channels; latency %d; "
                       "MIDI ports in %d, out %d; notes out %zu; peak in %.3f, out %.3f; "
                       "silent windows %d of %d loud\n",
                  hostName, input.getNumFrames(), input.getNumChannels(), input.sampleRate, output.getNumChannels(),
                  latency, midiPortsIn, midiPortsOut, notes.size(), static_cast<double> (inputPeak),
                  static_cast<double> (outputPeak), silentLoudWindows, loudWindows);

    for (const auto& [name, value] : properties)
        std::fprintf (out, "%s: property \"%s\" = %s\n", hostName, name.c_str(), value.c_str());
}
