/*
 * Pins what the InternalPlugin base answers when a subclass adds next to nothing, then how it
 * deals with windows, settings and editors. BareProcessor supplies a fixed-size panel and empty
 * audio callbacks, so the values checked on it come from the base; TestProcessor steps in where
 * parameters or a settings file are needed. Some of the state touched here outlives a processor,
 * such as the list of active windows, the user tree, the desktop scale and the static debug flag.
 * The tests that leave a window open, or deal with the scale or the flag, put that right before
 * they end.
 */
#include "core/InternalPlugin.h"
#include "core/globals.h"
#include "fxhost/PluginEffects.h"
#include "fxhost/PluginWindow.h"
#include "ui/AP_Editor.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using InternalPluginBase = gktest::ParamTestFixture;

    /** A processor that keeps every answer of the base, with the buses it is given. */
    class BareProcessor : public InternalPlugin
    {
    public:
        // Passing false leaves out the input bus altogether, which is the one difference the
        // description test uses to get an instrument.
        explicit BareProcessor (bool withInput = true)
            : InternalPlugin (withInput ? BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                                        : BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        {
            initParams();
        }

        // The caller owns the returned panel. Its 300 by 200 size is the base of the numbers in
        // the editor test: 318 is 300 plus 18, and 234 is 200 plus 34.
        juce::Component* createNativeUI() override
        {
            auto* panel = new juce::Component();
            panel->setSize (300, 200);
            return panel;
        }

        void prepareToPlay_internal (double, int) override {}
        void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    };

    // Adds one bus per channel set, in order. An empty list gives no bus at all, which is not the
    // same as one bus with a disabled set; the layout table below has a case for each.
    juce::AudioProcessor::BusesLayout layout (std::initializer_list<juce::AudioChannelSet> ins,
                                              std::initializer_list<juce::AudioChannelSet> outs)
    {
        juce::AudioProcessor::BusesLayout l;

        for (const auto& s : ins)
            l.inputBuses.add (s);

        for (const auto& s : outs)
            l.outputBuses.add (s);

        return l;
    }
} // namespace

//==============================================================================
TEST_F (InternalPluginBase, BaseParametersStartAsTheFrameNeedsThem)
{
    BareProcessor p;

    EXPECT_EQ (p.enabledParam.getParameterID(), "intPlugEnabled");
    EXPECT_EQ (p.enabledParam.getName(), "Enabled");
    EXPECT_EQ (p.enabledParam.param->getValue(), 1.0f);
    EXPECT_EQ (p.enabledParam.getDefaultValue(), 1.0f);
    EXPECT_EQ (p.enabledParam.getTriggerMode(), 1);
    EXPECT_EQ (p.enabledParam.param->colour.getARGB(), 0x80ffd700u);
    EXPECT_EQ (p.enabledParam.saveScope, 1);
    EXPECT_FALSE (p.enabledParam.param->icon.isEmpty());

    EXPECT_EQ (p.mixParam.getNormalisableRange().end, 100.0f);
    // The current value is in the range's own units while the default is normalised, so 100 here
    // and 1.0 on the next line are the same setting, the top of the range.
    EXPECT_EQ (p.mixParam.param->getValue(), 100.0f);
    EXPECT_EQ (p.mixParam.getDefaultValue(), 1.0f);
    EXPECT_EQ (p.mixParam.getLabel(), "%");

    EXPECT_EQ (p.gainParam.getNormalisableRange().start, -20.0f);
    EXPECT_EQ (p.gainParam.getNormalisableRange().end, 20.0f);
    EXPECT_EQ (p.gainParam.param->getValue(), 1.0f);
    EXPECT_EQ (p.gainParam.getLabel(), "dB");

    EXPECT_EQ (p.liveParam.getParameterID(), "live");
    EXPECT_EQ (p.liveParam.getName(), "Live");
    EXPECT_EQ (p.liveParam.param->getValue(), 0.0f);
    EXPECT_EQ (p.liveParam.getTriggerMode(), 1);
    EXPECT_EQ (p.liveParam.param->colour.getARGB(), 0xffadd8e6u);

    // none of the four is in the array or known to the host
    EXPECT_EQ (p.getNumParams(), 0);
    EXPECT_EQ (p.getParameters().size(), 0);

    EXPECT_EQ (p.getMetaTree().getType().toString(), "meta");
    EXPECT_EQ (p.getStateTree().getType().toString(), "state");
    EXPECT_EQ (p.defaultPresetName, "Default");
    // Stays at -1 until someone assigns a type, as the description test does with 12.
    EXPECT_EQ (p.pluginType, -1);
    // Construction alone starts neither background thread, so a processor that is made and dropped
    // has no running work to wait for.
    EXPECT_FALSE (p.getLoadSaveWorker().isRunning());
    EXPECT_FALSE (p.presetSearcher->isThreadRunning());
    EXPECT_STREQ (InternalPlugin::PlugLoadSave::threadName, "Plug Load-Save Thread");
    EXPECT_EQ (p.presetSearcher->getThreadName(), "Preset Searching");
}

TEST_F (InternalPluginBase, AnswersTheHostWithTheBaseDefaults)
{
    BareProcessor p;

    EXPECT_EQ (p.getName(), "Plugin");
    EXPECT_EQ (p.getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (p.getOutputChannelName (0), "1");
    EXPECT_EQ (p.getInputChannelName (1), "2");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST_F (InternalPluginBase, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;

    // The accepted rows have one input and one output bus with the same set, mono or stereo.
    // Equality alone is not enough: 6 -> 6 and a pair of disabled sets match too and are refused.
    struct Case { const char* what; juce::AudioProcessor::BusesLayout l; bool accepted; };

    const Case cases[] = {
        { "1 -> 1",     layout ({ Set::mono() },   { Set::mono() }),   true },
        { "2 -> 2",     layout ({ Set::stereo() }, { Set::stereo() }), true },
        { "2 -> 1",     layout ({ Set::stereo() }, { Set::mono() }),   false },
        { "1 -> 2",     layout ({ Set::mono() },   { Set::stereo() }), false },
        { "6 -> 6",     layout ({ Set::create5point1() }, { Set::create5point1() }), false },
        { "no input",   layout ({},                { Set::stereo() }), false },
        { "empty sets", layout ({ Set::disabled() }, { Set::disabled() }), false },
    };

    BareProcessor p;

    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.l), c.accepted) << c.what;
}

TEST_F (InternalPluginBase, NullPlayHeadKeepsTheCurrentOne)
{
    BareProcessor p;
    gktest::TestPlayHead head;

    p.setPlayHead (&head);
    p.setPlayHead (nullptr);
    EXPECT_EQ (p.getPlayHead(), &head);
}

TEST_F (InternalPluginBase, DescriptionNamesTheBuiltInFormatAndType)
{
    BareProcessor p;
    // The constructor does not set the type, so it is given by hand and must come back as the
    // description's uniqueId.
    p.pluginType = 12;
    const auto d = p.getPluginDescription();

    EXPECT_EQ (d.name, "Plugin");
    EXPECT_EQ (d.descriptiveName, "Plugin");
    EXPECT_EQ (d.fileOrIdentifier, "Plugin");
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Zentrafold Software");
    EXPECT_EQ (d.version, "8.3.0");
    EXPECT_EQ (d.uniqueId, 12);
    EXPECT_EQ (d.lastFileModTime, juce::Time (0));
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_FALSE (d.isInstrument);

    // Built with the output bus alone; the type and name play no part, so the missing input is
    // what turns isInstrument on.
    BareProcessor instrument (false);
    EXPECT_TRUE (instrument.getPluginDescription().isInstrument);
}

TEST_F (InternalPluginBase, ParameterWithoutANameIsCalledNone)
{
    gktest::TestProcessor p;
    // Empties the name of the parameter at index 0. Index 1 keeps its name, which shows that the
    // replacement is made for the unnamed one alone.
    p.level->setName ("");
    EXPECT_EQ (p.getExposedParameterName (0), "none");
    EXPECT_EQ (p.getExposedParameterName (1), "Session");
}

TEST_F (InternalPluginBase, OnlyTheTopLevelProcessorClosesWindowsAndWritesSettings)
{
    // Declared outside the loop so that it outlives the windows opened for it in both passes.
    gktest::TestProcessor shown ("plug-in");

    // The nested case must run first: it expects no settings file, and the top-level case leaves
    // one behind.
    for (const bool topLevel : { false, true })
    {
        PluginWindow::getWindowFor (&shown);
        // The window just opened is the last in the active list. A SafePointer turns null when its
        // component is deleted, so it can be asked after the host is gone whether the window was
        // closed.
        juce::Component::SafePointer<PluginWindow> watch (activePluginWindows.getLast());

        {
            gktest::ProcessorTestHost::Options options;
            options.topLevel = topLevel;
            // The host lives in this inner scope so that its processor is destroyed before the
            // window and the settings file are looked at.
            gktest::ProcessorTestHost host (std::make_unique<gktest::TestProcessor>(), options);
            host.processor().loadSettingsIfNeeded(); // refused unless top level
            host.waitUntilIdle();
        }

        const auto settingsFile = mapsDir().getChildFile ("Test Processor");

        if (topLevel)
        {
            EXPECT_EQ (watch.getComponent(), nullptr);
            EXPECT_TRUE (settingsFile.existsAsFile());
        }
        else
        {
            EXPECT_NE (watch.getComponent(), nullptr);
            EXPECT_FALSE (settingsFile.exists());
            // The window survived the nested host, so the test has to delete it; otherwise it
            // would still be open when the next pass begins.
            delete watch.getComponent();
        }
    }
}

TEST_F (InternalPluginBase, EditorWrapsTheNativePanelAndKeepsItsSize)
{
    BareProcessor p;
    // The global scale belongs to the whole process, so it is remembered here and set again once
    // the last editor is gone.
    const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        auto* window = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getLayout().getPanel()->getWidth(), 300);
        EXPECT_EQ (window->getWidth(), 318) << "the panel inside the shell's margins and header";
        EXPECT_EQ (window->getHeight(), 234);
        // The requested height of 300 is overruled. The width grows from 318 to 477, a factor of
        // 1.5, and 234 times 1.5 gives the 351 expected below.
        window->setSize (477, 300);
        EXPECT_EQ (window->getHeight(), 351) << "the height follows the shell's aspect";
    }

    // The size is stored under the processor's name, and BareProcessor keeps the base name
    // "Plugin". It is read after the first editor has been destroyed.
    const auto node = shared->userTree.getChildWithName ("Plugin");
    EXPECT_EQ ((int) node.getProperty ("width"), 477);
    EXPECT_EQ ((int) node.getProperty ("height"), 351);

    // A second editor of the same processor must open at the stored size, not at the 318 by 234
    // that the panel alone would give.
    std::unique_ptr<juce::AudioProcessorEditor> again (p.createEditor());
    EXPECT_EQ (again->getWidth(), 477);
    EXPECT_EQ (again->getHeight(), 351);
    again.reset();
    juce::Desktop::getInstance().setGlobalScaleFactor (scale);
}

TEST_F (InternalPluginBase, DebugViewSwitchesTheProcessWideDebugMode)
{
    BareProcessor p;
    EXPECT_EQ (p.getDebugView(), nullptr);
    EXPECT_TRUE (InternalPlugin::debugMode.load());
    // The flag is static and asking for the view has turned it on, so it is cleared by hand to
    // keep debug mode from leaking into later tests.
    InternalPlugin::debugMode = false;
}
