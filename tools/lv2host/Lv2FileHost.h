#pragma once

#include "UridMap.h"
#include "WavFile.h"

#include <lilv/lilv.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <string>
#include <vector>

/**
    An offline LV2 host: finds a plug-in by URI among the bundles on LV2_PATH, instantiates it
    with the features a JUCE-built plug-in requires (urid:map and urid:unmap, options with the
    block lengths and the sample rate, bounded block length), connects every port and runs an
    audio file through it block by block.

    Audio inputs take the file's channels (a mono file feeds every input); atom inputs carry an
    event sequence (an optional MIDI note held over the whole file); control inputs sit at their
    defaults. The output is compensated by the latency the plug-in reports after its first block,
    so it has exactly as many frames as the input.
*/
class Lv2FileHost
{
public:
    struct Settings
    {
        std::uint32_t blockSize = 512;
        int midiNote = -1;              ///< note held from the first to the last input frame; -1 none
    };

    struct Result
    {
        WavFile output;
        int latency = 0;                ///< frames, from the plug-in's latency port (0 without one)
        int midiPortsIn = 0, midiPortsOut = 0;  ///< atom ports that carry MIDI events
        int midiEventsOut = 0;          ///< MIDI events the plug-in wrote to its atom outputs
        float inputPeak = 0.0f, outputPeak = 0.0f;
    };

    Lv2FileHost();
    ~Lv2FileHost();

    /** Runs input through the plug-in; false (with a reason in error) when the plug-in is not
        found, needs a feature this host lacks, has a port it cannot connect, takes no MIDI while
        a note is asked for, or writes a sample that is not finite. */
    bool render (const std::string& pluginUri, const WavFile& input, const Settings& settings,
                 Result& result, std::string& error);

private:
    enum class PortKind { audioIn, audioOut, atomIn, atomOut, controlIn, controlOut, unused };

    struct Port
    {
        PortKind kind = PortKind::unused;
        bool reportsLatency = false;
        bool carriesMidi = false;
        float control = 0.0f;
        std::vector<float> audio;
        std::vector<std::uint64_t> atom;    // 64-bit words keep the sequence 8-byte aligned
    };

    bool checkRequiredFeatures (const LilvPlugin* plugin, const std::vector<const LV2_Feature*>& features, std::string& error) const;
    bool classifyPorts (const LilvPlugin* plugin, std::string& error);
    void prepareAtomPorts (std::uint32_t frames, bool sendNoteOn, bool sendNoteOff, int note);
    int countMidiEvents() const;

    LilvWorld* world = nullptr;
    UridMap urids;
    const LV2_URID sequenceType, chunkType, midiEventType;
    std::vector<Port> ports;
};
