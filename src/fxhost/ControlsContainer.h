#pragma once

#include "DynamicControl.h"

//==============================================================================
/**
    A chain's control chooser (the sampler deck's): one button per control page its host offers;
    a button shows the host's page inside the panel, the small "load" button or a delete key goes
    back to the list. The container owns the page it shows. Message thread only.
*/
class ControlsContainer : public DynamicControl,
                          public juce::Button::Listener,
                          public juce::ChangeListener
{
public:
    explicit ControlsContainer (EffectsHost* host);
    ~ControlsContainer() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;

    /** Shows control (owned from now on) in place of the page buttons; null does nothing. */
    void setControlToView (juce::Component* control);

    /** Deletes the viewed page and goes back to the page buttons. */
    void clearUI();

    /** Where page button i goes in a container of height h with n buttons: columns of rows
        (at least one row, so a low container divides by nothing). Pure. */
    static juce::Rectangle<int> pageButtonBounds (int i, int n, int h) noexcept;

    juce::String getTooltip() override;
    using DynamicControl::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void resized() override;

    juce::Component* getViewedControl() const noexcept  { return viewed.get(); }
    juce::OwnedArray<juce::TextButton>& getPageButtons() noexcept { return pageButtons; }
    juce::DrawableButton& getLoadButton() noexcept      { return loadButton; }

private:
    juce::OwnedArray<juce::TextButton> pageButtons;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::Component> viewed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
