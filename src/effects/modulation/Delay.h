#pragma once

#include "effects/filters/AutoFilter.h"
#include "core/InternalPlugin.h"

#include <atomic>
#include <limits>

//==============================================================================
/**
    The delay (type 4): two tempo-synced delay lines side by side over a stereo signal. Each line
    has a time and an offset in measures, feedback, level and pan, and passes its echoes through
    its own auto filter; the output is the dry signal plus both lines, each level in decibels.
    Input written at t is heard at t + D + O and then every D samples, each repeat scaled by the
    feedback; a time change crossfades over one block from the old read to the new one.

    Threads: blocks and prepare on the audio thread, which alone computes the delay times (a
    "Time" or "Offset" change only raises a flag for the next block); parameter reactions on the
    message thread (or the host's); scene loads on the load/save worker; the editor on the
    message thread.
*/
class DelayProcessor : public InternalPlugin
{
public:
    /** The gain of a level (gainOfLevel), or of a pan position (panGains), worked out again only
        when it moved: blocks read them every chunk and they seldom change. Audio thread. */
    struct CachedGains
    {
        float level (float dB) noexcept;
        std::pair<float, float> pan (float position) noexcept;

    private:
        float lastDb = std::numeric_limits<float>::quiet_NaN(), levelGain = 0.0f;
        float lastPosition = std::numeric_limits<float>::quiet_NaN();
        std::pair<float, float> panPair { 0.0f, 0.0f };
    };

    /** One delay line: its filter, buffers, position and the gains its last block reached. Audio
        thread, apart from the filter's parameters. */
    struct DelayLine
    {
        DelayLine();

        AutoFilterProcessor lineFilter;
        float previousFeedback = 0.0f;
        double delaySamples = 1000.0, offsetSamples = 0.0, previousDelaySamples = 1000.0;
        juce::AudioBuffer<float> delayBuffer { 2, 10240 };
        juce::AudioBuffer<float> scratchBuffer { 2, 512 };
        int writePosition = 0;
        double previousOutputGain[2] { 0.0, 0.0 };
        juce::MidiBuffer midiCopy;   // storage reserved at prepare
        CachedGains gains;

        JUCE_DECLARE_NON_COPYABLE (DelayLine)
    };

    /** Parameters of line 1 from lineBase, of line 2 nine further on. */
    enum ParameterIndex
    {
        enabledIndex = 0, wetIndex, dryIndex,
        lineBase = 3,
        gainOffset = 0, feedbackOffset, timeOffset, offsetOffset, panOffset, sweepOffset, resOffset, lfoFreqOffset, lfoAmountOffset,
        perLine = 9,
        numParameters = lineBase + 2 * perLine
    };

    /** Gaps between blocks of this many milliseconds or more empty the lines. */
    static constexpr juce::int64 staleGapMs = 501;

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    double getTailLengthSeconds() const override;

    /** A null play head is ignored; otherwise also both line filters'. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** A "Time" or "Offset" change asks the next block for new delay times. Any thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** A DelayUI; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** The line filters as the scene's children "filter0" and "filter1"; a scene without them
        loads the filters from itself, and a legacy "Mix" sets "Wet". */
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    //==============================================================================
    /** The milliseconds a time parameter's value v in units gives: measures at tempo (BPM; 0 or
        less counts 120) of numerator beats (0: 4), "Hz" as a period (none for 0 or less), "sec",
        or milliseconds. Pure. */
    static double millisecondsOf (double v, const juce::String& units, double tempo, int numerator) noexcept;

    /** The left and right gains of a pan position p (0 left, 0.5 centre, 1 right): -3 dB each at
        the centre, 0 dB near and -24 dB far when hard panned. Pure. */
    static std::pair<float, float> panGains (float p) noexcept;

    /** The gain of a level in dB: 10^(dB / 20), 0 at -100 dB and below. Pure. */
    static float gainOfLevel (float dB) noexcept;

    DelayLine& getLine (int index) noexcept             { return *delayLines[index]; }

    /** Where the block's clock reads; tests give one of their own. Set before blocks run. */
    void setClock (juce::int64 (*clockMs)()) noexcept   { clock = clockMs; }

private:
    void createParameters();
    void recalculateDelayTimes() noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int start, int n) noexcept;
    /** Writes the chunk's input into the line and, when the line is heard at its gain g and the
        wet level, reads its echoes into the scratch buffer and feeds them back; gives whether it
        is heard. */
    bool feedLine (DelayLine& line, int lineIndex, const juce::AudioBuffer<float>& buffer, int start, int n, float g, float wet) noexcept;
    void runLine (DelayLine& line, int lineIndex, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                  int start, int n, float g, float wet) noexcept;
    void clearLines() noexcept;
    void setUpLevel (MidiParam& level, float normalisedDefault);
    MidiParam& param (int index) const noexcept         { return *params[index]; }

    juce::OwnedArray<DelayLine> delayLines;
    /** Milliseconds of a steady clock at a few milliseconds' resolution, cheap to read every block. */
    static juce::int64 coarseMilliseconds() noexcept;

    juce::int64 (*clock)() = coarseMilliseconds;
    juce::int64 lastBlockTimeMs = 0;            // audio thread
    float previousDryGain = 0.0f;               // audio thread
    CachedGains dryGain, wetGain;               // audio thread
    double lastTempo = 120.0;                   // audio thread
    std::atomic<bool> timesChanged { true };    // any thread raises, the audio thread takes
    int chunkSize = 512;                        // audio thread: the prepared block length

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
