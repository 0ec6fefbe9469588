/*
 * Shows the processor's filter design as two menus, a row of sliders and a display, and installs
 * another design when the user picks one. A pick goes through comboBoxChanged and createFilter to
 * the processor. In the other direction, a change message sets the menus without notification, so
 * that following the processor doesn't install a design in return. Both paths end in refreshUI,
 * which matches the sliders to the current parameters and lays the panel out again.
 */
#include "effects/filters/DynAutoFilterUI.h"

#include "effects/filters/DynFilter.h"
#include "dsp/filters/Catalogue.h"
#include "ui/Style.h"
#include "ui/ZS_Slider.h"

DynAutoFilterUI::DynAutoFilterUI (DynFilterProcessor* p)
    : processor (p)
{
    setName ("Dynamic Filter");
    processor->addChangeListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    for (const auto& item : Dsp::Catalogue::getFamilyMenu())
        familyBox.addItem (item.text, item.id);

    familyBox.addListener (this);
    typeBox.addListener (this);
    addAndMakeVisible (familyBox);
    addAndMakeVisible (typeBox);
    showDesignOfProcessor();

    display = std::make_unique<DynFilterDisplay> (processor);
    addAndMakeVisible (*display);

    // Runs resized, which uses the display without a null check, so the display has to be made
    // first.
    setSize (400, 200);
    refreshUI();
}

DynAutoFilterUI::~DynAutoFilterUI()
{
    processor->removeChangeListener (this);

    while (! sliders.empty())
        sliders.pop_back();
}

ZS_Slider* DynAutoFilterUI::getSlider (int index) const noexcept
{
    return index >= 0 && index < (int) sliders.size() ? sliders[(size_t) index].get() : nullptr;
}

void DynAutoFilterUI::showDesignOfProcessor()
{
    // What runs now; the boxes change nothing until the user picks from them.
    familyBox.setSelectedId (processor->getDesignFamily(), juce::dontSendNotification);
    // The type menu is built from the family box's selection, so the family must be set before
    // this and the type after it.
    buildTypeMenu (&typeBox);
    typeBox.setSelectedId (processor->getDesignType(), juce::dontSendNotification);
    lastTypeId = typeBox.getSelectedId();
}

void DynAutoFilterUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (baseColourId));
}

void DynAutoFilterUI::resized()
{
    familyBox.setBounds (5, 0, 100, 20);
    typeBox.setBounds (5, 35, 100, 20);

    for (size_t i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (5 + 25 * (int) i, 60, 25, getHeight() - 60);

    display->setBounds (105, 0, getWidth() - 110, getHeight());
}

void DynAutoFilterUI::buildTypeMenu (juce::ComboBox* box)
{
    box->clear (juce::dontSendNotification);

    for (const auto& item : Dsp::Catalogue::getTypeMenu (familyBox.getSelectedId()))
        box->addItem (item.text, item.id);
}

void DynAutoFilterUI::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &familyBox)
    {
        buildTypeMenu (&typeBox);
        // The last type id is kept when the new family's menu has it, otherwise id 1 is chosen; 0
        // stands for no selection. With last type 5 and a menu of ids 1 to 3, the result is 1.
        const bool keeps = lastTypeId != 0 && typeBox.indexOfItemId (lastTypeId) >= 0;
        typeBox.setSelectedId (keeps ? lastTypeId : 1, juce::dontSendNotification);
    }

    lastTypeId = typeBox.getSelectedId();
    createFilter();
}

void DynAutoFilterUI::createFilter()
{
    processor->installDesign (familyBox.getSelectedId(), typeBox.getSelectedId());
    refreshUI();
}

void DynAutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A design restored or installed elsewhere shows in the boxes.
    if (processor->getDesignFamily() != familyBox.getSelectedId() || processor->getDesignType() != typeBox.getSelectedId())
        showDesignOfProcessor();

    refreshUI();
}

void DynAutoFilterUI::refreshUI()
{
    const int n = processor->params.size();

    for (int i = 0; i < n; ++i)
    {
        auto* param = processor->params[i];

        // Sliders are added here but not removed: with 5 sliders and 3 parameters, the last two
        // are hidden by the loop below.
        if (i >= (int) sliders.size())
        {
            sliders.push_back (std::make_unique<ZS_Slider> (param));
            addAndMakeVisible (*sliders.back());
        }

        const auto label = param->getName (10);
        sliders[(size_t) i]->setName (label.isEmpty() ? "none" : label);
        sliders[(size_t) i]->showLabels();
    }

    for (size_t i = (size_t) n; i < sliders.size(); ++i)
        sliders[i]->setVisible (false);

    // x: the last knob labelled "Fc"; y: the last labelled "BW", "Gain" or "Q".
    MidiParam* x = nullptr;
    MidiParam* y = nullptr;

    for (int i = 0; i < n; ++i)
    {
        const auto label = processor->params[i]->getName (10);

        if (label == "Fc")
            x = processor->params[i];
        else if (label == "BW" || label == "Gain" || label == "Q")
            y = processor->params[i];
    }

    // Unless both knobs were found, the display isn't given a new pair.
    if (x != nullptr && y != nullptr)
        display->setParams (x, y);

    lastTypeId = typeBox.getSelectedId();
    // Sliders added above have no bounds yet, and the panel's own size hasn't changed, so the
    // layout has to be run by hand.
    resized();
}
