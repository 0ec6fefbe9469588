#pragma once

#include "effects/filters/DynFilterDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class DynFilterProcessor;
class ZS_Slider;

//==============================================================================
/**
    The dynamic filter's panel (400 x 200): the design family and type menus of the filter
    catalogue, a slider per parameter and the response display.

    The menus show the processor's current design when the panel opens and install a design only
    when the user chooses one (the values the designs share carry across); opening the editor
    changes nothing. Message thread only.
*/
class DynAutoFilterUI : public juce::Component,
                        private juce::ComboBox::Listener,
                        private juce::ChangeListener
{
public:
    explicit DynAutoFilterUI (DynFilterProcessor* processor);
    ~DynAutoFilterUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void focusGained (FocusChangeType) override     { repaint(); }
    void focusLost (FocusChangeType) override       { repaint(); }

    /** Fills the type box with the type menu of the family selected in the family box (empty
        when none is), without announcing a change. */
    void buildTypeMenu (juce::ComboBox* box);

    /** Installs the design of the two boxes' selection (nothing for a pair without one), then
        refreshUI. */
    void createFilter();

    /** Names the sliders after their knobs' labels, picks the display's two knobs, lays out. */
    void refreshUI();

    juce::ComboBox& getFamilyBox() noexcept         { return familyBox; }
    juce::ComboBox& getTypeBox() noexcept           { return typeBox; }
    DynFilterDisplay& getDisplay() noexcept         { return *display; }
    ZS_Slider* getSlider (int index) const noexcept;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showDesignOfProcessor();

    DynFilterProcessor* processor;
    std::unique_ptr<DynFilterDisplay> display;
    juce::ComboBox familyBox, typeBox;
    std::vector<std::unique_ptr<ZS_Slider>> sliders;
    int lastTypeId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynAutoFilterUI)
};
