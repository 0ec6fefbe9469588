#include "Lv2FileHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
    constexpr std::size_t atomBufferBytes = 16384;

    /** A lilv node that frees itself. */
    struct Node
    {
        Node (LilvWorld* world, const char* uri) : node (lilv_new_uri (world, uri)) {}
        ~Node()                                      { lilv_node_free (node); }
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;

        LilvNode* node;
    };
}

Lv2FileHost::Lv2FileHost()
    : world (lilv_world_new()),
      sequenceType (urids.map (LV2_ATOM__Sequence)),
      chunkType (urids.map (LV2_ATOM__Chunk)),
      midiEventType (urids.map (LV2_MIDI__MidiEvent))
{
    lilv_world_load_all (world);   // the bundles on LV2_PATH (or the default folders)
}

Lv2FileHost::~Lv2FileHost()
{
    lilv_world_free (world);
}

bool Lv2FileHost::checkRequiredFeatures (const LilvPlugin* plugin, const std::vector<const LV2_Feature*>& features,
                                         std::string& error) const
{
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    bool allThere = true;

    LILV_FOREACH (nodes, i, required)
    {
        const char* uri = lilv_node_as_uri (lilv_nodes_get (required, i));
        const bool offered = std::any_of (features.begin(), features.end(), [uri] (const LV2_Feature* f)
                                          { return f != nullptr && std::strcmp (f->URI, uri) == 0; });
        if (! offered)
        {
            error += std::string (error.empty() ? "" : "; ") + "required feature not offered: " + uri;
            allThere = false;
        }
    }

    lilv_nodes_free (required);
    return allThere;
}

bool Lv2FileHost::classifyPorts (const LilvPlugin* plugin, std::string& error)
{
    const Node audioClass (world, LV2_CORE__AudioPort), atomClass (world, LV2_ATOM__AtomPort),
               controlClass (world, LV2_CORE__ControlPort), inputClass (world, LV2_CORE__InputPort),
               outputClass (world, LV2_CORE__OutputPort), optional (world, LV2_CORE__connectionOptional),
               reportsLatency (world, LV2_CORE__reportsLatency), midiEvent (world, LV2_MIDI__MidiEvent);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    ports.assign (numPorts, Port {});

    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        const LilvPort* lilvPort = lilv_plugin_get_port_by_index (plugin, index);
        auto& port = ports[index];
        const bool isInput = lilv_port_is_a (plugin, lilvPort, inputClass.node);
        const bool isOutput = lilv_port_is_a (plugin, lilvPort, outputClass.node);

        if (lilv_port_is_a (plugin, lilvPort, audioClass.node))
            port.kind = isInput ? PortKind::audioIn : PortKind::audioOut;
        else if (lilv_port_is_a (plugin, lilvPort, atomClass.node))
            port.kind = isInput ? PortKind::atomIn : PortKind::atomOut;
        else if (lilv_port_is_a (plugin, lilvPort, controlClass.node))
            port.kind = isInput ? PortKind::controlIn : PortKind::controlOut;

        if (port.kind == PortKind::unused || ! (isInput || isOutput))
        {
            if (! lilv_port_has_property (plugin, lilvPort, optional.node))
            {
                error = "port " + std::to_string (index) + " has a type this host cannot connect";
                return false;
            }

            port.kind = PortKind::unused;
            continue;
        }

        port.reportsLatency = port.kind == PortKind::controlOut && lilv_port_has_property (plugin, lilvPort, reportsLatency.node);
        port.carriesMidi = (port.kind == PortKind::atomIn || port.kind == PortKind::atomOut)
                             && lilv_port_supports_event (plugin, lilvPort, midiEvent.node);
        port.control = std::isnan (defaults[index]) ? 0.0f : defaults[index];

        if (port.kind == PortKind::atomIn || port.kind == PortKind::atomOut)
            port.atom.assign (atomBufferBytes / sizeof (std::uint64_t), 0);
    }

    return true;
}

void Lv2FileHost::prepareAtomPorts (std::uint32_t frames, bool sendNoteOn, bool sendNoteOff, int note)
{
    for (auto& port : ports)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (port.atom.data());

        if (port.kind == PortKind::atomOut)
        {
            // An empty chunk of the buffer's capacity: the plug-in writes its sequence into it.
            sequence->atom.type = chunkType;
            sequence->atom.size = static_cast<std::uint32_t> (atomBufferBytes - sizeof (LV2_Atom));
        }
        else if (port.kind == PortKind::atomIn)
        {
            sequence->atom.type = sequenceType;
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->body.unit = 0;
            sequence->body.pad = 0;

            const auto append = [&] (std::uint32_t frame, std::uint8_t status, std::uint8_t velocity)
            {
                struct { LV2_Atom_Event header; std::uint8_t bytes[3]; } event {};
                event.header.time.frames = frame;
                event.header.body.type = midiEventType;
                event.header.body.size = 3;
                event.bytes[0] = status;
                event.bytes[1] = static_cast<std::uint8_t> (note);
                event.bytes[2] = velocity;
                lv2_atom_sequence_append_event (sequence, static_cast<std::uint32_t> (atomBufferBytes - sizeof (LV2_Atom)), &event.header);
            };

            if (sendNoteOn)
                append (0, 0x90, 100);

            if (sendNoteOff)
                append (frames > 0 ? frames - 1 : 0, 0x80, 0);
        }
    }
}

int Lv2FileHost::countMidiEvents() const
{
    int count = 0;

    for (const auto& port : ports)
    {
        if (port.kind != PortKind::atomOut)
            continue;

        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (port.atom.data());

        // A plug-in that wrote nothing may leave the chunk as it was.
        if (sequence->atom.size < sizeof (LV2_Atom_Sequence_Body)
             || sequence->atom.size > atomBufferBytes - sizeof (LV2_Atom))
            continue;

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
            if (event->body.type == midiEventType)
                ++count;
    }

    return count;
}

bool Lv2FileHost::render (const std::string& pluginUri, const WavFile& input, const Settings& settings,
                          Result& result, std::string& error)
{
    const Node uri (world, pluginUri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.node);

    if (plugin == nullptr)
    {
        error = "no LV2 plug-in " + pluginUri + " on LV2_PATH";
        return false;
    }

    const auto sampleRate = static_cast<float> (input.sampleRate);
    const auto blockSize = static_cast<std::int32_t> (settings.blockSize);
    const std::int32_t shortestBlock = 1;   // the last block of a file is shorter
    const auto sequenceSize = static_cast<std::int32_t> (atomBufferBytes);
    const auto intType = urids.map (LV2_ATOM__Int);

    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),     sizeof (std::int32_t), intType, &blockSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength),     sizeof (std::int32_t), intType, &shortestBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), intType, &blockSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize),       sizeof (std::int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate),       sizeof (float), urids.map (LV2_ATOM__Float), &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };

    LV2_Feature mapFeature     { LV2_URID__map, &urids.mapFeatureData };
    LV2_Feature unmapFeature   { LV2_URID__unmap, &urids.unmapFeatureData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const std::vector<const LV2_Feature*> features { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    if (! checkRequiredFeatures (plugin, features, error) || ! classifyPorts (plugin, error))
        return false;

    std::unique_ptr<LilvInstance, decltype (&lilv_instance_free)>
        instance (lilv_plugin_instantiate (plugin, input.sampleRate, features.data()), &lilv_instance_free);

    if (instance == nullptr)
    {
        error = "the plug-in refused to instantiate";
        return false;
    }

    result = {};

    for (const auto& port : ports)
    {
        result.midiPortsIn += port.carriesMidi && port.kind == PortKind::atomIn ? 1 : 0;
        result.midiPortsOut += port.carriesMidi && port.kind == PortKind::atomOut ? 1 : 0;
    }

    if (settings.midiNote >= 0 && result.midiPortsIn == 0)
    {
        error = "the plug-in has no MIDI input to play the note on";
        return false;
    }

    std::vector<std::size_t> audioIns, audioOuts;

    for (std::size_t index = 0; index < ports.size(); ++index)
    {
        auto& port = ports[index];
        void* data = nullptr;

        switch (port.kind)
        {
            case PortKind::audioIn:    audioIns.push_back (index);  port.audio.assign (settings.blockSize, 0.0f); data = port.audio.data(); break;
            case PortKind::audioOut:   audioOuts.push_back (index); port.audio.assign (settings.blockSize, 0.0f); data = port.audio.data(); break;
            case PortKind::atomIn:
            case PortKind::atomOut:    data = port.atom.data(); break;
            case PortKind::controlIn:
            case PortKind::controlOut: data = &port.control; break;
            case PortKind::unused:     break;
        }

        lilv_instance_connect_port (instance.get(), static_cast<std::uint32_t> (index), data);
    }

    const auto total = input.getNumFrames();
    result.output.sampleRate = input.sampleRate;
    result.output.channels.assign (audioOuts.size(), std::vector<float> (total, 0.0f));

    for (const auto& channel : input.channels)
        for (auto x : channel)
            result.inputPeak = std::max (result.inputPeak, std::abs (x));

    lilv_instance_activate (instance.get());

    // Runs until the output, shifted back by the latency, covers every input frame.
    bool allFinite = true;
    std::size_t processed = 0;

    for (bool first = true; processed < total + static_cast<std::size_t> (result.latency); first = false)
    {
        const auto wanted = total + static_cast<std::size_t> (result.latency) - processed;
        const auto frames = static_cast<std::uint32_t> (std::min<std::size_t> (settings.blockSize, wanted));

        for (std::size_t i = 0; i < audioIns.size(); ++i)
        {
            auto& buffer = ports[audioIns[i]].audio;
            std::fill (buffer.begin(), buffer.end(), 0.0f);

            if (input.getNumChannels() > 0 && processed < total)
            {
                const auto& source = input.channels[std::min (i, input.getNumChannels() - 1)];
                const auto count = std::min<std::size_t> (frames, total - processed);
                std::copy_n (source.begin() + static_cast<std::ptrdiff_t> (processed), count, buffer.begin());
            }
        }

        const bool noteOff = processed < total && processed + frames >= total;
        prepareAtomPorts (noteOff ? static_cast<std::uint32_t> (total - processed) : frames,
                          settings.midiNote >= 0 && first, settings.midiNote >= 0 && noteOff, settings.midiNote);

        lilv_instance_run (instance.get(), frames);
        result.midiEventsOut += countMidiEvents();

        if (first)
            for (const auto& port : ports)
                if (port.reportsLatency)
                    result.latency = std::max (0, static_cast<int> (std::lrint (port.control)));

        for (std::size_t ch = 0; ch < audioOuts.size(); ++ch)
        {
            const auto& buffer = ports[audioOuts[ch]].audio;

            for (std::size_t i = 0; i < frames; ++i)
            {
                allFinite = allFinite && std::isfinite (buffer[i]);
                const auto at = processed + i;

                if (at >= static_cast<std::size_t> (result.latency) && at - static_cast<std::size_t> (result.latency) < total)
                {
                    result.output.channels[ch][at - static_cast<std::size_t> (result.latency)] = buffer[i];
                    result.outputPeak = std::max (result.outputPeak, std::abs (buffer[i]));
                }
            }
        }

        processed += frames;
    }

    lilv_instance_deactivate (instance.get());

    if (! allFinite)
    {
        error = "the plug-in wrote a sample that is not a finite number";
        return false;
    }

    return true;
}
