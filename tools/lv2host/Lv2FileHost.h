#pragma once

#include "UridMap.h"
#include "WavFile.h"
#include "../hostcheck/RenderReport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <string>
#include <vector>

/**
    An offline LV2 host: finds a plug-in by URI among the bundles on LV2_PATH, instantiates it
    with the features a JUCE-built plug-in requires (urid:map and urid:unmap, options with the
    block lengths and the sample rate, bounded block length), connects every port and runs an
    audio file through it block by block.

    It runs the file as a host exports a track: the transport rolls from the file's start (one
    time position in the first block, as hosts send it only when the transport changes), the
    free-wheeling port is on (offline), and the plug-in's property values are read from the
    patch:Set messages it sends. Audio inputs take the file's channels (a mono file feeds every
    input); atom inputs carry the position and an optional MIDI note held over the whole file;
    other control inputs sit at their defaults. The output is compensated by the latency the
    plug-in reports after its first block, so it has exactly as many frames as the input.
*/
class Lv2FileHost
{
public:
    struct Settings
    {
        std::uint32_t blockSize = 512;
        int midiNote = -1;              ///< note held from the first to the last input frame; -1 none
        double bpm = 120.0;             ///< the transport's tempo, in 4/4
    };

    /** The plug-in's latency (from its latency port), MIDI ports and notes, audio and the last
        value it told of each of its writable properties ("unknown" when it told none). */
    using Result = RenderReport;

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
    void prepareAtomPorts (std::uint32_t frames, bool sendNoteOn, bool sendNoteOff, int note, const Settings* position);
    void appendTimePosition (LV2_Atom_Sequence* sequence, const Settings& settings);
    void readAtomOutputs (std::uint64_t blockStart, Result* result);
    void findProperties (const LilvPlugin* plugin);
    bool allPropertiesKnown() const;

    LilvWorld* world = nullptr;
    UridMap urids;
    const LV2_URID sequenceType, chunkType, midiEventType, objectType, floatType, doubleType, longType, intType,
                   patchSet, patchProperty, patchValue;

    struct Property
    {
        std::string name;
        LV2_URID urid = 0;
        bool known = false;
        float value = 0.0f;
    };

    std::vector<Port> ports;
    std::vector<Property> properties;
};
