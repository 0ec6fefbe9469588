#pragma once

#include "EffectSelector.h"
#include "XY_EffectPad.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

//==============================================================================
/**
    The quick control of one effect slot: its name field (the effects menu), an enable switch,
    buttons for the effect's window and preset browser, and either a column of sliders on the
    slot's parameters or an XY pad, by the panel's shape (compact under 100 high, a list when
    tall or wide, the pad when nearly square; exactly 0.5 or 1.5 keeps the layout it has). A
    known plug-in's identifier dropped on it loads into the slot.

    setSlot rebinds every control to another slot, so a panel re-pointed to another chain
    operates that chain. The product editor places stand-alone panels. Message thread only.
*/
class EffectPanel : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::DragAndDropTarget
{
public:
    explicit EffectPanel (PluginReferencer::Ptr slot);
    ~EffectPanel() override;

    /** Shows another slot: the selector, enable button, pad and sliders move to it. */
    void setSlot (PluginReferencer::Ptr newSlot);
    PluginReferencer* getSlot() const noexcept          { return slot.get(); }

    void refreshUI();

    /** The panel's shape for a size: compact, list, XY or kept (aspect exactly 0.5 or 1.5). */
    enum class Shape { compact, list, xy, kept };
    static Shape shapeFor (int w, int h) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override  { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    EffectSelector& getSelector() noexcept              { return selector; }
    ZS_Button& getEnableButton() noexcept               { return enableButton; }
    juce::DrawableButton& getViewButton() noexcept      { return viewButton; }
    juce::DrawableButton& getBrowseButton() noexcept    { return browseButton; }
    XY_EffectPad& getPad() noexcept                     { return pad; }
    juce::OwnedArray<ZS_Slider>& getSliders() noexcept  { return sliders; }

private:
    MidiParam* slotParam (int index) const;
    void layOutList();
    void layOutXY();

    PluginReferencer::Ptr slot;
    EffectSelector selector;
    juce::OwnedArray<ZS_Slider> sliders;
    ZS_Button enableButton;
    juce::DrawableButton viewButton { "viewPlugin", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::SharedResourcePointer<MySharedData> shared;
    XY_EffectPad pad;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
