#pragma once

#include "core/InternalPlugin.h"
#include "core/MessageThreadNotifier.h"
#include "core/ObjectHandOver.h"
#include "dsp/filters/Catalogue.h"
#include "product/FFTKiss.h"

#include <array>
#include <atomic>
#include <memory>

//==============================================================================
/**
    The dynamic filter (type 14, "Dynamic Filter"): a stereo filter whose design, any design of
    the filter catalogue, can be exchanged while it runs. Three knobs drive whatever the design
    has: "Freq" its frequency, "Gain" its gain, stop band or ripple, "Res" its octave or Hz
    bandwidth, Q or slope; "Gain" and "Res" are relabelled and re-ranged to fit each design.

    The audio thread owns the running design: a new one is built off it (installDesign,
    setFilter) and handed over lock-free at the start of a block, and the replaced one is freed
    back on the message thread. The audio thread follows the knobs itself, mapping each knob's
    position through the design parameter's own law, so it never waits on the filter lock. A
    one-channel twin of the running design, kept by the message thread with the same values, is
    what the knobs are relabelled from and what the editor draws (under getFilterLock()).

    The design choice is saved in the scene ("designFamily", "designType", catalogue menu ids);
    restoring it rebuilds the design and pushes the restored knob values in. A block whose output
    is not a number comes out silent and the design's state is reset.

    Threads: construction, installation and the knobs' notices on the message thread (installation
    also on the load worker, in loadScene); preparation and processing on the audio thread.
*/
class DynFilterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,   ///< "Mix": the base's "Mix", linked
        freqIndex,      ///< "Freq": 10..22000 Hz, skew 0.2, 200
        gainIndex,      ///< "Gain": range and label follow the design
        resIndex,       ///< "Res": range and label follow the design
        numParameters
    };

    /** The design a new processor runs: "RBJ Biquad" / "Band Pass 2". */
    static constexpr int defaultFamily = 1, defaultType = 4;

    DynFilterProcessor();
    ~DynFilterProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Asks the audio thread to clear the running design's state at its next block. Any thread. */
    void reset() override;

    /** A null play head is ignored; otherwise it is the processor's and its analyser's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** Takes a design handed over, follows the knobs, filters channels 0 and 1, feeds the
        analyser and silences a non-finite block. Audio thread; no allocation, no lock. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Marks the processor dirty; a knob with a target in the design moves the twin and
        announces a change, one without changes nothing. Message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    juce::Component* createNativeUI() override;

    /** Rebuilds the saved design (the default, with a notice, for ids the catalogue does not
        have) and pushes the knob values into it. Load worker. */
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    //==============================================================================
    /** Installs the catalogue's design for (family, type), carrying the current design's values
        across by id; returns false (and changes nothing) for a pair without a design. With
        pushKnobs the three knobs' values go into it as well. Message thread or load worker. */
    bool installDesign (int family, int type, bool pushKnobs = false);

    /** Makes the given two-channel design the running one (the processor owns it from now on).
        After a preparation it gets the prepared rate, the knobs are relabelled and a change is
        announced. Message thread. */
    void setFilter (Dsp::Filter* design);

    /** Relabels and re-ranges "Gain" and "Res" for the current design. Message thread. */
    void refreshParameters();

    /** The catalogue ids of the current design ({0, 0} for one from outside the catalogue). */
    int getDesignFamily() const noexcept            { return designFamily.load(); }
    int getDesignType() const noexcept              { return designType.load(); }

    /** The message thread's twin of the running design (same class and values, one channel):
        read it holding getFilterLock(). May be null for a design from outside the catalogue. */
    const Dsp::Filter* getDisplayDesign() const noexcept { return twin.get(); }
    juce::CriticalSection& getFilterLock() noexcept { return filterLock; }

    /** The rate of the last preparation, 0 before. Any thread. */
    double getPreparedSampleRate() const noexcept   { return preparedRate.load(); }

    /** Whether filtered blocks feed the analyser (true after construction). */
    void setAnalyserFeed (bool shouldFeed) noexcept { analyserFeed = shouldFeed; }

    FFTProcessor& getAnalyser() noexcept            { return analyser; }
    MidiParam* getKnob (int index) const noexcept;

    /** The index of the design parameter a knob (freqIndex, gainIndex, resIndex) drives, or -1:
        the first of the knob's ids the design has, each searched from the last index down. */
    static int findKnobTarget (const Dsp::Filter& design, int knob) noexcept;

private:
    void createParameters();
    void handOver (Dsp::Filter* design, bool pushKnobs);
    void pushKnobsInto (Dsp::Filter& design) const;
    void publishKnobs();

    // Message thread (and the load worker), under filterLock.
    juce::CriticalSection filterLock;
    std::unique_ptr<Dsp::Filter> twin;
    std::atomic<int> designFamily { 0 }, designType { 0 };

    // Hand-over: given by the message side (under filterLock), taken by the audio thread at a
    // block start, whose running design it is from then on; replaced designs are freed on the
    // message side. The knob positions the new design already reflects travel with it (NaN:
    // push them).
    ObjectHandOver<Dsp::Filter> designs;
    std::array<std::atomic<float>, numParameters> pendingKnobs {};

    // The knobs' positions as the message thread last saw them: the audio thread reads these,
    // never the parameters' ranges, which relabelling rewrites.
    std::array<std::atomic<float>, numParameters> knobPositions {};

    // Audio thread.
    std::array<float, numParameters> appliedKnobs {};
    std::atomic<bool> resetRequested { false };

    std::atomic<double> preparedRate { 0.0 };
    std::atomic<bool> analyserFeed { true };
    FFTProcessor analyser;
    std::array<MidiParam*, numParameters> knobs {};

    // Last: its callback uses the members above.
    std::unique_ptr<MessageThreadNotifier> messageSide;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterProcessor)
};
