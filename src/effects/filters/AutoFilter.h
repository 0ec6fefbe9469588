#pragma once

#include "core/InternalPlugin.h"
#include "core/ObjectHandOver.h"
#include "core/TripleBuffer.h"
#include "dsp/filters/Filter.h"
#include "dsp/WaveGenProcessor.h"
#include "product/FFTKiss.h"

#include <atomic>

//==============================================================================
/**
    The auto filter (type 2) and the system's common filter block: one second-order RBJ filter on
    channels 0 and 1 whose cutoff an LFO sweeps, with a spectrum analyser of the filtered signal.

    Filter types (createFilter): 1 low-pass, 2 high-pass, 3 band-pass (skirt), 4 band-pass (0 dB
    peak), 5 band-stop, 6 low shelf, 7 high shelf, 8 band shelf, 9 all-pass: the filter layer's
    cookbook designs of the catalogue's "RBJ Biquad" family, the same type ids, each smoothed
    (two channels, direct form I). Every change glides to the new response over 1024 samples. Once per block the LFO moves the cutoff to
    "Freq"'s mel position + 0.3 x depth x LFO value (+ half the owner's freqMod), when it moved by
    more than 0.01 Hz.

    Owners embed it by value, choose a type with createFilter, prepare it through prepareToPlay
    and run it through the common processBlock; FlexMorph also writes setFreqMod every block.

    Threads: the audio thread owns the running design and the LFO's phase. Type changes (message
    thread, load/save worker, constructors) and "Freq" / "Res" changes (message thread) work on a
    twin of the design under twinLock, which the audio thread never takes. A type change builds
    the new running design there too and hands it over lock-free; the next block takes it at its
    start, and the design it replaces is freed back off the audio thread (at the next type change
    or with the processor). "Freq" / "Res" changes publish the twin's values through a lock-free
    latest-value hand-over. Charts evaluate a copy of the twin at the cutoff the audio thread
    last applied (an atomic).
*/
class AutoFilterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,   ///< linked copy of the base's "Enabled"
        mixIndex,           ///< linked copy of the base's "Mix"
        freqIndex,          ///< "Freq": 20..20000 Hz on the mel scale, 8000.1
        resIndex,           ///< "Res": 0.1..2, 1
        lfoFreqIndex,       ///< "LFO Freq": the LFO's "Freq"
        lfoAmpIndex,        ///< "LFO Amp": the LFO's "Amp", the sweep's depth
        lfoWarpIndex,       ///< "LFO Warp": the LFO's "Warp"
        lfoPhaseIndex,      ///< "LFO Phase": the LFO's "Phase"
        numParameters
    };

    /** Type 1 at 8000.1 Hz, Q 1, the LFO on (sine, 1 Hz, 100 %). Message thread. */
    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Clears the filter's state. Audio thread, or while no block runs. */
    void reset() override;

    /** A null play head is ignored; otherwise also the LFO's and the analyser's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** processNestedBlock for an owner that can run a steady filter inside a loop of its own:
        when the block's design is one section standing still on two channels (no glide, no
        analyser to feed) and it cannot take this input past a float's range, the block does all
        but the filtering, hands the section and its states over in steady and returns true;
        the owner then filters the block exactly as process() would. Otherwise the block is
        filtered here and it returns false. Audio thread. */
    bool processNestedBlockOrHandOver (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Dsp::SteadySection& steady);

    /** The same for an owner that can also run a glide inside its loop: a block the design runs
        as one curved run of its glide, on inputs within 1e20, is handed over in glide instead
        (glide.last set; the design counts the block as run). The owner runs it with a
        Dsp::GlidingPair, writes the last section to *glide.last, and calls reset() if a sample
        came out beyond a float's range (the check the block would have made). Audio thread. */
    bool processNestedBlockOrHandOver (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Dsp::SteadySection& steady,
                                       Dsp::GlidingSection& glide);

    /** "Res" sets design parameter 2 to its native value for the position (Q or bandwidth
        2^(8 v - 4), gain -24 + 48 v dB); "Freq" sets the cutoff. Message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** The AutoFilterUI panel. Caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** "filterType" (1 when absent) and the LFO's state. Load/save worker. */
    void loadScene (juce::ValueTree root) override;
    void saveScene (juce::ValueTree root) override;

    //==============================================================================
    /** Makes type the current filter type: a new design of it takes the old one's settings by id
        (others at their defaults), "Fc" = "Freq" and "Q" = "Res" clamped to 0.05..15. A type
        outside 1..9 is stored but keeps the design. Message thread or load/save worker. */
    void createFilter (int type, int unused);

    /** The type number last given to createFilter (also one outside 1..9). Any thread. */
    int getFilterType() const noexcept              { return filterType.load(); }

    /** The type (1..9) of the design the filter runs or is about to run. Any thread. */
    int getDesignType() const noexcept              { return designType.load(); }

    /** The design the chart shows: a copy of the twin at the cutoff the audio thread applied
        last, at the processor's sample rate (its first prepare's; the initial rate before).
        Any thread but the audio thread (it allocates). */
    std::unique_ptr<Dsp::Filter> getDisplayDesign() const;

    /** The cutoff the audio thread applied last, Hz. Any thread. */
    float getAppliedCutoff() const noexcept         { return appliedCutoff.load (std::memory_order_relaxed); }

    /** The owner's cutoff modulation (normalised units; the LFO path adds half of it). Written by
        the owner's audio thread before the block. */
    void setFreqMod (float amount) noexcept         { freqMod.store (amount, std::memory_order_relaxed); }
    float getFreqMod() const noexcept               { return freqMod.load (std::memory_order_relaxed); }

    /** Whether the LFO runs on while its value adds nothing (depth 0, not a random walk), so that
        its phase and display go on. An owner that neither shows nor sets its filter's LFO turns
        this off: the LFO then stands still at depth 0 and the cutoff still follows "Freq".
        Before preparation. */
    bool runsSilentLfo = true;

    /** Views that show the analyser's spectrum register here; the analyser is fed only while at
        least one does (it costs more than the filter). Message thread. */
    void addAnalyserViewer() noexcept               { ++analyserViewers; }
    void removeAnalyserViewer() noexcept            { --analyserViewers; }

    MidiParam* getFreqParameter() const noexcept    { return freqParam; }
    MidiParam* getResParameter() const noexcept     { return resParam; }

    FFTProcessor analyser;
    WaveGenProcessor lfo;

    /** The catalogue family whose designs the filter types are. */
    static constexpr int designFamily = 1;

private:
    /** What the twin hands to the audio thread: its values, and a serial per value and for the
        type, so that a block that missed some hand-overs still applies every change. */
    struct Request
    {
        Dsp::Params values {};
        std::array<juce::uint32, (size_t) Dsp::maxParameters> serials {};
        juce::uint32 typeSerial = 0;
    };

    /** A running design built off the audio thread, with the request it already reflects. */
    struct Running
    {
        std::unique_ptr<Dsp::Filter> design;
        Request basis;
    };

    void createParameters();
    double sharedSampleRate() const noexcept;

    /** Calls set (index, value) for the design's "Fc" (= "Freq") and "Q" (= "Res" in 0.05..15). */
    template <typename Setter>
    void forCutoffAndQ (const Dsp::Filter& design, Setter&& set) const;

    /** Sets a twin parameter and marks it for the audio thread. Under twinLock. */
    void setTwinParam (int index, double value);
    void publishTwin();                                 // under twinLock

    /** processBlock_internal; with steady (or glide) given, a block it may hand over is left
        unfiltered (the return says so). */
    bool processOrHandOver (juce::AudioBuffer<float>& buffer, Dsp::SteadySection* steady, Dsp::GlidingSection* glide = nullptr) noexcept;

    void takeRequests() noexcept;                       // audio thread
    void followLfo (int numSamples) noexcept;           // audio thread
    void silenceIfBlown (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    std::atomic<int> analyserViewers { 0 };             // message thread writes, the audio thread reads
    std::atomic<int> filterType { 1 };                  // twin's writers, any thread reads
    std::atomic<int> designType { 1 };                  // twin's writers, any thread reads
    std::atomic<float> freqMod { 0.0f };                // the owner's audio thread
    std::atomic<float> appliedCutoff { 0.0f };          // the audio thread writes, charts read
    std::atomic<double> preparedRate { 0.0 };           // prepare writes, charts read

    // The twin: message thread and load/save worker, under twinLock.
    mutable juce::CriticalSection twinLock;
    std::unique_ptr<Dsp::Filter> twin;
    Request pending;
    TripleBuffer<Request> handOver;

    // Built under twinLock, taken by the audio thread (and prepare, while no block runs), whose
    // current design it is from then on.
    ObjectHandOver<Running> designs;

    /** What the cutoff follows from besides the LFO; valid is false until one was worked out. */
    struct CutoffBasis
    {
        float freq = 0.0f, freqMod = 0.0f, start = 0.0f, end = 0.0f, skew = 0.0f;
        const void* range = nullptr;
        juce::uint32 rangeSerial = 0;
        bool valid = false;

        /** The same "Freq" on the same range (the owner's modulation aside). */
        bool sameFreq (const CutoffBasis& o) const noexcept
        {
            return valid && o.valid && freq == o.freq && start == o.start && end == o.end
                && skew == o.skew && range == o.range && rangeSerial == o.rangeSerial;
        }

        bool operator== (const CutoffBasis& o) const noexcept   { return sameFreq (o) && freqMod == o.freqMod; }
    };

    // Audio thread (and prepare, while no block runs).
    Request applied;
    CutoffBasis positionBasis, stillCutoff;
    float freqPosition = 0.0f, stillCutoffValue = 0.0f;
    float lastLfoCutoff = 0.0f;
    int chunkSize = 512;
    juce::MidiBuffer analyserMidi;

    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
