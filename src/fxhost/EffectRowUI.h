#pragma once

#include "PluginRow.h"
#include "params/AutomationControl.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/PresetsComboBox.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

//==============================================================================
/**
    The full row of one effect slot. Empty, it offers one load button (the effects menu). With
    a built-in effect loaded it embeds the effect's own editor and surrounds it with the slot's
    on/off button, mix slider, presets box, view and unload buttons, an output meter and an
    automation panel that slides open beside the editor (+250 wide).

    Rows that embed an editor are listed in activeEffectRows; before a slot's strip lets an
    effect go it resets every row showing it (resetRowsShowing), so no editor outlives its
    effect. Message thread only.
*/
class EffectRowUI : public PluginRow,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener
{
public:
    explicit EffectRowUI (PluginReferencer* slot);
    ~EffectRowUI() override;

    juce::String getTooltip() override;
    using PluginRow::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setEffectsHost (EffectsHost*) override {}
    void refreshUI() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    /** Resets every open row that shows instance (its editor is deleted, its load button
        unticked), last first, asking the slot for nothing. The strip calls it before the
        instance goes. Message thread. */
    static void resetRowsShowing (const juce::AudioProcessor* instance);

    /** The rows that embed an editor now, in the order of embedding. Message thread. */
    static juce::Array<EffectRowUI*>& activeEffectRows();

    static constexpr int automationWidth = 250;

    juce::Component* getEmbeddedEditor() const noexcept { return editor.get(); }
    AutomationControl& getAutomation() noexcept         { return automation; }
    AudioLevelIndicator& getMeter() noexcept            { return meter; }
    ZS_Slider& getMixSlider() noexcept                  { return mixSlider; }
    juce::DrawableButton& getLoadButton() noexcept      { return loadButton; }
    juce::DrawableButton& getViewButton() noexcept      { return viewButton; }
    juce::DrawableButton& getAutomationButton() noexcept { return automationButton; }
    juce::DrawableButton& getSaveButton() noexcept      { return saveButton; }
    juce::DrawableButton& getBrowseButton() noexcept    { return browseButton; }
    PresetsComboBox* getPresetsBox() const noexcept     { return presetsBox.get(); }

private:
    /** The instance the row shows: the strip's, unless the slot is being emptied or that
        instance is on its way out. */
    juce::AudioPluginInstance* shownInstance() const;
    InternalPlugin* shownNative() const;
    int slotIndex() const;
    void embedEditor (InternalPlugin& native);
    void removeEditor();
    void layOutExternal (juce::AudioPluginInstance& instance);
    void followPresets (InternalPlugin* native);

    std::unique_ptr<juce::Component> editor;
    AutomationControl automation;
    AudioLevelIndicator meter;
    std::unique_ptr<PresetsComboBox> presetsBox;
    ZS_Slider mixSlider;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton viewButton { "viewUI", juce::DrawableButton::ImageFitted };
    juce::DrawableButton automationButton { "automation", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<ZS_Slider> paramSliders;
    juce::SharedResourcePointer<MySharedData> shared;

    const juce::AudioProcessor* departing = nullptr;   // the instance a strip is letting go
    const InternalPlugin* presetsOf = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRowUI)
};
