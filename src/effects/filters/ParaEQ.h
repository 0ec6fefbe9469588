#pragma once

#include "effects/filters/DynFilter.h"

#include <array>
#include <memory>

//==============================================================================
/**
    The parametric EQ (type 6, "Parametric EQ"): four dynamic filters in series, a second-order
    Butterworth low shelf, two band shelves and a high shelf (50-sample glides), then an analyser
    of the result for the editor.

    Its twelve parameters "p0".."p11" are linked copies of the bands' "Freq", "Gain" and "Res"
    (three per band, under the bands' labels): host automation and saved state reach the bands,
    and the parameters start at the bands' values.

    Threads: construction and the editor on the message thread; preparation and processing on
    the audio thread, where the bands run their own common frames in place on the host's buffer.
*/
class ParametricEQProcessor : public InternalPlugin
{
public:
    static constexpr int numBands = 4;
    static constexpr int transitionSamples = 50;

    ParametricEQProcessor();
    ~ParametricEQProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Clears every band's state (at the bands' next block). Any thread. */
    void reset() override;

    /** A null play head is ignored; otherwise the EQ's, every band's and the analyser's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** Bands 1 to 4 in place, then the analyser; blocks longer than the prepared size run in
        chunks of it. Audio thread; no allocation, no lock. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::Component* createNativeUI() override;

    /** Band 0..3 (bands 1 to 4). */
    DynFilterProcessor& getBand (int index) const noexcept  { return *bands[(size_t) index]; }
    FFTProcessor& getAnalyser() noexcept                     { return analyser; }

private:
    FFTProcessor analyser;
    std::array<std::unique_ptr<DynFilterProcessor>, numBands> bands;
    juce::MidiBuffer bandMidi;   // stays empty: the bands need no MIDI
    int chunkSize = 512;         // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametricEQProcessor)
};
