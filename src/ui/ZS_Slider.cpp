/*
 * Turns mouse gestures, typed text and menu choices into writes on a MidiParam, and the
 * parameter's changes back into repaints, label text, glow and enabled state. On the way in,
 * mouseDown sorts the click and may open a gesture, updateValue maps pointer positions to values,
 * and mouseUp or focusLost closes the gesture. On the way back, a change message runs refreshUI,
 * while the ParameterAttachment only asks for a repaint. Both listen to the current parameter, so
 * they must move together when it is swapped. buildContextMenu and myMenuCallback share one
 * numbering: a list item's id is a base plus an index, which the callback subtracts again.
 */
#include "ZS_Slider.h"

#include "CustomMenuItem.h"
#include "ParameterEditor.h"
#include "Q_Functions.h"
#include "Style.h"
#include "params/ObjectWithParamArray.h"
#include "params/ParameterAutomator.h"
#include "params/ParameterReferencer.h"

//==============================================================================
ZS_Slider::ZS_Slider (MidiParam* p)
{
    // With a private parameter standing in for null, param is set from here on and the code below
    // can use it without a test.
    if (p == nullptr)
    {
        privateParam = std::make_unique<MidiParam> ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
        p = privateParam.get();
    }

    param = p;
    setName (param->getName (100));
    setRepaintsOnMouseActivity (true);
    glow.setGlowProperties (0.0f, juce::Colours::lightblue);
    setOpaque (false);
    setWantsKeyboardFocus (false);

    // The listeners are bound only after param is set, and refreshUI comes last because it reads
    // the parameter and sets the glow from it.
    bindAttachment();
    param->addChangeListener (this);
    // A tick every 33 ms, about 30 a second, which timerCallback uses only while the parameter is
    // automating.
    startTimer (33);
    refreshUI();
}

ZS_Slider::~ZS_Slider()
{
    stopTimer();
    // The destructor still calls into param, so a parameter owned elsewhere has to outlive the
    // slider.
    param->removeChangeListener (this);
    // The component base keeps a plain pointer to glow, which is a member here and is destroyed
    // before the base, so it is detached first.
    setComponentEffect (nullptr);
    label.reset();
    // Destroying the attachment unregisters it from its parameter, so this must happen while that
    // parameter is still alive.
    attachment.reset();
    // privateParam goes last, with the members
}

void ZS_Slider::bindAttachment()
{
    // Assigning the new attachment destroys the previous one, which stops listening to the earlier
    // parameter; that one must therefore still exist during a rebind.
    attachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();
}

void ZS_Slider::setMidiParam (MidiParam* p)
{
    // Null is ignored here, unlike in the constructor, so a slider never loses its parameter
    // through this call.
    if (p == nullptr || p == param)
        return;

    param->removeChangeListener (this);
    param = p;
    param->addChangeListener (this);

    // The repaint and the value label follow the new parameter, so neither shows the old one's
    // values nor outlives it as its listener.
    bindAttachment();

    if (label != nullptr)
        label->attachTo (param);

    // refreshUI returns at once when the inner parameter is null, so the name and label are set
    // here for that case.
    if (param->param == nullptr)
    {
        setName ("none");
        showLabels();
    }
    else
    {
        setEnabled (true);
    }

    refreshUI();
}

void ZS_Slider::refreshUI()
{
    if (param == nullptr || param->param == nullptr)
        return;

    if (param->armed.load())
    {
        glowRadius = 3.0f;
        glowColour = param->getNumMappings() > 0 ? juce::Colours::orange : juce::Colours::green;
    }
    else
    {
        glowRadius = 0.0f;
        glowColour = juce::Colours::blue;
    }

    glow.setGlowProperties (glowRadius, glowColour);
    setComponentEffect (glowRadius > 0.0f ? &glow : nullptr); // a zero-radius glow draws nothing

    // A slider without a link owner keeps the name it has, and no label is created for it here.
    if (linkOwner != nullptr)
    {
        setName (param->getName (100));
        showLabels();
    }

    // mouseDown may have enabled a slider whose parameter is disabled. A refresh during the press
    // would disable it again and make canEdit fail in mid-drag, so this waits; mouseUp restores
    // the state.
    if (! isMouseButtonDown())
        setEnabled (param->isEnabled());

    // Changes of parameters that no host knows of reach the label this way.
    const float real = param->param->getValue();

    // Only a changed value reaches the label, so refreshes for other reasons, such as arming,
    // leave its text alone.
    if (label != nullptr && real != lastLabelValue)
    {
        if (! std::isnan (lastLabelValue))
            label->showValue (real);

        lastLabelValue = real;
    }

    repaint();
}

void ZS_Slider::showLabels()
{
    const auto text = param != nullptr ? getName() : juce::String ("Test");

    if (label == nullptr)
    {
        label = std::make_unique<NameAndValueLabel> (this, "SliderName-nameLabel", text);
        label->addListener (this);
        addAndMakeVisible (*label);
        // Recording the value at creation keeps the next refreshUI from treating it as a change
        // and replacing the name with a number.
        lastLabelValue = param->param != nullptr ? param->param->getValue() : 0.0f;
    }

    label->setJustificationType (juce::Justification::centred);
    label->setVisible (true);
    label->setWantsKeyboardFocus (false);
    label->setName (text);

    // A label that is showing a value keeps it; the name is written only when it is not.
    if (! label->isShowingValue())
        label->setText (text, juce::dontSendNotification);

    copyColoursToLabel();
    resized();
}

// Only colours set explicitly on the slider are copied; the label finds the others through its own
// look-up.
void ZS_Slider::copyColoursToLabel()
{
    if (label != nullptr)
        copyAllExplicitColoursTo (*label);
}

void ZS_Slider::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);

    if (shouldBeVisible)
        showLabels();
    else if (label != nullptr)
        label->setVisible (false);
}

void ZS_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    repaint();
}

void ZS_Slider::enablementChanged()
{
    repaint();
}

void ZS_Slider::toggleInverted()
{
    param->setInverted (! param->isInverted());
    repaint();
}

SliderGeometry::Shape ZS_Slider::getShape() const noexcept
{
    return SliderGeometry::shapeFor (style, getWidth(), getHeight(), keepKnob);
}

void ZS_Slider::resized()
{
    // Only the automatic style has a minimum size of 10 by 10: bounds of 6 by 40 become 10 by 40.
    // The nested call then fails this test, so it goes on to place the label and cannot recurse
    // further.
    if (style == SliderGeometry::automaticStyle && (getHeight() < 10 || getWidth() < 10))
    {
        setBounds (getX(), getY(), juce::jmax (10, getWidth()), juce::jmax (10, getHeight()));
        return; // resized() runs again for the new size
    }

    if (label != nullptr)
        label->setBounds (SliderGeometry::labelBounds (style, getWidth(), getHeight(), keepKnob));
}

//==============================================================================
bool ZS_Slider::isEnabledWithParents() const
{
    return isEnabled(); // false when the slider or any parent is disabled
}

bool ZS_Slider::canEdit() const
{
    return param != nullptr && param->param != nullptr && isEnabledWithParents();
}

float ZS_Slider::shownToStored (float normalised) const
{
    return normalised; // MidiParam::updateValue mirrors an inverted value itself
}

// The order of the tests decides what a click means: typing a value, then the menu, then MIDI
// mapping, and only then a drag. The first three return before a gesture opens, so mouseDrag
// ignores the movement that follows them. Under a disabled parent, canEdit still refuses the
// click.
void ZS_Slider::mouseDown (const juce::MouseEvent& e)
{
    // A slider whose parameter is disabled still answers a click.
    if (! isEnabled())
        setEnabled (true);

    if (! canEdit())
        return;

    if (e.mods.isCommandDown() && ! e.mods.isPopupMenu() && label != nullptr && label->isVisible())
    {
        // The label may be showing the name, so it is given the current value as a plain number
        // before the editor opens; editorHidden reads the outcome.
        label->setText (juce::String (param->param->getValue()), juce::dontSendNotification);
        label->showEditor();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        // The menu runs asynchronously and the slider may be deleted while it is open. The safe
        // pointer then yields null, which myMenuCallback tests for.
        juce::Component::SafePointer<ZS_Slider> safeThis (this);
        buildContextMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                          [safeThis] (int result) { myMenuCallback (result, safeThis.getComponent()); });
        return;
    }

    // While the parameter is armed, a click asks for the next MIDI message to be mapped and leaves
    // the value as it is.
    if (param->armed.load())
    {
        param->mapNextMidi();
        return;
    }

    param->startGesture();
    gestureOpen = true;
    dragStartValue = param->getValue(); // as shown: the drag never jumps to an inverted mirror
    // The press itself already writes a value, before any movement.
    updateValue (e);
}

void ZS_Slider::updateValue (const juce::MouseEvent& e)
{
    // Holding any modifier key selects the fine mode, and it is read afresh on each event, so it
    // can change during a drag.
    const bool fine = e.mods.isAnyModifierKeyDown();
    const float v = SliderGeometry::dragValue (style, getWidth(), getHeight(), keepKnob,
                                               e.position, e.mouseDownPosition, dragStartValue, fine);
    param->updateValue (shownToStored (v), true, 0.0);
    repaint();
}

void ZS_Slider::mouseDrag (const juce::MouseEvent& e)
{
    if (gestureOpen && canEdit())
        updateValue (e);
}

void ZS_Slider::mouseUp (const juce::MouseEvent&)
{
    if (! param->isEnabled())
        setEnabled (false);

    // Both mouseUp and focusLost can end a gesture. Whichever comes first clears the flag, so
    // endGesture is not sent twice.
    if (gestureOpen)
    {
        gestureOpen = false;
        param->endGesture();
    }
}

void ZS_Slider::focusLost (FocusChangeType)
{
    if (gestureOpen)
    {
        gestureOpen = false;
        param->endGesture();
    }
}

// JUCE delivers this after the second click's mouseUp, which has closed that click's gesture, so
// the reset opens and closes one of its own.
void ZS_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! canEdit())
        return;

    const float skew = param->getNormalisableRange().skew;
    float d = SliderGeometry::doubleClickValue (param->getDefaultValue(), skew);

    // updateValue mirrors again for an inverted parameter, so the two cancel out: a default of
    // 0.25 is sent as 0.75 and stored as 0.25.
    if (param->isInverted())
        d = 1.0f - d; // the default itself, not its mirror

    param->startGesture();
    param->updateValue (d, true, 0.0);
    param->endGesture();
    repaint();
}

// The listener interface requires this method; typed text is handled in editorHidden instead.
void ZS_Slider::labelTextChanged (juce::Label*) {}

void ZS_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    if (! canEdit())
        return;

    float real = 0.0f;

    // Text that does not parse leaves the parameter untouched.
    if (! SliderGeometry::parseTypedValue (editor.getText(), param->displayStyle, real))
        return;

    if (real == param->param->getValue())
        return;

    // Snapping comes before the conversion so that the normalised value is made from a legal one:
    // with a plain 0 to 1 range, a typed 3 becomes 1.
    float n = param->convertTo0to1 (param->getNormalisableRange().snapToLegalValue (real));

    if (param->isInverted())
        n = 1.0f - n; // the typed value itself, not its mirror

    param->updateValue (n, true, 0.0);
}

void ZS_Slider::timerCallback()
{
    if (param != nullptr && param->isAutomating())
        repaint();
}

void ZS_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

//==============================================================================
juce::PopupMenu ZS_Slider::buildContextMenu()
{
    juce::PopupMenu menu;
    const auto iconColour = getLookAndFeel().findColour (textColourId);
    auto* sheet = StyleSheet::findFor (*this);

    // The menu's pictures are the style sheet's icons in the text colour (none under another look).
    const auto icon = [sheet, iconColour] (juce::DrawablePath StyleSheet::* member) -> std::unique_ptr<juce::DrawablePath>
    {
        return sheet != nullptr ? StyleSheet::copyIcon (sheet->*member, iconColour) : nullptr;
    };

    if (linkOwner != nullptr)
    {
        juce::PopupMenu links;
        auto* processor = dynamic_cast<juce::AudioProcessor*> (linkOwner);
        juce::String lastSection;
        int sectionCounter = 0;

        for (int i = 0; i < linkOwner->getNumParams(); ++i)
        {
            auto* target = linkOwner->getMidiParam (i);
            // An entry is ticked when it shares this slider's inner parameter object, not merely
            // when the names or values match.
            const bool linked = target != nullptr && target->param != nullptr && target->param == param->param;
            juce::String section;

            // Group bounds are inclusive, and the loop does not stop at a match, so the last group
            // containing i gives the section.
            for (auto& group : linkOwner->groups)
                if (i >= group.first && i <= group.last)
                    section = group.name;

            juce::String text = target != nullptr ? target->getName (100) : juce::String();

            // The processor's own name for the parameter at the same index takes precedence over
            // the MidiParam's name.
            if (processor != nullptr && i < processor->getParameters().size())
                text = processor->getParameters()[i]->getName (100);

            if (section.isNotEmpty())
            {
                if (section != lastSection)
                {
                    links.addSectionHeader (section);
                    lastSection = section;
                    ++sectionCounter;
                }

                // Each new section turns the hue by a further tenth: the first by 0.1, the third
                // by 0.3. After ten sections the tints repeat.
                const auto tint = getLookAndFeel().findColour (textColourId)
                                      .withSaturation (0.5f)
                                      .withRotatedHue ((float) sectionCounter / 10.0f);
                links.addColouredItem (linkItemBase + i, text, tint, true, linked);
            }
            else
            {
                links.addItem (linkItemBase + i, text, true, linked);
            }
        }

        if (links.containsAnyActiveItems())
            menu.addSubMenu ("Parameter", links, true, icon (&StyleSheet::settingsIcon));
    }

    juce::PopupMenu learn;
    learn.addItem (addTriggerItem, "Add Midi Trigger");
    learn.addItem (clearShortcutsItem, "Clear Shortcuts");
    learn.addItem (midiMonitorItem, "MIDI Monitor...");

    const auto mappings = param->getMappings();

    if (! mappings.isEmpty())
    {
        learn.addSectionHeader ("Mapped:");

        for (int i = mappings.size(); --i >= 0;)
            learn.addItem (mappingItemBase + i, mappings.getReference (i).message.getDescription());
    }

    menu.addSubMenu ("Midi Learn", learn, true, icon (&StyleSheet::keyboardIcon));

    if (auto* pvo = param->param.get())
    {
        const bool beat = pvo->beatProps.enabled;
        const bool pitch = pvo->pitchProps.enabled;

        // The titles name beat or pitch only when both lists are present; a single list is just
        // called "Quantization".
        if (beat)
            menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization", Q_Functions::getMenu (pvo->QIndex, false),
                             true, icon (&StyleSheet::gridIcon));

        if (pitch)
        {
            menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", Q_Functions::getMenu (pvo->pitch_QIndex, true),
                             true, icon (&StyleSheet::gridIcon));

            if (pvo->pitchProps.keySelectable)
            {
                juce::PopupMenu keys;

                for (int k = 0; k < 12; ++k)
                    keys.addColouredItem (Q_Functions::keyItemBase + k, Q_Functions::keyNames[k],
                                          juce::Colours::lightblue.withRotatedHue (0.02f * (float) k),
                                          true, pvo->pitchProps.rootKey == k);

                menu.addSubMenu ("Base Key", keys);
            }
        }
    }

    const bool inverted = param->isOrientationInverted();

    if (getName().equalsIgnoreCase ("Crossfade"))
    {
        menu.addItem (invertItem, "Hamster Style (inverted)", true, inverted);
    }
    else
    {
        auto swap = icon (&StyleSheet::swapIcon);
        menu.addCustomItem (invertItem, std::make_unique<CustomMenuItem> (swap.get(), "Invert", inverted ? 1 : 0),
                            nullptr, "Invert");
    }

    return menu;
}

void ZS_Slider::myMenuCallback (int result, ZS_Slider* slider)
{
    // A dismissed menu returns 0, so it ends here along with a deleted slider.
    if (result < 1 || slider == nullptr || slider->param == nullptr)
        return;

    auto* p = slider->param;

    if (result == clearShortcutsItem)
    {
        p->clearMap();
    }
    else if (result == addTriggerItem)
    {
        p->mapNextMidi();
    }
    else if (result == midiMonitorItem)
    {
        // The cast gives null when the link owner is absent or is not an audio processor.
        ParameterEditor::openFor (*slider, p, dynamic_cast<juce::AudioProcessor*> (slider->linkOwner));
    }
    else if (result >= linkItemBase && result < Q_Functions::pitchItemBase)
    {
        if (slider->linkOwner == nullptr)
            return;

        // The prefix test is case-sensitive: "Mod 1" gives false, "mod 1" gives true.
        const bool takeName = ! p->getName (100).startsWith ("Mod");
        p->linkToParam (slider->linkOwner->getMidiParam (result - linkItemBase), takeName);
        slider->refreshUI();
    }
    else if (result >= Q_Functions::beatItemBase && result < Q_Functions::keyItemBase)
    {
        // The offset is cast straight to the enum, so the menu's item order has to follow the
        // enumerator values.
        if (p->param != nullptr)
            p->param->setBeatQuant ((BeatQuantizations::Beat) (result - Q_Functions::beatItemBase));

        slider->refreshUI();
    }
    else if (result >= Q_Functions::pitchItemBase && result < Q_Functions::beatItemBase)
    {
        if (p->param != nullptr)
            p->param->setPitchQuant ((MusicalScales::Scale) (result - Q_Functions::pitchItemBase));

        slider->refreshUI();
    }
    else if (result >= Q_Functions::keyItemBase && result < mappingItemBase)
    {
        p->setQKey (result - Q_Functions::keyItemBase);
    }
    else if (result == invertItem)
    {
        slider->toggleInverted();
    }
}
