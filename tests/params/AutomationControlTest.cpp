/*
 * Checks the automation panel against a live processor: linkToAP binds the two, the panel's list
 * picks one automation, and that choice decides which depth, rate, skew and phase parameters,
 * which LFO and which value parameter the controls work on. Values are followed both ways, from
 * the host and the automator to the panel and from the panel's sliders to the automator. Changes
 * that travel as messages or repaints are awaited by pumping, while direct writes are checked at
 * once. With nothing to show, or once the shown processor is gone, the value slider falls back on
 * the panel's own base parameter.
 */
#include "params/AutomationControl.h"
#include "params/ParameterAutomator.h"

#include "support/AutomatedProcessor.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/MessagePump.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

namespace
{
    // Each test gets a fresh host, and some reset it early to see what a panel does once its
    // processor is gone. processor() and param() dereference host, so they can't be called after
    // that reset.
    class AutomationControlTest : public gktest::ParamTestFixture
    {
    protected:
        gktest::AutomatedProcessor& processor()      { return host->as<gktest::AutomatedProcessor>(); }
        MidiParam& param (int i)                     { return *processor().getControlParameter (i); }

        /** Runs about seconds of blocks, so that automation moves its parameters. */
        void play (double seconds)
        {
            juce::AudioBuffer<float> buffer (2, 512);

            // Rounds up to whole blocks: 0.05 s is 2205 samples, so done takes 0, 512, 1024, 1536
            // and 2048 and five blocks run.
            for (int done = 0; done < (int) (seconds * 44100.0); done += 512)
            {
                buffer.clear();
                host->process (buffer);
            }
        }

        static juce::Image snapshot (juce::Component& c)
        {
            return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        }

        std::unique_ptr<gktest::ProcessorTestHost> host = gktest::ProcessorTestHost::create<gktest::AutomatedProcessor>();
    };
} // namespace

//==============================================================================
TEST_F (AutomationControlTest, OpensOnTheFirstOfTwoAutomationsWithItsSettings)
{
    auto& resonance = processor().automate (1);
    auto& width = processor().automate (3);
    // The settings are stored before the panel exists, so it has to read them when it is linked
    // and can't rely on a change notice.
    resonance.depth->setStoredValue (30.0f);
    resonance.skew->setStoredValue (-40.0f);
    resonance.phase->setStoredValue (90.0f);
    resonance.lfo.setWaveType (WaveGenerator::square);

    AutomationControl panel;
    panel.linkToAP (&processor());

    EXPECT_EQ (panel.getList().getAutomatedNames(), juce::StringArray ("Resonance", "Width"));
    EXPECT_EQ (panel.getList().getSelectedAutomator(), &resonance);

    // Compares pointers, not values: a proxy has to share the automator's own parameter, so that
    // an edit on either side is the same edit.
    EXPECT_EQ (panel.getDepthParam().param.get(), resonance.depth.get());
    EXPECT_EQ (panel.getRateParam().param.get(), resonance.rate.get());
    EXPECT_EQ (panel.getSkewParam().param.get(), resonance.skew.get());
    EXPECT_EQ (panel.getPhaseParam().param.get(), resonance.phase.get());
    EXPECT_FLOAT_EQ (panel.getDepthSlider().getMidiParam()->param->getValue(), 30.0f);

    EXPECT_EQ (panel.getValueParam(), &param (1));
    EXPECT_EQ (panel.getValueSlider().getMidiParam(), &param (1));
    EXPECT_EQ (panel.getValueSlider().getName(), "Resonance");

    EXPECT_EQ (panel.getGraph().generator, &resonance.lfo);
    EXPECT_EQ (panel.getGraph().waveChooser.selected, (int) WaveGenerator::square);
    EXPECT_EQ (panel.getGraph().rateParam, &panel.getRateParam());
    EXPECT_EQ (panel.getGraph().depthParam, &panel.getDepthParam());

    // Selecting the other row re-binds everything to it once the list's message arrives.
    panel.getList().selectRow (1);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.getValueParam() == &param (3); }));
    EXPECT_EQ (panel.getDepthParam().param.get(), width.depth.get());
    EXPECT_EQ (panel.getGraph().generator, &width.lfo);
    EXPECT_EQ (panel.getValueSlider().getName(), "Width");
}

TEST_F (AutomationControlTest, WithoutAutomationTheProxiesReadZeroAndTheValueSliderEditsBase)
{
    AutomationControl panel;
    EXPECT_EQ (panel.getWidth(), 620);
    EXPECT_EQ (panel.getHeight(), 320);
    EXPECT_EQ (panel.getName(), "Automation");
    EXPECT_EQ (panel.getTooltip(), "Automation Control\nAutomate this parameter");
    EXPECT_EQ (panel.getDepthParam().getName(), "Spectrum");
    // Read before linking, since a link to a processor without automations leaves the proxy's
    // param null, as the loop below checks.
    EXPECT_EQ (panel.getRateParam().param->getActiveProps().units, "meas") << "beat mode, as the automator's rate";

    panel.linkToAP (&processor());
    EXPECT_EQ (panel.getList().getNumRows(), 0);

    for (auto* proxy : { &panel.getDepthParam(), &panel.getRateParam(), &panel.getSkewParam(), &panel.getPhaseParam() })
    {
        EXPECT_EQ (proxy->param, nullptr);
        EXPECT_EQ (proxy->getValue(), 0.0f);
    }

    EXPECT_EQ (panel.getGraph().generator, nullptr);
    EXPECT_EQ (panel.getGraph().rateParam, nullptr);
    EXPECT_EQ (panel.getValueParam(), &panel.getBaseParam());
    EXPECT_EQ (panel.getValueSlider().getMidiParam()->getName(), "Base");

    // A wave choice with nothing selected changes no processor's LFO.
    panel.getGraph().waveChooser.selected = WaveGenerator::sawUp;
    // Calls the listener directly, so the check needs no message pump. Parameter 0 must still have
    // no automator, as a stray choice must not create one.
    panel.changeListenerCallback (&panel.getGraph().waveChooser);
    EXPECT_EQ (param (0).getAutomator(), nullptr);
}

TEST_F (AutomationControlTest, LaysOutItsChildrenAndKeepsItsProportions)
{
    // The areas meet edge to edge: depth ends at x 17 where the graph begins, the graph ends at y
    // 196 where the rate strip begins, and skew and phase share the value slider's width of 302 as
    // 151 each.
    auto layout = AutomationControl::getLayout (620, 320);
    ASSERT_TRUE (layout.hasValue());
    EXPECT_EQ (layout->graph, juce::Rectangle<int> (17, 4, 288, 192));
    EXPECT_EQ (layout->rate, juce::Rectangle<int> (17, 196, 288, 13));
    EXPECT_EQ (layout->depth, juce::Rectangle<int> (4, 4, 13, 192));
    EXPECT_EQ (layout->value, juce::Rectangle<int> (4, 213, 302, 52));
    EXPECT_EQ (layout->skew, juce::Rectangle<int> (4, 265, 151, 52));
    EXPECT_EQ (layout->phase, juce::Rectangle<int> (155, 265, 151, 52));
    EXPECT_EQ (layout->list, juce::Rectangle<int> (309, 4, 303, 312));

    // limited is the height that the width allows, while laidOut is asked for h as given. So 620 x
    // 500 has no layout, though its limited height of 409 has one.
    struct Case { int w, h, limited; bool laidOut; };
    const Case cases[] = {
        { 620, 500, 409, false },   // too tall: shrinks first
        { 620, 409, 409, true },
        { 68, 40, 40, true },       // the smallest that is laid out
        { 67, 40, 40, false },      // half under 30
        { 200, 37, 37, false },     // a side under 38
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (AutomationControl::getLimitedHeight (c.w, c.h), c.limited) << c.w << " x " << c.h;
        EXPECT_EQ (AutomationControl::getLayout (c.w, c.h).hasValue(), c.laidOut) << c.w << " x " << c.h;
    }

    AutomationControl panel;
    // The panel is asked for a height of 500 but cuts itself to 409, and the children are laid out
    // for that final height.
    panel.setSize (620, 500);
    EXPECT_EQ (panel.getHeight(), 409);
    EXPECT_EQ (panel.getGraph().getBounds(), AutomationControl::getLayout (620, 409)->graph);

    const auto before = panel.getGraph().getBounds();
    panel.setSize (60, 200);
    EXPECT_EQ (panel.getGraph().getBounds(), before) << "too narrow: the children stay where they were";
}

TEST_F (AutomationControlTest, FollowsTheHostAndItsOwnControls)
{
    host->prepare();
    ASSERT_TRUE (host->waitUntilIdle()) << "the settings load ends (it holds automation off meanwhile)";
    // Parameter 2 is Drive, with a range of 0 to 10, while setValue and baseValue work in the
    // normalised range 0 to 1.
    auto& a = processor().automate (2);

    AutomationControl panel;
    panel.linkToAP (&processor());
    panel.setVisible (true);

    // The host moves the automated parameter: while automating, that is the centre of the swing,
    // and the value slider shows it.
    auto& hostParam = *processor().getParameters()[2];
    hostParam.setValue (0.2f);
    hostParam.sendValueChangedMessageToListeners (0.2f); // as a wrapper does after a host's write
    const auto low = snapshot (panel.getValueSlider());
    hostParam.setValue (0.8f);
    hostParam.sendValueChangedMessageToListeners (0.8f);
    // The centre is set within the host's write and is checked at once, while the slider's repaint
    // is awaited.
    EXPECT_FLOAT_EQ (a.baseValue.load(), 0.8f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! gktest::sameImage (low, snapshot (panel.getValueSlider())); }))
        << "the value slider follows the host";

    // The automator's settings, changed elsewhere (a scene load, say), show on the proxies.
    a.rate->setStoredValue (2.0f);
    EXPECT_FLOAT_EQ (panel.getRateParam().param->getValue(), 2.0f);

    // Its own controls write straight into the automation.
    auto& depth = panel.getDepthSlider();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // At the default size the strip is 13 wide and 192 high, so this point is mid-width and about
    // 3 percent below the top. Press and release make one whole gesture.
    depth.mouseDown (gktest::mouseAt (depth, { 6.0f, 5.0f }, left));
    depth.mouseUp (gktest::mouseAt (depth, { 6.0f, 5.0f }, left));
    EXPECT_GT (a.depth->getValue(), 90.0f) << "the top of the depth strip";

    // Kept from before the click: a shorter cycle needs a larger phase step, so angleDelta has to
    // grow.
    const float angleDeltaBefore = a.lfo.angleDelta;
    auto& rate = panel.getRateSlider();
    rate.mouseDown (gktest::mouseAt (rate, { 2.0f, 6.0f }, left));
    rate.mouseUp (gktest::mouseAt (rate, { 2.0f, 6.0f }, left));
    EXPECT_LT (a.rate->getValue(), 0.1f) << "the left end of the rate strip: the shortest cycle";
    EXPECT_GT (a.lfo.angleDelta, angleDeltaBefore) << "the automator hears its rate";

    auto& value = panel.getValueSlider();
    value.mouseDown (gktest::mouseAt (value, { 2.0f, value.getHeight() * 0.5f }, left));
    value.mouseUp (gktest::mouseAt (value, { 2.0f, value.getHeight() * 0.5f }, left));
    EXPECT_LT (a.baseValue.load(), 0.1f) << "the value slider moves the centre";
    EXPECT_TRUE (param (2).isAutomating());

    panel.getGraph().waveChooser.selected = WaveGenerator::square;
    // The synchronous message calls the panel before it returns, so the LFO can be checked without
    // waiting.
    panel.getGraph().waveChooser.sendSynchronousChangeMessage();
    EXPECT_EQ (a.lfo.getWaveType(), (int) WaveGenerator::square);

    // And the automation then swings the parameter around the new centre (blocks run until it
    // has: a job of the load/save worker holds automation off while it runs).
    float lowest = 10.0f, highest = 0.0f;
    juce::AudioBuffer<float> buffer (2, 512);

    EXPECT_TRUE (gktest::pumpUntil ([&]
    {
        host->process (buffer);
        // The extremes start crossed, at 10 and 0, so the first block replaces both and gives a
        // difference of 0. More than 2 can therefore come only from the values of different
        // blocks.
        lowest = juce::jmin (lowest, param (2).param->getValue());
        highest = juce::jmax (highest, param (2).param->getValue());
        return highest - lowest > 2.0f;
    })) << "Drive (0..10) moves";
    // The swing writes the parameter's value and leaves the centre where the slider put it.
    EXPECT_LT (a.baseValue.load(), 0.1f);
}

TEST_F (AutomationControlTest, NoSliderOutlivesTheParameterItShows)
{
    // Bound to one processor, rebound to another: the rows and the selection stay, and when the
    // first processor goes, the sliders return to the panel's own parameters.
    processor().automate (4);
    AutomationControl panel;
    panel.linkToAP (&processor());
    ASSERT_EQ (panel.getValueParam(), &param (4));

    auto second = gktest::ProcessorTestHost::create<gktest::AutomatedProcessor>();
    panel.linkToAP (&second->processor());
    // The second processor has no automations, so the panel keeps showing the first one's
    // parameter and still depends on that processor's life.
    EXPECT_EQ (panel.getValueParam(), &param (4));

    host.reset();
    EXPECT_EQ (panel.getValueParam(), &panel.getBaseParam());
    EXPECT_EQ (panel.getValueSlider().getMidiParam(), &panel.getBaseParam());
    EXPECT_EQ (panel.getDepthParam().param, nullptr);
    EXPECT_EQ (panel.getGraph().generator, nullptr);
    ASSERT_TRUE (gktest::pumpTimerTicks (33, 2)); // the sliders' timers run on a living parameter

    // Unbound with null, then its processor goes: the same.
    second->as<gktest::AutomatedProcessor>().automate (0);
    panel.linkToAP (&second->processor());
    // The last row is taken by count, so the test doesn't depend on how many rows the earlier
    // bindings left.
    panel.getList().selectRow (panel.getList().getNumRows() - 1);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.getValueParam() == second->processor().getControlParameter (0); }));
    // Unbinding comes before the deletion, so the panel must let go of the parameter even though
    // this processor is no longer its current one.
    panel.linkToAP (nullptr);
    second.reset();
    EXPECT_EQ (panel.getValueParam(), &panel.getBaseParam());
}

TEST_F (AutomationControlTest, LinksFromAnotherThreadUnderTheMessageLock)
{
    processor().automate (3);
    AutomationControl panel;

    struct Linker : juce::Thread
    {
        Linker (AutomationControl& p, InternalPlugin& proc) : juce::Thread ("linker"), panel (p), processor (proc) {}
        void run() override { panel.linkToAP (&processor); }
        AutomationControl& panel;
        InternalPlugin& processor;
    } linker (panel, processor());

    linker.startThread();
    // Pumps instead of joining: this is the message thread, and a link that waits for the message
    // lock could not go on while it is blocked.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! linker.isThreadRunning(); }));
    EXPECT_EQ (panel.getList().getAutomatedNames(), juce::StringArray ("Width"));
    EXPECT_EQ (panel.getValueParam(), &param (3));
}

TEST_F (AutomationControlTest, ShowsInItsSettingsWindowAndGoesWithItsProcessor)
{
    host->prepare();
    processor().automate (0).depth->setStoredValue (80.0f);
    processor().automate (3).lfo.setWaveType (WaveGenerator::triangle);

    auto* window = AutomationControl::showInWindow (&processor());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->title, "Automation");
    auto* panel = dynamic_cast<AutomationControl*> (window->getContent());
    ASSERT_NE (panel, nullptr);
    // Inside a window the panel leaves out its own frame; the free-standing one below draws it and
    // so has a clear corner.
    EXPECT_FALSE (panel->drawsFrame);
    EXPECT_TRUE (window->isShowing());

    // Let the LFO run so that the graph has a trace to draw.
    for (int i = 0; i < 20; ++i)
    {
        // Twenty passes of five blocks give 51200 samples, a little over a second of audio.
        play (0.05);
        gktest::pumpFor (10); // only the picture's trace grows with it: nothing checked waits for it
    }

    EXPECT_TRUE (gktest::saveArtefact (snapshot (*window), "automation-panel-window.png").existsAsFile());

    AutomationControl framed;
    framed.linkToAP (&processor());
    framed.getList().selectRow (1);
    gktest::pumpUntil ([&] { return framed.getValueParam() == &param (3); });
    const auto image = snapshot (framed);
    EXPECT_GT (gktest::saveArtefact (image, "automation-panel.png").getSize(), 1000);

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    EXPECT_LT (data.getPixelColour (0, 0).getAlpha(), 40) << "the rounded frame leaves the corner clear";
    EXPECT_GT (data.getPixelColour (310, 160).getAlpha(), 0);

    EXPECT_EQ (SettingsWindow::countWindows (&processor()), 1);
    host.reset(); // the processor's windows go with it
    // window and panel point to what went with the processor, so only framed may be asked from
    // here on.
    EXPECT_EQ (SettingsWindow::countWindows(), 0);
    EXPECT_EQ (framed.getValueParam(), &framed.getBaseParam());
}
