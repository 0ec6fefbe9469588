#pragma once

#include "RenderOptions.h"
#include "RenderTransport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>

class GrooveKilnProc;

//==============================================================================
/**
    The headless host behind gk_render: it loads the product as the plug-in wrappers do (through
    the plug-in creation entry), restores a state, loads audio files into decks, sets parameters
    and fingerprint values, plays a file through it block by block with a running transport, and
    writes the rebuilt audio, the beat pattern as a MIDI file, a summary and a state.

    By default the render is the same on every run: each block runs with the frame array held, so
    the analysis worker never works on a block half-way, and after each block the host waits until
    one whole pass of the worker has seen it. Nothing depends on how fast the worker is. Asked to,
    it runs the blocks as hosts do instead, without waiting: paced to the wall clock as live
    playback, or as fast as they go with the host saying it renders offline, as an export.

    Unless told to use the user's folders, the product runs on a fresh per-user folder of its own
    (deleted afterwards), so that neither the user's saved settings change the result nor the run
    changes them.

    Message thread only (the thread that created the JUCE message manager).
*/
class RenderHost
{
public:
    explicit RenderHost (const RenderOptions& options);
    ~RenderHost();

    /** Runs the whole job. False, with a message for the user in error, at the first failure. */
    bool run (juce::String& error);

    /** The summary of the last run (empty before one has ended). */
    const juce::String& getSummary() const noexcept     { return summary; }

private:
    //==============================================================================
    bool readInput (juce::String& error);
    bool checkAudioFile (const juce::File& file, const juce::String& what, juce::String& error);
    bool createProduct (juce::String& error);
    bool restoreState (juce::String& error);
    bool loadDecks (juce::String& error);
    bool applySettings (juce::String& error);
    bool prepare (juce::String& error);
    bool render (juce::String& error);
    bool writeOutputs (juce::String& error);
    bool writeEditorPages (juce::String& error);

    /** Runs the message loop until the product's load/save work and clip loads have ended. */
    bool waitUntilIdle (int timeoutMs);

    /** Returns once a whole pass of the analysis worker has run after the last block. */
    bool waitForWorkerPass();

    void showProgress (juce::int64 done, juce::int64 total);
    juce::String makeSummary (const juce::StringArray& filesWritten) const;
    juce::File outputFile (const juce::String& suffix) const;

    //==============================================================================
    const RenderOptions& options;
    juce::AudioFormatManager formats;
    juce::File temporaryUserRoot;

    juce::AudioBuffer<float> input, output;
    double sampleRate = 44100.0;
    int inputFileChannels = 0;
    double inputFileRate = 0.0;

    std::unique_ptr<RenderTransport> transport;
    std::unique_ptr<GrooveKilnProc> product;

    std::array<int, 128> noteOnsSent {};
    juce::MidiMessageSequence notesSent;    ///< every note on and off sent, stamped in samples from the start
    int numNoteOnsSent = 0;
    int lastProgressStep = -1;
    juce::String summary;

    JUCE_DECLARE_NON_COPYABLE (RenderHost)
};
