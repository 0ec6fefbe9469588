/*
 * Drives a plug-in as a host would: sets it up, feeds it audio and MIDI under the callback lock,
 * moves a play head along and records what the plug-in reports back. Whole signals are cut into
 * blocks by a size list, which the free functions at the end build from a test setup or a
 * repeating pattern. State loading finishes on a worker, so restoring and destruction pump the
 * message loop until that worker is idle. Listener callbacks and the getters share the records
 * under one lock.
 */
#include "ProcessorTestHost.h"

#include "core/MessageThreadNotifier.h"

#include "MessagePump.h"
#include "RealtimeGuard.h"

#include <algorithm>

namespace gktest
{
    //==============================================================================
    TestPlayHead::TestPlayHead()
    {
        position = makePosition (120.0, 4, 4, 0.0, false);
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
    {
        return position;
    }

    void TestPlayHead::setPosition (juce::Optional<PositionInfo> newPosition)
    {
        position = newPosition;
    }

    // A numerator of 0 or less leaves the time signature unset, as with a host that reports none.
    // The sample and second counts start at 0 whatever ppq is, so they are not derived from it.
    juce::AudioPlayHead::PositionInfo TestPlayHead::makePosition (double bpm, int numerator, int denominator,
                                                                  double ppq, bool playing)
    {
        PositionInfo p;
        p.setBpm (bpm);

        if (numerator > 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });

        p.setPpqPosition (ppq);
        p.setIsPlaying (playing);
        p.setTimeInSamples (0);
        p.setTimeInSeconds (0.0);
        return p;
    }

    // Seconds are recomputed from the running sample count, so rounding does not build up there,
    // while ppq grows by increments. At 120 bpm and 48000 Hz, 24000 samples add 0.5 s, which is
    // 0.5 * 120 / 60 = 1 quarter note.
    void TestPlayHead::advance (int numSamples, double sampleRate)
    {

        // A stopped or absent position stays as it is, and the rate check keeps the divisions
        // below from dividing by zero.
        if (! position.hasValue() || ! position->getIsPlaying() || sampleRate <= 0.0)
            return;

        const auto samples = position->getTimeInSamples().orFallback (0) + numSamples;
        position->setTimeInSamples (samples);
        position->setTimeInSeconds ((double) samples / sampleRate);

        // A position without ppq stays without one; a missing tempo counts as 120 bpm.
        if (const auto ppq = position->getPpqPosition())
            position->setPpqPosition (*ppq + numSamples / sampleRate * position->getBpm().orFallback (120.0) / 60.0);
    }

    //==============================================================================
    ProcessorTestHost::ProcessorTestHost (std::unique_ptr<InternalPlugin> p)
        : ProcessorTestHost (std::move (p), Options())
    {
    }

    ProcessorTestHost::ProcessorTestHost (std::unique_ptr<InternalPlugin> p, Options o)
        : hosted (std::move (p)), options (o)
    {
        // Listening starts before settings load and parameters initialise, so changes reported
        // during those steps are recorded too.
        hosted->addListener (this);
        hosted->setPlayHead (&playHead);

        // What the plug-in creation entry does with the processor the host talks to.
        if (options.topLevel)
        {
            hosted->isTopLevel = true;

            // Takes effect only together with topLevel.
            if (options.loadSettings)
                hosted->loadSettingsIfNeeded();

            hosted->initParams();
        }
    }

    ProcessorTestHost::~ProcessorTestHost()
    {
        // The worker gets up to two seconds to finish while the processor still exists; the result
        // is ignored, so destruction goes on either way.
        waitUntilIdle (2000);
        hosted->removeListener (this);
        // Destroyed here by hand, while the play head it was given and the records are still
        // alive. The pump after it runs messages that the plug-in posted on its way out.
        hosted.reset();
        pumpQueuedMessages();
    }

    //==============================================================================
    void ProcessorTestHost::prepare (double sampleRate, int maxBlockSize)
    {
        hosted->prepareToPlay (sampleRate, maxBlockSize);
    }

    void ProcessorTestHost::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        {
            // The guard is made after the lock is taken and ends before it is released, so it
            // covers processBlock but not the wait for the lock.
            const juce::ScopedLock sl (hosted->getCallbackLock());
            const RealtimeGuard::ScopedAudioThread audioThread;
            hosted->processBlock (buffer, midi);
        }

        // Moved after the block, so the plug-in sees the position of the block's first sample.
        if (options.advanceTransport)
            playHead.advance (buffer.getNumSamples(), hosted->getSampleRate());
    }

    void ProcessorTestHost::process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        process (buffer, midi);
    }

    // Runs input through the plug-in in the given sizes and joins the results. Samples beyond the
    // sum of the sizes are not processed and stay silent in the output. MIDI positions count from
    // the start of the input, both in midi and in midiOut.
    juce::AudioBuffer<float> ProcessorTestHost::processInBlocks (const juce::AudioBuffer<float>& input,
                                                                 const std::vector<int>& blockSizes,
                                                                 const juce::MidiBuffer& midi,
                                                                 juce::MidiBuffer* midiOut)
    {
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
        output.clear();

        int start = 0;

        for (const int size : blockSizes)
        {
            // Trims a block that would run past the end. Once the input is used up n is 0, and
            // such empty blocks still go to the plug-in; only a negative size ends the loop.
            const int n = juce::jmin (size, input.getNumSamples() - start);

            if (n < 0)
                break;

            juce::AudioBuffer<float> block (input.getNumChannels(), n);

            for (int c = 0; c < input.getNumChannels(); ++c)
                block.copyFrom (c, 0, input, c, start, n);

            juce::MidiBuffer blockMidi;
            // Shifts events to block time: with start 64 and n 64, an event at 100 lands at 36.
            blockMidi.addEvents (midi, start, n, -start);

            process (block, blockMidi);

            // The length of -1 takes every event the plug-in left in the buffer, and adding start
            // turns 36 back into 100.
            if (midiOut != nullptr)
                midiOut->addEvents (blockMidi, 0, -1, start);

            for (int c = 0; c < input.getNumChannels(); ++c)
                output.copyFrom (c, start, block, c, 0, n);

            start += n;
        }

        return output;
    }

    //==============================================================================
    juce::MemoryBlock ProcessorTestHost::saveState()
    {
        juce::MemoryBlock block;
        hosted->getStateInformation (block);
        return block;
    }

    // Applying the state may go on in the worker after the call returns, so this waits for it.
    // False means it was still busy at the timeout.
    bool ProcessorTestHost::restoreState (const juce::MemoryBlock& state)
    {
        hosted->setStateInformation (state.getData(), (int) state.getSize());
        return waitUntilIdle();
    }

    bool ProcessorTestHost::waitUntilIdle (int timeoutMs)
    {
        // Qualified because the member's name hides the free function.
        return gktest::waitUntilIdle (*hosted, timeoutMs);
    }

    bool waitUntilIdle (InternalPlugin& p, int timeoutMs)
    {
        // Pumping rather than blocking lets work that needs the message thread go ahead. The
        // condition is tested again on each pass, so a job started by a delivered request is
        // waited for as well.
        const bool idle = pumpUntil ([&p]
                                     {
                                         // A load request still waiting is delivered now rather than later.
                                         p.loadRequest.dispatchPendingMessages();

                                         return ! p.isLoading()
                                             && ! p.getLoadSaveWorker().hasJob (InternalPlugin::PlugLoadSave::ApplyState)
                                             && ! p.getLoadSaveWorker().hasJob (InternalPlugin::PlugLoadSave::LoadSettings);
                                     },
                                     timeoutMs);

        // The notices the worker left for the message thread belong to the job as well.
        MessageThreadNotifier::dispatchPendingUpdates();
        return idle;
    }

    //==============================================================================
    std::vector<ProcessorTestHost::DisplayUpdate> ProcessorTestHost::getDisplayUpdates() const
    {
        // Returns a copy made under the lock, so callers can walk it while callbacks keep adding.
        const juce::ScopedLock sl (recordLock);
        return displayUpdates;
    }

    std::vector<ProcessorTestHost::ParameterEvent> ProcessorTestHost::getParameterEvents() const
    {
        const juce::ScopedLock sl (recordLock);
        return parameterEvents;
    }

    void ProcessorTestHost::clearRecords()
    {
        const juce::ScopedLock sl (recordLock);
        displayUpdates.clear();
        parameterEvents.clear();
    }

    void ProcessorTestHost::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
    {
        // JUCE calls this on whichever thread changed the parameter, hence the lock.
        const juce::ScopedLock sl (recordLock);
        parameterEvents.push_back ({ ParameterEvent::value, index, newValue });
    }

    void ProcessorTestHost::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
    {
        const juce::ScopedLock sl (recordLock);
        displayUpdates.push_back ({ details.latencyChanged, details.parameterInfoChanged,
                                    details.programChanged, details.nonParameterStateChanged });
    }

    void ProcessorTestHost::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        const juce::ScopedLock sl (recordLock);
        // Gestures carry no value, so 0 is a filler. Sharing one list with the value changes keeps
        // the order of begin, value and end.
        parameterEvents.push_back ({ ParameterEvent::gestureBegin, index, 0.0f });
    }

    void ProcessorTestHost::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
    {
        const juce::ScopedLock sl (recordLock);
        parameterEvents.push_back ({ ParameterEvent::gestureEnd, index, 0.0f });
    }

    //==============================================================================
    juce::String TestSetup::describe() const
    {
        // For example "44.1 kHz, 512 blocks"; a size of 0 reads as "random".
        return juce::String (sampleRate / 1000.0, 1) + " kHz, " + (blockSize > 0 ? juce::String (blockSize) : juce::String ("random")) + " blocks";
    }

    std::vector<TestSetup> getTestSetups()
    {
        std::vector<TestSetup> setups;

        // Three rates times five sizes give 15 setups, where size 0 asks makeBlockSizes for random
        // lengths.
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int size : { 1, 64, 512, 1024, 0 })
                setups.push_back ({ rate, size });

        return setups;
    }

    // The sizes add up to totalSamples exactly: 512 over 1100 samples gives 512, 512, 76. The same
    // seed gives the same random sizes, so a failing run can be repeated.
    std::vector<int> makeBlockSizes (const TestSetup& setup, int totalSamples, juce::int64 seed)
    {
        std::vector<int> sizes;
        juce::Random random (seed);
        int covered = 0;

        while (covered < totalSamples)
        {
            int n = setup.blockSize;

            if (n <= 0)
            {
                // about one block in eight is empty; the rest spread over 1..1024
                n = random.nextInt (8) == 0 ? 0 : 1 + random.nextInt (1024);
            }

            n = juce::jmin (n, totalSamples - covered);
            sizes.push_back (n);
            covered += n;
        }

        return sizes;
    }

    std::vector<int> cycleBlockSizes (const std::vector<int>& pattern, int totalSamples)
    {
        // Without a positive size the loop below would never finish, and an empty pattern would
        // make its modulo divide by zero; one block then covers everything.
        if (std::none_of (pattern.begin(), pattern.end(), [] (int n) { return n > 0; }))
            return { totalSamples };

        std::vector<int> sizes;

        for (int left = totalSamples, k = 0; left > 0; ++k)
        {
            // Zeros in the pattern are kept as empty blocks: {64, 0, 100} over 200 samples gives
            // 64, 0, 100, 36.
            const int n = juce::jmin (left, pattern[(size_t) k % pattern.size()]);
            sizes.push_back (n);
            left -= n;
        }

        return sizes;
    }

    int getLongestBlock (const std::vector<int>& blockSizes)
    {
        // Starting at 1 keeps the result usable as a maximum block size even for an empty list or
        // one of zeros.
        int longest = 1;

        for (const int n : blockSizes)
            longest = juce::jmax (longest, n);

        return longest;
    }
} // namespace gktest
