#pragma once

#include "../hostcheck/RenderReport.h"
#include "../hostcheck/TempoMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    A file-playing VST3 host: loads a VST3 bundle with JUCE's own VST3 hosting and runs an audio
    file through it block by block, as a host exports a track at a tempo: the transport rolls from
    the file's start (or, with a pre-roll, from the latency before it), the plug-in is told it
    runs offline (non-realtime), and the output is
    compensated by the latency it reports once prepared, so it has exactly as many frames as the
    input. Live, it plays the file as a host plays back instead: realtime, on an audio thread of
    its own that runs one block per period of the sample rate, while the message thread goes on
    with its own work.

    It reports what came out in the form gk_lv2host reports it (RenderReport): latency, notes,
    audio, and every parameter's value as the host reads it (the plug-in's own text for it).
    Message thread (JUCE's VST3 hosting creates and prepares the plug-in there).
*/
class Vst3FileHost
{
public:
    struct Settings
    {
        int blockSize = 512;
        int maxBlockSize = 0;       ///< the largest block announced in the prepare; 0: blockSize
        TempoMap tempo;             ///< the transport's tempo and its change, in 4/4
        bool live = false;          ///< paced playback on an audio thread instead of an export
        int ticksPerBeat = 0;       ///< the PPQ position rounded to ticks, as Ardour sends it (1920); 0: exact
        bool preRoll = false;       ///< the transport a latency behind the file, as Ardour plays a track from disk
    };

    /** The plug-in's description from the bundle: name, category, instrument or effect. */
    struct Description
    {
        juce::String name, category;
        bool isInstrument = false;
    };

    /** Runs input through the first plug-in of the bundle; false (with a reason in error) when
        the bundle holds none, it cannot be made or prepared, or it writes a sample that is not
        a finite number. */
    bool render (const juce::File& bundle, const WavFile& input, const Settings& settings,
                 RenderReport& report, Description& description, juce::String& error);

private:
    /** A rolling 4/4 transport on a tempo map, moved on by each block; with ticksPerBeat, its PPQ
        position is rounded to that many ticks a beat, as a host that counts musical time in
        ticks sends it. */
    class Transport : public juce::AudioPlayHead
    {
    public:
        Transport (const TempoMap& tempo, double sampleRate, int ticksPerBeat);
        juce::Optional<PositionInfo> getPosition() const override   { return position; }
        void advance (int numSamples);
        void moveTo (juce::int64 sample)                            { samples = sample; advance (0); }

    private:
        PositionInfo position;
        TempoMap tempo;
        double sampleRate;
        int ticksPerBeat;
        juce::int64 samples = 0;
    };
};
