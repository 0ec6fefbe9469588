/*
 * Runs an audio file through an LV2 plug-in block by block and gathers its output, MIDI, latency
 * and property values into a result. render() drives it all: it finds the plug-in, checks features
 * and ports, connects buffers, then repeats prepareAtomPorts(), the plug-in's run and
 * readAtomOutputs() until the file and the latency are through. The ports vector is the shared
 * state: the plug-in holds pointers into it while it is instantiated, so neither it nor its
 * buffers may be resized then. The properties are filled in as the plug-in tells them, and silent
 * blocks follow the file until all are known or a time limit passes.
 */
#include "Lv2FileHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
    // The whole buffer of one atom port, its atom header included, which is why the header's size
    // is taken off wherever a capacity is given. It divides evenly into the 64-bit words that hold
    // it: 16384 / 8 = 2048.
    constexpr std::size_t atomBufferBytes = 16384;

    /** How long the host goes on running silent blocks for property values the plug-in has not
        told yet (it tells them from its own message thread). */
    constexpr auto propertyWait = std::chrono::seconds (20);

    /** A lilv node that frees itself. */
    struct Node
    {
        // Copies are deleted because two holders would free the same lilv node twice.
        Node (LilvWorld* world, const char* uri) : node (lilv_new_uri (world, uri)) {}
        ~Node()                                      { lilv_node_free (node); }
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;

        LilvNode* node;
    };
}

// Maps the URIs that are compared or written block after block once, so that later code handles
// plain integers.
Lv2FileHost::Lv2FileHost()
    : world (lilv_world_new()),
      sequenceType (urids.map (LV2_ATOM__Sequence)),
      chunkType (urids.map (LV2_ATOM__Chunk)),
      midiEventType (urids.map (LV2_MIDI__MidiEvent)),
      objectType (urids.map (LV2_ATOM__Object)),
      floatType (urids.map (LV2_ATOM__Float)),
      doubleType (urids.map (LV2_ATOM__Double)),
      longType (urids.map (LV2_ATOM__Long)),
      intType (urids.map (LV2_ATOM__Int)),
      patchSet (urids.map (LV2_PATCH__Set)),
      patchProperty (urids.map (LV2_PATCH__property)),
      patchValue (urids.map (LV2_PATCH__value))
{
    lilv_world_load_all (world);   // the bundles on LV2_PATH (or the default folders)
}

Lv2FileHost::~Lv2FileHost()
{
    lilv_world_free (world);
}

// Goes through all the required features without stopping at the first one missing, so that error
// names each of them, parted by semicolons.
bool Lv2FileHost::checkRequiredFeatures (const LilvPlugin* plugin, const std::vector<const LV2_Feature*>& features,
                                         std::string& error) const
{
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    bool allThere = true;

    LILV_FOREACH (nodes, i, required)
    {
        const char* uri = lilv_node_as_uri (lilv_nodes_get (required, i));
        // The list ends with the null pointer that LV2 asks for, so each entry is tested before
        // its URI is read.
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

// Gives each port its kind, its starting control value and, for atoms, its buffer. It has to run
// before the ports are connected, since it rebuilds the whole vector; a port it cannot handle is
// an error unless the plug-in declares the connection optional.
bool Lv2FileHost::classifyPorts (const LilvPlugin* plugin, bool offline, std::string& error)
{
    const Node audioClass (world, LV2_CORE__AudioPort), atomClass (world, LV2_ATOM__AtomPort),
               controlClass (world, LV2_CORE__ControlPort), inputClass (world, LV2_CORE__InputPort),
               outputClass (world, LV2_CORE__OutputPort), optional (world, LV2_CORE__connectionOptional),
               reportsLatency (world, LV2_CORE__reportsLatency), midiEvent (world, LV2_MIDI__MidiEvent),
               freeWheeling (world, LV2_CORE__freeWheeling), designation (world, LV2_CORE__designation);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // lilv gives NaN for a port without a default, which becomes 0 further down, as NaN must not
    // reach the plug-in as a control value.
    std::vector<float> defaults (numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    ports.assign (numPorts, Port {});

    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        const LilvPort* lilvPort = lilv_plugin_get_port_by_index (plugin, index);
        auto& port = ports[index];
        const bool isInput = lilv_port_is_a (plugin, lilvPort, inputClass.node);
        const bool isOutput = lilv_port_is_a (plugin, lilvPort, outputClass.node);

        // The kinds here look at the input class alone, so a port that is neither input nor output
        // passes for an output until the next test sorts it out.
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

            // Resets a kind that was set for a port without a direction, so that the port is later
            // connected to null and no loop touches it.
            port.kind = PortKind::unused;
            continue;
        }

        // The latency is read back from a control output after a run, so the property counts on
        // that kind of port alone.
        port.reportsLatency = port.kind == PortKind::controlOut && lilv_port_has_property (plugin, lilvPort, reportsLatency.node);
        port.carriesMidi = (port.kind == PortKind::atomIn || port.kind == PortKind::atomOut)
                             && lilv_port_supports_event (plugin, lilvPort, midiEvent.node);
        port.control = std::isnan (defaults[index]) ? 0.0f : defaults[index];

        // An export: the plug-in is told it runs offline.
        if (port.kind == PortKind::controlIn)
            if (LilvNodes* designations = lilv_port_get_value (plugin, lilvPort, designation.node))
            {
                if (lilv_nodes_contains (designations, freeWheeling.node))
                    port.control = offline ? 1.0f : 0.0f;

                lilv_nodes_free (designations);
            }

        // The buffer is made of 64-bit words because LV2 atoms must be aligned to 8 bytes, which a
        // vector of bytes would not promise by its type.
        if (port.kind == PortKind::atomIn || port.kind == PortKind::atomOut)
            port.atom.assign (atomBufferBytes / sizeof (std::uint64_t), 0);
    }

    return true;
}

// Resets the atom buffers for one run and writes the block's events. It is needed before each run,
// as the plug-in overwrites the headers of its outputs and the inputs still hold the last block's
// events. frames serves only to place the note-off.
void Lv2FileHost::prepareAtomPorts (std::uint32_t frames, bool sendNoteOn, bool sendNoteOff, int note,
                                    const Settings& settings, const Position* position)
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
            // A sequence with no events yet: its size counts the body's own header, and each
            // append raises it. Unit 0 means that event times are in frames.
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->body.unit = 0;
            sequence->body.pad = 0;

            // Events in a sequence must stand in time order. The position goes in first at frame
            // 0, so the plug-in knows the tempo before the note-on at the same frame, and the
            // note-off at the end of the block comes last.
            if (position != nullptr)
                appendTimePosition (sequence, settings, *position);

            const auto append = [&] (std::uint32_t frame, std::uint8_t status, std::uint8_t velocity)
            {
                // LV2 expects an event's data right after its header, so the three MIDI bytes
                // follow it in one struct. The append copies the event, so a local is enough.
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

            // The note-off goes on the last frame of the count passed in; the test keeps a count
            // of 0 from wrapping round to a huge frame number.
            if (sendNoteOff)
                append (frames > 0 ? frames - 1 : 0, 0x80, 0);
        }
    }
}

void Lv2FileHost::appendTimePosition (LV2_Atom_Sequence* sequence, const Settings& settings, const Position& position)
{
    // A time:Position object at the block's first frame, with what Ardour and jalv put in it: the
    // frame, the speed, the bar (from 0), the beat within it, the meter and the tempo; time:beat,
    // the running beat count, only when asked.
    std::uint64_t words[48] {};
    // Header and object body take 24 bytes and each property 24 more, so the eight properties at
    // most need 216 of the 384 bytes. A new property must still fit, as add does not check.
    auto* event = reinterpret_cast<LV2_Atom_Event*> (words);
    auto* object = reinterpret_cast<LV2_Atom_Object_Body*> (event + 1);
    auto* end = reinterpret_cast<std::uint8_t*> (object + 1);

    // Writes one property at end and moves end past it, padded to 8 bytes so that the next one is
    // aligned: a float takes 16 + 4 = 20 bytes and end moves by 24.
    const auto add = [this, &end] (const char* key, LV2_URID type, const void* value, std::uint32_t size)
    {
        auto* property = reinterpret_cast<LV2_Atom_Property_Body*> (end);
        *property = { urids.map (key), 0, { size, type } };
        std::memcpy (property + 1, value, size);
        end += lv2_atom_pad_size (static_cast<std::uint32_t> (sizeof (LV2_Atom_Property_Body) + size));
    };
    const auto addFloat = [&] (const char* key, float value) { add (key, floatType, &value, sizeof value); };

    const double seconds = static_cast<double> (position.frame) / position.sampleRate;
    const double beats = settings.tempo.beatAt (seconds);
    // Negative during a pre-roll, and sent so, while the bar below is held at 0.
    const std::int64_t frame = position.frame;
    // Before the start (a pre-roll) Ardour counts no bar of its own: the position lies in the first.
    const double barOfBeats = std::floor (beats / 4.0);
    const std::int64_t bar = std::max<std::int64_t> (0, static_cast<std::int64_t> (barOfBeats));
    const std::int32_t beatUnit = 4;

    add (LV2_TIME__frame, longType, &frame, sizeof frame);
    addFloat (LV2_TIME__speed, position.rolling ? 1.0f : 0.0f);
    add (LV2_TIME__bar, longType, &bar, sizeof bar);
    // Taken from the bar before it is held at 0, so the beat stays in [0, 4): beat 9.5 gives bar 2
    // and 1.5 within it, and beat -1 gives bar 0 and 3.
    addFloat (LV2_TIME__barBeat, static_cast<float> (beats - 4.0 * barOfBeats));
    add (LV2_TIME__beatUnit, intType, &beatUnit, sizeof beatUnit);
    addFloat (LV2_TIME__beatsPerBar, 4.0f);
    addFloat (LV2_TIME__beatsPerMinute, static_cast<float> (settings.tempo.bpmAt (seconds)));

    if (settings.sendBeat)
        add (LV2_TIME__beat, doubleType, &beats, sizeof beats);

    event->time.frames = 0;
    event->body.type = objectType;
    // The size of the atom's body: the object and its properties, without the event header. It can
    // be set only now that end has passed the last property.
    event->body.size = static_cast<std::uint32_t> (end - reinterpret_cast<std::uint8_t*> (object));
    object->id = 0;
    object->otype = urids.map (LV2_TIME__Position);

    lv2_atom_sequence_append_event (sequence, static_cast<std::uint32_t> (atomBufferBytes - sizeof (LV2_Atom)), event);
}

// Takes in what the plug-in sent in the run just made. MIDI goes to the result with the block's
// start added to its time; property values go to the properties. A null result drops the MIDI and
// keeps the values, as the silent blocks before and after the file need.
void Lv2FileHost::readAtomOutputs (std::uint64_t blockStart, Result* result)
{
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
        {
            if (event->body.type == midiEventType)
            {
                if (result != nullptr)
                    result->addMidi (blockStart + static_cast<std::uint64_t> (event->time.frames),
                                     reinterpret_cast<const std::uint8_t*> (event + 1), event->body.size);
            }
            else if (event->body.type == objectType)
            {
                // An event's body begins with an atom header, so its address is that of the object
                // itself.
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

                if (object->body.otype != patchSet)
                    continue;

                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                // The lookup leaves a pointer as it was when the key is absent, so both start as
                // null. The 0 ends the argument list.
                lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

                // Other messages are skipped: only a float value whose property is named by a URID
                // can be stored.
                if (property == nullptr || value == nullptr || value->type != floatType || property->type != urids.map (LV2_ATOM__URID))
                    continue;

                const auto urid = reinterpret_cast<const LV2_Atom_URID*> (property)->body;

                for (auto& p : properties)
                    if (p.urid == urid)
                    {
                        // A later message replaces the value, so the result shows the last one
                        // told.
                        p.known = true;
                        p.value = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
                    }
            }
        }
    }
}

// Lists the properties that the plug-in's data declares as writable, each still without a value.
// This starts afresh for each render, so that values from an earlier plug-in cannot pass for
// known.
void Lv2FileHost::findProperties (const LilvPlugin* plugin)
{
    const Node writable (world, LV2_PATCH__writable), label (world, "http://www.w3.org/2000/01/rdf-schema#label");
    properties.clear();

    LilvNodes* found = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable.node, nullptr);

    LILV_FOREACH (nodes, i, found)
    {
        const LilvNode* node = lilv_nodes_get (found, i);
        Property p;
        p.urid = urids.map (lilv_node_as_uri (node));
        // The URI stands in as the name when the property has no label.
        p.name = lilv_node_as_uri (node);

        if (LilvNode* name = lilv_world_get (world, node, label.node, nullptr))
        {
            p.name = lilv_node_as_string (name);
            lilv_node_free (name);
        }

        properties.push_back (p);
    }

    lilv_nodes_free (found);
}

// True for an empty list as well, so a plug-in without properties does not keep the host waiting.
bool Lv2FileHost::allPropertiesKnown() const
{
    return std::all_of (properties.begin(), properties.end(), [] (const Property& p) { return p.known; });
}

// Plays the input through one new instance of the plug-in. False with a reason in error when the
// plug-in is not found, cannot be hosted here or writes a sample that is not finite. The ports and
// properties belong to this object, so two renders on it must not overlap.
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
    // The larger of the two settings, so that no block sent is longer than the plug-in was told to
    // expect.
    const auto maxBlockSize = static_cast<std::int32_t> (std::max (settings.blockSize, settings.maxBlockSize));
    const std::int32_t shortestBlock = 1;   // the last block of a file is shorter
    const auto sequenceSize = static_cast<std::int32_t> (atomBufferBytes);

    // The options point at the locals above, so those have to live as long as the instance may
    // read them. The zero entry marks the end of the array.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),     sizeof (std::int32_t), intType, &maxBlockSize },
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

    // Both checks come before the plug-in is instantiated, so one that cannot be hosted is refused
    // without running its code here. The second is skipped when the first fails.
    if (! checkRequiredFeatures (plugin, features, error) || ! classifyPorts (plugin, ! settings.live, error))
        return false;

    findProperties (plugin);

    // Frees the instance on each way out. It is declared after the features and options, so it is
    // destroyed before them.
    std::unique_ptr<LilvInstance, decltype (&lilv_instance_free)>
        instance (lilv_plugin_instantiate (plugin, input.sampleRate, features.data()), &lilv_instance_free);

    if (instance == nullptr)
    {
        error = "the plug-in refused to instantiate";
        return false;
    }

    // Cleared only now: the failures above leave the caller's result as it was.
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
        // A reference, not a copy: the plug-in keeps the addresses taken here, and later blocks
        // refill the same buffers without changing their size.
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

        // An unused port is connected to null, which LV2 allows for the optional ports that alone
        // can be left unused.
        lilv_instance_connect_port (instance.get(), static_cast<std::uint32_t> (index), data);
    }

    const auto total = input.getNumFrames();
    result.output.sampleRate = input.sampleRate;
    // Full length and silent from the start, so that the play loop can write each sample by its
    // index.
    result.output.channels.assign (audioOuts.size(), std::vector<float> (total, 0.0f));

    lilv_instance_activate (instance.get());

    // Runs until the output, shifted back by the latency, covers every input frame. Live, each
    // block waits for its period to come, as an audio interface's callback does.
    bool allFinite = true;
    std::size_t processed = 0;
    const auto started = std::chrono::steady_clock::now();

    // Waits until the given frame is due, counted from one fixed start so that small delays do not
    // add up: frame 24000 at 48000 Hz is due 0.5 s after it. Offline it returns at once.
    const auto paceTo = [&] (std::size_t frame)
    {
        if (settings.live)
            std::this_thread::sleep_until (started + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                         std::chrono::duration<double> (static_cast<double> (frame) / input.sampleRate)));
    };

    // Rounds the reported value to whole frames and takes a negative one as 0. It means something
    // only after a run, which is when the plug-in writes its control outputs.
    const auto readLatency = [&]
    {
        for (const auto& port : ports)
            if (port.reportsLatency)
                result.latency = std::max (0, static_cast<int> (std::lrint (port.control)));
    };

    const auto playFile = [&]
    {
        // Ardour plays a track through a plug-in that reports a latency from the latency ahead of
        // the transport, so that the output is in time: it learns the latency from a silent block
        // with the transport standing at the start, then runs the latency before the start as the
        // file's first frame goes in, a position each block with the frame going on but the speed
        // 0, and rolls from the start (a block that would cross it is split there).
        std::int64_t transportStart = 0;
        bool rolling = false;
        double toldBpm = settings.tempo.bpm;

        if (settings.preRoll)
        {
            for (auto i : audioIns)
                std::fill (ports[i].audio.begin(), ports[i].audio.end(), 0.0f);

            const Position standing { 0, static_cast<double> (input.sampleRate), false };
            prepareAtomPorts (settings.blockSize, false, false, settings.midiNote, settings, &standing);
            lilv_instance_run (instance.get(), settings.blockSize);
            // The MIDI of this block is dropped, since no frame of the file has gone in yet.
            readAtomOutputs (0, nullptr);
            readLatency();
            // With a latency of 1000 the transport starts at -1000 as file frame 0 goes in, so
            // that frame's sound comes out at transport frame 0.
            transportStart = -static_cast<std::int64_t> (result.latency);
        }

        // The limit is worked out again for each block, because without a pre-roll the latency is
        // known only after the first. With 10000 input frames, a latency of 1000 and blocks of
        // 4096, the blocks are 4096, 4096 and 2808 frames long.
        for (bool first = true; processed < total + static_cast<std::size_t> (result.latency); first = false)
        {
            const auto transportAt = transportStart + static_cast<std::int64_t> (processed);
            auto wanted = total + static_cast<std::size_t> (result.latency) - processed;

            // Ends a block at transport frame 0: from -1000 with blocks of 512 the pre-roll is 512
            // and then 488 frames, and the next block starts at 0.
            if (transportAt < 0)
                wanted = std::min (wanted, static_cast<std::size_t> (-transportAt));
            const auto frames = static_cast<std::uint32_t> (std::min<std::size_t> (settings.blockSize, wanted));

            for (std::size_t i = 0; i < audioIns.size(); ++i)
            {
                // Cleared before the copy, so that the frames past the file's end are silent while
                // the latency is flushed out. A plug-in input past the file's last channel gets
                // that last channel.
                auto& buffer = ports[audioIns[i]].audio;
                std::fill (buffer.begin(), buffer.end(), 0.0f);

                if (input.getNumChannels() > 0 && processed < total)
                {
                    const auto& source = input.channels[std::min (i, input.getNumChannels() - 1)];
                    const auto count = std::min<std::size_t> (frames, total - processed);
                    std::copy_n (source.begin() + static_cast<std::ptrdiff_t> (processed), count, buffer.begin());
                }
            }

            // True for the one block that holds the last input frame.
            const bool noteOff = processed < total && processed + frames >= total;
            const Position here { transportAt, static_cast<double> (input.sampleRate), transportAt >= 0 };
            // As Ardour does: again where a block starts at another tempo than the last.
            const double bpm = settings.tempo.bpmAt (static_cast<double> (transportAt) / input.sampleRate);
            // A position goes out in each pre-roll block, in the first one that rolls and where
            // the tempo differs. Both remembered values are updated only after this test, which
            // compares with the block before.
            const bool tell = transportAt < 0 || ! rolling || bpm != toldBpm;
            rolling = transportAt >= 0;
            toldBpm = bpm;
            // The count passed puts the note-off on the last input frame: with 10000 frames and a
            // block at 8192 it is 1808, so the note ends at 8192 + 1807 = 9999.
            prepareAtomPorts (noteOff ? static_cast<std::uint32_t> (total - processed) : frames,
                              settings.midiNote >= 0 && first, settings.midiNote >= 0 && noteOff, settings.midiNote,
                              settings, tell ? &here : nullptr);

            paceTo (processed);
            lilv_instance_run (instance.get(), frames);
            readAtomOutputs (processed, &result);

            // Read before the samples are stored, so that the first block is already shifted by
            // the right amount.
            if (first)
                readLatency();

            for (std::size_t ch = 0; ch < audioOuts.size(); ++ch)
            {
                const auto& buffer = ports[audioOuts[ch]].audio;

                for (std::size_t i = 0; i < frames; ++i)
                {
                    allFinite = allFinite && std::isfinite (buffer[i]);
                    const auto at = processed + i;

                    // Shifts the output back by the latency: with 1000, frame 1000 goes to 0 and
                    // frame 999 is dropped. The first test also keeps the unsigned subtraction
                    // from wrapping.
                    if (at >= static_cast<std::size_t> (result.latency) && at - static_cast<std::size_t> (result.latency) < total)
                    {
                        result.output.channels[ch][at - static_cast<std::size_t> (result.latency)] = buffer[i];
                    }
                }
            }

            processed += frames;
        }

        // The transport stops after the file; the plug-in tells its values from its own message
        // thread: silent blocks go on until it has told every one, or the wait runs out (the
        // values it never told stay unknown).
        const Position stop { transportStart + static_cast<std::int64_t> (processed), static_cast<double> (input.sampleRate), false };
        // Turns true after the first silent block, so at least one runs and carries the stop
        // position, even when each property is known by then.
        bool stopped = false;

        for (const auto giveUp = std::chrono::steady_clock::now() + propertyWait;
             ! (stopped && allPropertiesKnown()) && std::chrono::steady_clock::now() < giveUp; stopped = true)
        {
            for (auto i : audioIns)
                std::fill (ports[i].audio.begin(), ports[i].audio.end(), 0.0f);

            // The stop is told once; later blocks carry no position, as nothing changes any more.
            prepareAtomPorts (settings.blockSize, false, false, settings.midiNote, settings, stopped ? nullptr : &stop);
            lilv_instance_run (instance.get(), settings.blockSize);
            readAtomOutputs (processed, nullptr);
            // Leaves the plug-in's message thread time to answer, where an unbroken run of blocks
            // would keep a core busy.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    };

    // Live, the plug-in runs on another thread than the one that instantiated it, as in a host
    // with an audio thread. The join follows at once, so the locals that playFile uses by
    // reference stay alive and no two threads touch them together.
    if (settings.live)
        std::thread (playFile).join();
    else
        playFile();

    lilv_instance_deactivate (instance.get());

    // Sorted by name, so that the printed order does not depend on the order in which lilv found
    // them.
    std::sort (properties.begin(), properties.end(), [] (const Property& a, const Property& b) { return a.name < b.name; });

    for (const auto& p : properties)
    {
        char text[32] = "unknown";

        if (p.known)
            std::snprintf (text, sizeof (text), "%g", static_cast<double> (p.value));

        result.properties.emplace_back (p.name, text);
    }

    // Measured before the check for finite samples, so that the result is filled even when
    // render() then returns false.
    result.measureAudio (input);

    if (! allFinite)
    {
        error = "the plug-in wrote a sample that is not a finite number";
        return false;
    }

    return true;
}
