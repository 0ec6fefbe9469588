#pragma once

#include "core/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace gktest
{
    //==============================================================================
    /** A play head whose position a test sets between blocks; it may also give no position.
        Lock-free, so that the real-time guard sees the processor alone: the position is set and
        moved on only between blocks, by the thread that runs them. */
    class TestPlayHead : public juce::AudioPlayHead
    {
    public:
        TestPlayHead();

        juce::Optional<PositionInfo> getPosition() const override;

        /** The position the next blocks report; an empty Optional reports none. */
        void setPosition (juce::Optional<PositionInfo> newPosition);

        /** A position with tempo, time signature (numerator 0: none), PPQ and play state; time in
            samples 0 and no other fields. */
        static PositionInfo makePosition (double bpm, int numerator, int denominator, double ppq, bool playing);

        /** While playing, moves time in samples, seconds and the PPQ position on by numSamples. */
        void advance (int numSamples, double sampleRate);

    private:
        juce::Optional<PositionInfo> position;
    };

    //==============================================================================
    /**
        The host for processor tests, in place of the plug-in wrapper: it owns a processor, marks
        it top level (as the plug-in creation entry does, with the settings load), prepares it,
        runs blocks under the processor's callback lock with its own play head, records what the
        processor tells its host, and saves and restores state as a host does.

        Create a TempUserRoot first. Message thread; the processor's workers and change messages
        need the message loop, which waitUntilIdle runs.
    */
    class ProcessorTestHost : private juce::AudioProcessorListener
    {
    public:
        struct Options
        {
            bool topLevel = true;       ///< mark the processor as the one the host talks to
            bool loadSettings = true;   ///< top level: request the settings load, as creation does
            bool advanceTransport = true; ///< a playing position moves on with every block
        };

        /** One updateHostDisplay call. */
        struct DisplayUpdate
        {
            bool latency = false, parameterInfo = false, program = false, nonParameterState = false;
        };

        /** One parameter notification the host received. */
        struct ParameterEvent
        {
            enum Kind { value, gestureBegin, gestureEnd };

            Kind kind;
            int index;
            float newValue;
        };

        explicit ProcessorTestHost (std::unique_ptr<InternalPlugin> processorToHost);
        ProcessorTestHost (std::unique_ptr<InternalPlugin> processorToHost, Options options);

        /** Lets pending work end, then destroys the processor. */
        ~ProcessorTestHost() override;

        template <typename ProcessorType, typename... Args>
        static std::unique_ptr<ProcessorTestHost> create (Args&&... args)
        {
            return std::make_unique<ProcessorTestHost> (std::make_unique<ProcessorType> (std::forward<Args> (args)...));
        }

        InternalPlugin& processor() const noexcept                  { return *hosted; }

        template <typename ProcessorType>
        ProcessorType& as() const                                   { return dynamic_cast<ProcessorType&> (*hosted); }

        //==============================================================================
        /** Prepares the processor (under its callback lock, as wrappers do). */
        void prepare (double sampleRate = 44100.0, int maxBlockSize = 512);

        /** Runs one block under the processor's callback lock, with the calling thread flagged for
            the real-time guard while processBlock runs, then moves the transport on. */
        void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
        void process (juce::AudioBuffer<float>& buffer);

        /** Runs input through the processor in blocks of the given sizes (0 allowed) and returns
            the output; each block gets the MIDI of its own range (positions made relative), and
            the MIDI output of every block is collected in midiOut (positions made absolute). */
        juce::AudioBuffer<float> processInBlocks (const juce::AudioBuffer<float>& input,
                                                  const std::vector<int>& blockSizes,
                                                  const juce::MidiBuffer& midi = {},
                                                  juce::MidiBuffer* midiOut = nullptr);

        //==============================================================================
        /** getStateInformation, as a host saves. */
        juce::MemoryBlock saveState();

        /** setStateInformation, then waits until the state is applied. Returns whether the
            processor became idle in time. */
        bool restoreState (const juce::MemoryBlock& state);

        /** Runs the message loop until no load request waits and the load/save worker has ended. */
        bool waitUntilIdle (int timeoutMs = 20000);

        //==============================================================================
        std::vector<DisplayUpdate> getDisplayUpdates() const;
        std::vector<ParameterEvent> getParameterEvents() const;
        void clearRecords();

        TestPlayHead playHead;

    private:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

        std::unique_ptr<InternalPlugin> hosted;
        Options options;

        juce::CriticalSection recordLock;
        std::vector<DisplayUpdate> displayUpdates;
        std::vector<ParameterEvent> parameterEvents;

        JUCE_DECLARE_NON_COPYABLE (ProcessorTestHost)
    };

    //==============================================================================
    /** One set-up of the matrix every processor test can run over. */
    struct TestSetup
    {
        double sampleRate;
        int blockSize;      ///< 0: random lengths (0 included) up to 1024

        juce::String describe() const;
    };

    /** 44.1, 48 and 96 kHz, each with blocks of 1, 64, 512, 1024 and random lengths. */
    std::vector<TestSetup> getTestSetups();

    /** Block lengths covering totalSamples for a set-up; random lengths are reproducible by seed. */
    std::vector<int> makeBlockSizes (const TestSetup& setup, int totalSamples, juce::int64 seed = 1);

    /** Block lengths covering totalSamples that repeat pattern (0 allowed) over and over, the
        last one cut short. A pattern without a positive length gives one block of all. */
    std::vector<int> cycleBlockSizes (const std::vector<int>& pattern, int totalSamples);

    /** The longest block of a split (at least 1). */
    int getLongestBlock (const std::vector<int>& blockSizes);
    /** Runs the message loop until p, hosted or nested, has no load request waiting and its
        load/save worker has no state or settings job, then delivers the notices the job left.
        Returns whether that happened in time. */
    bool waitUntilIdle (InternalPlugin& p, int timeoutMs = 20000);

} // namespace gktest
