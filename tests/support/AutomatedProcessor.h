#pragma once

#include "core/InternalPlugin.h"
#include "params/ParameterAutomator.h"

namespace gktest
{
    /**
        A processor for the automation views: five parameters ("Cutoff", "Resonance", "Drive",
        "Width", "Tone"), of which 0, 1 and 3 form the group "Filter" (in two runs, with 2
        between them in no group), and processing that leaves the block alone.
    */
    class AutomatedProcessor : public InternalPlugin
    {
    public:
        AutomatedProcessor()
            : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                               .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        {
            for (auto [name, lo, hi] : { std::tuple ("Cutoff", 20.0f, 20000.0f), std::tuple ("Resonance", 0.0f, 1.0f),
                                         std::tuple ("Drive", 0.0f, 10.0f), std::tuple ("Width", 0.0f, 100.0f),
                                         std::tuple ("Tone", -1.0f, 1.0f) })
                addParam (new MidiParam (name, { lo, hi }));

            groups.add ({ 0, 1, "Filter" });
            groups.add ({ 3, 3, "Filter" });

            loadsDefaultPreset = false;
            initParams();
        }

        ~AutomatedProcessor() override                                  { stopLoadSaveWorker(); }

        const juce::String getName() const override                      { return "Automated"; }
        juce::Component* createNativeUI() override                      { return new juce::Component(); }
        void prepareToPlay_internal (double, int) override               {}
        void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

        /** Parameter i's automator, built and switched on. */
        ParameterAutomator& automate (int i, bool on = true)
        {
            auto& a = getControlParameter (i)->getOrCreateAutomator();
            a.setAutomating (on);
            return a;
        }
    };
} // namespace gktest
