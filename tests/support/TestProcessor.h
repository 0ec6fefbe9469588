#pragma once

#include "core/InternalPlugin.h"

#include <atomic>
#include <functional>

namespace gktest
{
    /**
        A small processor for framework tests: three parameters, one per save scope ("Level" 0,
        "Session" 1, "Setting" 2), a scene key and a session key, and processing a test can set
        (by default the block is scaled by "Level"). A test can hold the load/save worker inside
        loadScene (holdApply) to look at the processor while it loads.
    */
    class TestProcessor : public InternalPlugin
    {
    public:
        explicit TestProcessor (juce::String processorName = "Test Processor")
            : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                               .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
              name (std::move (processorName))
        {
            level = addParam (new MidiParam ("Level", juce::NormalisableRange<float> (0.0f, 1.0f)));
            level->param->setStoredValue (1.0f);

            session = addParam (new MidiParam ("Session", juce::NormalisableRange<float> (0.0f, 1.0f)));
            session->saveScope = 1;

            setting = addParam (new MidiParam ("Setting", juce::NormalisableRange<float> (0.0f, 1.0f)));
            setting->saveScope = 2;

            loadsDefaultPreset = false;
            initParams();
        }

        ~TestProcessor() override
        {
            stopLoadSaveWorker(); // its load hooks use the members below
        }

        const juce::String getName() const override                      { return name; }
        juce::Component* createNativeUI() override                      { return new juce::Component(); }

        void prepareToPlay_internal (double, int) override               { ++prepareCalls; }

        void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            ++processCalls;

            if (process)
                process (buffer, midi);
            else
                buffer.applyGain (level->param->getValue());
        }

        void saveScene (juce::ValueTree root) override                   { root.setProperty ("sceneValue", sceneValue, nullptr); }

        void loadScene (juce::ValueTree root) override
        {
            sceneValue = (int) root.getProperty ("sceneValue", -1);

            if (holdApply)
            {
                applyHeld = true;

                // The test flips a plain flag from its own thread: polled, not waited on.
                while (holdApply && ! juce::Thread::currentThreadShouldExit())
                    juce::Thread::sleep (1);

                applyHeld = false;
            }

            if (onLoadScene)
                onLoadScene();
        }

        void saveSession (juce::ValueTree s) override                    { s.setProperty ("sessionValue", sessionValue, nullptr); }
        void loadSession (juce::ValueTree s) override                    { sessionValue = (int) s.getProperty ("sessionValue", -1); }

        juce::String name;
        MidiParam* level = nullptr;
        MidiParam* session = nullptr;
        MidiParam* setting = nullptr;

        int sceneValue = 0;
        int sessionValue = 0;
        std::atomic<int> prepareCalls { 0 }, processCalls { 0 };
        std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> process;
        std::function<void()> onLoadScene;

        std::atomic<bool> holdApply { false };  ///< keeps the worker inside loadScene
        std::atomic<bool> applyHeld { false };  ///< the worker is waiting there
    };
} // namespace gktest
