#pragma once

#include "UridMap.h"
#include "WavFile.h"
#include "../hostcheck/RenderReport.h"
#include "../hostcheck/TempoMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <string>
#include <vector>

/**
    A file-playing LV2 host: finds a plug-in by URI among the bundles on LV2_PATH, instantiates it
    with the features a JUCE-built plug-in requires (urid:map and urid:unmap, options with the
    block lengths and the sample rate, bounded block length), connects every port and runs an
    audio file through it block by block.

    It runs the file as a host exports a track: the transport rolls from the file's start (one
    time position in the first block, one in the first block after a tempo change and one that stops
    it after the file, as hosts send it only when the transport changes; with a pre-roll, as Ardour plays a track, a silent block tells the
    latency and the file starts that latency before the transport, which stands through it with
    its frame going on; in the form real hosts send it, with bar, beat in the bar, tempo
    and meter but no running beat count unless asked), the free-wheeling port is on (offline),
    and the plug-in's property values are read from the patch:Set messages it sends. Live, it
    plays the file as a host plays back instead: on an audio thread of its own, one block per
    period of the sample rate, with the free-wheeling port off. Audio inputs take the file's
    channels (a mono file feeds every input); atom inputs carry the position and an optional
    MIDI note held over the whole file; other control inputs sit at their defaults. The output is compensated by the latency the
    plug-in reports after its first block, so it has exactly as many frames as the input.
*/
class Lv2FileHost
{
public:
    struct Settings
    {
        std::uint32_t blockSize = 512;
        int midiNote = -1;              ///< note held from the first to the last input frame; -1 none
        TempoMap tempo;                 ///< the transport's tempo and its change, in 4/4
        std::uint32_t maxBlockSize = 0; ///< the largest block announced to the plug-in; 0: blockSize
        bool live = false;              ///< paced playback on an audio thread instead of an export
        bool sendBeat = false;          ///< the position carries time:beat as well
        bool preRoll = false;           ///< the file a latency ahead of the transport, as Ardour plays a track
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
    bool classifyPorts (const LilvPlugin* plugin, bool offline, std::string& error);

    /** A transport position for the atom inputs: the frame it is at (before 0 in a pre-roll), at a
        rate, and whether it rolls. */
    struct Position
    {
        std::int64_t frame = 0;
        double sampleRate = 48000.0;
        bool rolling = true;
    };

    void prepareAtomPorts (std::uint32_t frames, bool sendNoteOn, bool sendNoteOff, int note,
                           const Settings& settings, const Position* position);
    void appendTimePosition (LV2_Atom_Sequence* sequence, const Settings& settings, const Position& position);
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
