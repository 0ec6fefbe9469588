/*
 * Drives sliders and buttons bound to parameters with hand-made mouse events, then checks the
 * stored value and what the host was told. A press or drag changes the parameter during the call,
 * while the host's events come through the message loop, so the tests pump messages before they
 * expect them. Two scales run through the checks: param->getValue() is in the parameter's own
 * range, while the MidiParam's getValue() and the host's newValue run from 0 to 1. On an inverted
 * parameter the 0 to 1 value is the mirror of the stored one.
 */
#include "params/ObjectWithParamArray.h"
#include "support/Artefacts.h"
#include "support/ChangeCounter.h"
#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/TestParameterHost.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

using Event = gktest::TestParameterHost::Event;

namespace
{
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

    class ParameterControls : public gktest::ParamTestFixture
    {
    protected:
        // The default range of 0 to 100 keeps the scales apart: 0.25 is stored as 25, so a mix-up
        // cannot pass.
        MidiParam* addParam (const juce::String& name, float lo = 0.0f, float hi = 100.0f)
        {
            return host.add (new MidiParam (name, juce::NormalisableRange<float> (lo, hi)));
        }

        juce::Image render (juce::Component& c)
        {
            return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        }

        /** The kinds of the host's events for index 0, in order. */
        std::vector<Event::Kind> kinds() const
        {
            std::vector<Event::Kind> result;

            // Nothing is filtered by index here, so the tests that call this add a single
            // parameter to the host.
            for (auto& e : host.getEvents())
                result.push_back (e.kind);

            return result;
        }

        // A member of the fixture, so it outlives the controls, which are locals of the tests.
        gktest::TestParameterHost host;
    };
} // namespace

//==============================================================================
TEST_F (ParameterControls, SliderFollowsAHostChange)
{
    auto* p = addParam ("Cutoff");
    ZS_Slider slider (p);
    slider.setBounds (0, 0, 60, 80);
    slider.setVisible (true);
    // Notices left from binding could still change the picture; they are let through first so that
    // the image taken next differs for the new value alone.
    ASSERT_TRUE (gktest::settleNotices());

    const auto before = render (slider);
    p->setValue (0.8f); // as the host writes it
    gktest::pumpUntil ([&] { return slider.getLabel()->getText() == "80 "; });

    EXPECT_EQ (slider.getLabel()->getText(), "80 ") << "the label shows the new value";
    EXPECT_FALSE (gktest::sameImage (before, render (slider))) << "the knob moved";
}

TEST_F (ParameterControls, SliderDragWritesTheValueInsideOneGesture)
{
    auto* p = addParam ("Cutoff");
    ZS_Slider slider (p);
    slider.setBounds (0, 0, 200, 40); // a horizontal bar: absolute

    // 50 of 200 pixels is 0.25 of the range, stored as 25; the drag to 150 gives 75.
    slider.mouseDown (gktest::mouseAt (slider, { 50, 20 }, left));
    EXPECT_FLOAT_EQ (p->param->getValue(), 25.0f) << "a bar jumps to the pointer";
    slider.mouseDrag (gktest::mouseAt (slider, { 150, 20 }, { 50, 20 }, left));
    slider.mouseUp (gktest::mouseAt (slider, { 150, 20 }, { 50, 20 }, left));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Event::gestureEnd) >= 1; }));
    // Events still on their way are let in before the order is checked, so that one arriving after
    // the end would be seen.
    ASSERT_TRUE (gktest::settleNotices());

    EXPECT_FLOAT_EQ (p->param->getValue(), 75.0f);
    const auto k = kinds();
    // Stops the test before front(), back() and the index size() - 2, which need a list that is
    // not empty.
    ASSERT_GE (k.size(), 3u);
    EXPECT_EQ (k.front(), Event::gestureBegin);
    EXPECT_EQ (k.back(), Event::gestureEnd);
    EXPECT_EQ (host.count (Event::gestureBegin), 1);
    EXPECT_GE (host.count (Event::value), 1);
    EXPECT_FLOAT_EQ (host.getEvents()[host.getEvents().size() - 2].newValue, 0.75f) << "the last value precedes the end";
}

TEST_F (ParameterControls, InvertedSliderDragsResetsAndTypesWithoutJumping)
{
    auto* p = addParam ("Cutoff");
    p->setDefaultValue (30.0f);
    p->setInverted (true);
    p->updateValue (0.2f, false); // shown at 0.2, stored 80
    ASSERT_FLOAT_EQ (p->param->getValue(), 80.0f);

    ZS_Slider slider (p);
    slider.setBounds (0, 0, 50, 60); // a knob: relative
    slider.mouseDown (gktest::mouseAt (slider, { 25, 30 }, left));
    EXPECT_NEAR (p->getValue(), 0.2f, 1.0e-5f) << "pressing does not move it";
    // A knob goes by the distance dragged, not the place: 150 pixels add 0.5 to the 0.2 it had,
    // although the pointer ends far outside its 50 pixel width.
    slider.mouseDrag (gktest::mouseAt (slider, { 175, 30 }, { 25, 30 }, left));
    slider.mouseUp (gktest::mouseAt (slider, { 175, 30 }, { 25, 30 }, left));
    EXPECT_NEAR (p->getValue(), 0.7f, 1.0e-5f) << "150 pixels turn the shown value by half";

    slider.mouseDoubleClick (gktest::mouseAt (slider, { 25, 30 }, left));
    EXPECT_NEAR (p->param->getValue(), 30.0f, 1.0e-3f) << "the default itself, not its mirror";

    juce::TextEditor editor;
    editor.setText ("40");
    // Typed text is in stored units and skips the inversion: 40 stays 40 and does not become 60.
    slider.editorHidden (nullptr, editor);
    EXPECT_NEAR (p->param->getValue(), 40.0f, 1.0e-3f) << "the typed value itself";
    // The entry is dropped whole: neither 2 nor 2000 is stored.
    editor.setText ("2k");
    slider.editorHidden (nullptr, editor);
    EXPECT_NEAR (p->param->getValue(), 40.0f, 1.0e-3f) << "letters are ignored";
}

TEST_F (ParameterControls, RightClickOpensTheMenuAndLeavesTheValue)
{
    auto* p = addParam ("Cutoff");
    p->updateValue (0.4f, false);
    ZS_Slider slider (p);
    slider.setBounds (0, 0, 50, 60);
    juce::Component window;
    window.setBounds (100, 100, 200, 200);
    window.addAndMakeVisible (slider);
    window.addToDesktop (0);

    slider.mouseDown (gktest::mouseAt (slider, { 25, 30 }, right));
    // The menu opens asynchronously, so the loop runs until something is modal.
    // dismissAllActiveMenus then returns true if a menu was open, and closes it for the rest of
    // the test.
    gktest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    EXPECT_FLOAT_EQ (p->getValue(), 0.4f);
    EXPECT_EQ (host.count (Event::gestureBegin), 0);

    // Its Midi Learn entries arm and clear the learner.
    const auto menu = slider.buildContextMenu();
    juce::Array<int> ids;

    // The true makes the iterator go into submenus as well, so the ids are found wherever they
    // sit.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        ids.add (it.getItem().itemID);

    EXPECT_TRUE (ids.contains (ZS_Slider::addTriggerItem) && ids.contains (ZS_Slider::clearShortcutsItem));
    EXPECT_TRUE (ids.contains (ZS_Slider::invertItem));

    // Calling the callback with an item id stands in for a click on that item.
    ZS_Slider::myMenuCallback (ZS_Slider::addTriggerItem, &slider);
    EXPECT_TRUE (p->armed.load());
    gktest::pumpUntil ([&] { return slider.getGlowRadius() > 0.0f; });
    EXPECT_EQ (slider.getGlowColour(), juce::Colours::green);
    EXPECT_EQ (slider.getGlowRadius(), 3.0f);

    ZS_Slider::myMenuCallback (ZS_Slider::invertItem, nullptr); // a slider deleted meanwhile: nothing
    ZS_Slider::myMenuCallback (ZS_Slider::invertItem, &slider);
    EXPECT_TRUE (p->isInverted());
    p->armed = false;
    window.removeFromDesktop();
}

TEST_F (ParameterControls, LinkingRenamesUnlessTheNameBeginsWithMod)
{
    ObjectWithParamArray owner;
    owner.addParam (new MidiParam ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f)));

    struct Case { const char* name; const char* after; };
    for (auto c : { Case { "Drive", "Cutoff" }, Case { "Mod Amount", "Mod Amount" } })
    {
        MidiParam p (c.name, juce::NormalisableRange<float> (0.0f, 1.0f));
        ZS_Slider slider (&p);
        slider.linkOwner = &owner;
        slider.setVisible (true);

        // linkItemBase picks the owner's parameter 0. Linking leaves p in place and points its
        // param at the owner's, so both then work on the same value.
        ZS_Slider::myMenuCallback (ZS_Slider::linkItemBase, &slider);

        EXPECT_EQ (p.param, owner.getMidiParam (0)->param) << c.name;
        EXPECT_EQ (slider.getName(), c.after);
        EXPECT_EQ (slider.getLabel()->getRestingName(), c.after);

        bool ticked = false;
        const auto menu = slider.buildContextMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            ticked = ticked || (it.getItem().itemID == ZS_Slider::linkItemBase && it.getItem().isTicked);

        EXPECT_TRUE (ticked) << "the linked item is ticked next time";
    }
}

TEST_F (ParameterControls, RebindingMovesTheValueLabelToTheNewParameter)
{
    auto* second = addParam ("Second");
    // Held here and not added to the host, so the test can destroy it while the slider lives.
    auto first = std::make_unique<MidiParam> ("First", juce::NormalisableRange<float> (0.0f, 100.0f));
    {
        ZS_Slider slider (first.get());
        slider.setBounds (0, 0, 60, 80);
        slider.setVisible (true);
        slider.setMidiParam (second);
        first.reset(); // the old parameter may go first: nothing of the slider still listens to it

        // the first value shown at binding fades
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! slider.getLabel()->isShowingValue(); }));
        second->setValue (0.3f);
        gktest::pumpUntil ([&] { return slider.getLabel()->getText() == "30 "; });
        EXPECT_EQ (slider.getLabel()->getText(), "30 ");
    }
}

//==============================================================================
TEST_F (ParameterControls, ButtonToggleIsAnnouncedInsideItsGesture)
{
    auto* p = addParam ("Power", 0.0f, 1.0f);
    ZS_Button button (p);
    button.setBounds (0, 0, 40, 40);

    gktest::ChangeCounter changeMessages (*p);

    button.mouseDown (gktest::mouseAt (button, { 20, 20 }, left));
    button.mouseUp (gktest::mouseAt (button, { 20, 20 }, left));
    // The host and the change listeners are told separately, so both are waited for.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Event::gestureEnd) >= 1 && changeMessages.get() >= 1; }));
    ASSERT_TRUE (gktest::settleNotices());

    EXPECT_FLOAT_EQ (p->param->getValue(), 1.0f);
    // The exact list rules out a second value or a gesture that is opened twice.
    EXPECT_EQ (kinds(), (std::vector<Event::Kind> { Event::gestureBegin, Event::value, Event::gestureEnd }));
    EXPECT_FLOAT_EQ (host.getEvents()[1].newValue, 1.0f);
    EXPECT_GE (changeMessages.get(), 1) << "the parameter's listeners heard it";

    // Clearing the record lets the second press be counted from zero; the toggle goes from 1 back
    // to 0.
    host.clearEvents();
    button.mouseDown (gktest::mouseAt (button, { 20, 20 }, left));
    button.mouseUp (gktest::mouseAt (button, { 20, 20 }, left));
    EXPECT_FLOAT_EQ (p->param->getValue(), 0.0f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return host.count (Event::value) >= 1; }));
    ASSERT_TRUE (gktest::settleNotices()); // a second notice would have come by now
    EXPECT_EQ (host.count (Event::value), 1);
}

TEST_F (ParameterControls, MomentaryButtonNotifiesItsOneAndItsZero)
{
    auto* p = addParam ("Clear", 0.0f, 1.0f);
    // In mode 2 the parameter is 1 while the button is held and 0 once it is released, so one
    // click makes two value events.
    p->setTriggerMode (2);
    ZS_Button button (p);
    button.setBounds (0, 0, 40, 40);

    button.mouseDown (gktest::mouseAt (button, { 20, 20 }, left));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Event::value) >= 1; })); // held down: the one is heard
    EXPECT_FLOAT_EQ (p->param->getValue(), 1.0f);
    button.mouseUp (gktest::mouseAt (button, { 20, 20 }, left));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host.count (Event::value) >= 2; }));
    ASSERT_TRUE (gktest::settleNotices());

    EXPECT_FLOAT_EQ (p->param->getValue(), 0.0f);
    std::vector<float> values;
    for (auto& e : host.getEvents())
        if (e.kind == Event::value)
            values.push_back (e.newValue);

    // An exact match: the 1 must not be lost behind the 0, and neither may be sent twice.
    EXPECT_EQ (values, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_EQ (kinds().front(), Event::gestureBegin);
    EXPECT_EQ (kinds().back(), Event::gestureEnd);
}

TEST_F (ParameterControls, ButtonIgnoresPressesWhenDisabledAndShowsEdges)
{
    auto* p = addParam ("Power", 0.0f, 1.0f);
    juce::Component parent;
    ZS_Button button (p);
    parent.addAndMakeVisible (button);
    // The button's own flag is left alone and it is disabled through its parent. The handlers are
    // called directly below, so ignoring the press is up to the button's own code.
    parent.setEnabled (false);

    button.mouseDown (gktest::mouseAt (button, { 5, 5 }, left));
    button.mouseUp (gktest::mouseAt (button, { 5, 5 }, left));
    EXPECT_FLOAT_EQ (p->param->getValue(), 0.0f);
    EXPECT_EQ (host.count (Event::gestureBegin), 0);

    button.setConnectedEdges (0);
    EXPECT_FALSE ((bool) button.getProperties()["square"]);
    // One connected side is enough to mark the button square.
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    EXPECT_TRUE ((bool) button.getProperties()["square"]);
}
