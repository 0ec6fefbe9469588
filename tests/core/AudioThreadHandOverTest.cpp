// What the audio thread hands to the message thread, and what it leaves alone while the load/save
// worker writes parameters. The two stress tests are meant for the ThreadSanitizer build.

#include "core/InternalPlugin.h"
#include "core/MessageThreadNotifier.h"
#include "params/ParameterAutomator.h"

#include "support/MidiLearning.h"
#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/RealtimeGuard.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    /** Records what a host hears of one parameter, and whether each notice came on the message
        thread. */
    class ParameterNoticeRecorder : public juce::AudioProcessorListener
    {
    public:
        enum Kind { value, begin, end };

        explicit ParameterNoticeRecorder (int parameterIndex) : index (parameterIndex) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override      { record (i, value); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override  { record (i, begin); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override    { record (i, end); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override       {}

        juce::Array<Kind> getKinds() const
        {
            const juce::ScopedLock sl (lock);
            return kinds;
        }

        std::atomic<int> offMessageThread { 0 };

    private:
        void record (int i, Kind kind)
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                ++offMessageThread;

            if (i != index)
                return;

            const juce::ScopedLock sl (lock);
            kinds.add (kind);
        }

        const int index;
        juce::CriticalSection lock;
        juce::Array<Kind> kinds;
    };

    class AudioThreadHandOver : public gktest::ParamTestFixture
    {
    protected:
        ~AudioThreadHandOver() override
        {
            shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, false));
        }

        std::unique_ptr<ProcessorTestHost> makeHost (bool topLevel = true)
        {
            ProcessorTestHost::Options options;
            options.topLevel = topLevel;
            options.loadSettings = false;
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>(), options);
            host->prepare (44100.0, 256);
            host->waitUntilIdle();
            return host;
        }

        static void processController (ProcessorTestHost& host, int controller, int value)
        {
            juce::AudioBuffer<float> block (2, 256);
            block.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
            host.process (block, midi);
        }

        static void settleNotices()
        {
            EXPECT_TRUE (gktest::settleNotices());
        }
    };
} // namespace

//==============================================================================
TEST_F (AudioThreadHandOver, FourQuickProgramChangesStepFourPresets)
{
    auto host = makeHost();
    auto& p = host->as<TestProcessor>();

    for (const auto* name : { "P1", "P2", "P3", "P4", "P5", "P6" })
    {
        p.getMetaTree().setProperty ("name", name, nullptr);
        p.saveCurrentPreset();
    }

    p.refreshPresetsTree (true);
    p.getMetaTree().setProperty ("name", "P1", nullptr);

    // the first program change only arms the stepping; four more within one block step four times
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;

    for (int i = 0; i < 5; ++i)
        midi.addEvent (juce::MidiMessage::programChange (1, 10 + i), i);

    host->process (block, midi);
    EXPECT_EQ (p.getCurrentPresetName(), "P1"); // nothing ran on the audio thread

    settleNotices();
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_EQ (p.getCurrentPresetName(), "P5");
}

// The pass at top level with everything it handles: notes, controllers, a learned controller (its
// gestures, host notices and state node), program changes that step presets, pitch bends, an
// automation and a gliding modulation. None of it allocates, frees, locks or sleeps.
TEST_F (AudioThreadHandOver, MidiAndAutomationPassNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    auto host = makeHost();
    auto& p = host->as<TestProcessor>();
    p.presetNames = { "P1", "P2", "P3" };
    p.process = [] (juce::AudioBuffer<float>&, juce::MidiBuffer&) {};
    gktest::learnController (*p.level, 21);

    juce::ValueTree scene ("scene");
    p.level->saveScene (scene);
    p.level->loadScene (scene); // a state node for the learned controller to keep up to date

    p.session->getOrCreateAutomator().setAutomating (true);
    p.setting->setModDepth (1.0f);
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (123.0, 4, 4, 0.0, true));

    constexpr int numSamples = 44100;
    juce::AudioBuffer<float> audio (2, numSamples);
    audio.clear();
    juce::MidiBuffer midi;

    for (int pos = 0, k = 0; pos < numSamples; pos += 101, ++k)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (k * 7) % 128), pos);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, k % 128), pos);

        if (k % 4 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + k % 12, (juce::uint8) 100), pos);

        if (k % 4 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (k - 2) % 12), pos);

        if (k % 9 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (k * 301) % 16384), pos);

        if (k % 30 == 5)
            midi.addEvent (juce::MidiMessage::programChange (1, 10 + (k / 30) % 3), pos);
    }

    const std::vector<int> blocks (numSamples / 256 + 1, 256);
    gktest::RealtimeGuard::Counts counts;

    std::atomic<bool> done { false };
    std::thread audioThread ([&]
    {
        host->processInBlocks (audio, blocks, midi); // warm-up
        gktest::RealtimeGuard::reset();

        {
            const gktest::RealtimeGuard::ScopedAudioThread flagged;
            p.setting->setMod (0.5f);
            p.setting->setMod (0.2f);
        }

        host->processInBlocks (audio, blocks, midi);

        {
            const gktest::RealtimeGuard::ScopedAudioThread flagged;
            p.setting->endMod (true);
        }

        host->processInBlocks (audio, std::vector<int> (40, 256)); // the glide runs out
        counts = gktest::RealtimeGuard::getCounts();
        done = true;
    });

    while (! done.load())
        gktest::pumpFor (2);

    audioThread.join();
    settleNotices();

    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    EXPECT_FALSE (p.setting->needsModulationStep());
    EXPECT_FALSE (p.level->param->isGestureOpen());
}

TEST_F (AudioThreadHandOver, LearnedControllerLeavesTheParameterAloneWhileAStateIsApplied)
{
    auto host = makeHost();
    auto& p = host->as<TestProcessor>();
    gktest::learnController (*p.level, 21);

    p.level->param->setStoredValue (0.25f);
    const auto state = host->saveState();

    p.holdApply = true; // the worker stops inside the subclass's scene, after the parameters
    host->processor().setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (gktest::pumpUntil ([&] { p.loadRequest.dispatchPendingMessages(); return p.applyHeld.load(); }));
    EXPECT_TRUE (p.isApplyingState());

    processController (*host, 21, 127);
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.25f);

    p.holdApply = false;
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FALSE (p.isApplyingState());

    processController (*host, 21, 127);
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 1.0f);
}

// Under ThreadSanitizer: the load/save worker restores a state (ranges, the automator and its
// oscillator, the parameter's state node) while the audio thread runs a learned controller and
// an automation on the same parameters. The processor is a nested one: a top-level block frame
// also writes the shared transport, which the automator's rate reads off the audio thread.
TEST_F (AudioThreadHandOver, StressStateRestoreWhileALearnedControllerAndAutomationRun)
{
    auto host = makeHost (false);
    auto& p = host->as<TestProcessor>();
    gktest::learnController (*p.level, 21);

    auto& automator = p.session->getOrCreateAutomator();
    automator.setAutomating (true);
    p.level->param->unQProps.currentRange = { 0.1f, 0.9f };
    const auto state = host->saveState();

    std::atomic<bool> restoring { true };

    std::thread audio ([&]
    {
        for (int i = 0; restoring.load() && i < 100000; ++i)
            processController (*host, 21, i % 128);
    });

    for (int round = 0; round < 20; ++round)
        EXPECT_TRUE (host->restoreState (state));

    restoring = false;
    audio.join();

    settleNotices();
    EXPECT_TRUE (p.session->isAutomating());
    EXPECT_FLOAT_EQ (p.level->param->unQProps.currentRange.end, 0.9f);
}

// Under ThreadSanitizer: matched MIDI opens and closes gestures and changes the value on the audio
// thread while the message thread runs its loop and reads the parameter. The host hears every
// gesture on the message thread, as a begin, the value and an end.
TEST_F (AudioThreadHandOver, StressGesturesAndHostNoticesFromTheAudioThread)
{
    auto host = makeHost();
    auto& p = host->as<TestProcessor>();
    gktest::learnController (*p.level, 21);

    juce::ValueTree scene ("scene");
    p.level->saveScene (scene);
    p.level->loadScene (scene); // gives the parameter a state node to keep up to date

    ParameterNoticeRecorder recorder (p.level->getParameterIndex());
    p.addListener (&recorder);

    std::atomic<bool> playing { true };

    std::thread audio ([&]
    {
        for (int i = 0; i < 400; ++i)
        {
            processController (*host, 21, i % 128);

            if (i % 16 == 0) // lets the message thread's notices fall between blocks
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        playing = false;
    });

    int enabledReads = 0;

    while (playing.load())
    {
        gktest::pumpFor (1);
        enabledReads += p.level->isEnabled() ? 1 : 0;
        juce::ignoreUnused (p.level->getParamState().getProperty ("value"));
    }

    audio.join();
    settleNotices();
    p.removeListener (&recorder);

    EXPECT_GT (enabledReads, 0);
    EXPECT_EQ (recorder.offMessageThread.load(), 0);
    EXPECT_FALSE (p.level->param->isGestureOpen());
    EXPECT_FLOAT_EQ ((float) p.level->getParamState().getProperty ("value"), p.level->getValue());

    // gestures alternate begin ... end, and each carries at least one value
    const auto kinds = recorder.getKinds();
    ASSERT_FALSE (kinds.isEmpty());
    bool open = false;
    int valuesInGesture = 0, gestures = 0;

    for (const auto kind : kinds)
    {
        if (kind == ParameterNoticeRecorder::begin)
        {
            EXPECT_FALSE (open);
            open = true;
            valuesInGesture = 0;
        }
        else if (kind == ParameterNoticeRecorder::end)
        {
            EXPECT_TRUE (open);
            EXPECT_GT (valuesInGesture, 0);
            open = false;
            ++gestures;
        }
        else if (open)
        {
            ++valuesInGesture;
        }
    }

    EXPECT_FALSE (open);
    EXPECT_GT (gestures, 0);
}
