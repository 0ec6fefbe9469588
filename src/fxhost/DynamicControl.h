#pragma once

#include "EffectsReferencer.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>

class EffectsHost;

//==============================================================================
/**
    The panel base of a chain's controls (the deck's control chooser, the effect rows): a
    rounded, colour-shifting panel with a title, a resize corner, an optional corner button and
    a view of one effects chain. A press anywhere on it lets the chain's host take the focus.

    The delete keys ask the control to go: it tells its owner through onRemoveRequest (after
    the key has been handled), and the owner removes and deletes it. Without an owner that
    listens nothing is deleted. Message thread only (the constructors take the message-manager
    lock, so they may be called from another thread).
*/
class DynamicControl : public ColorShiftingComponent,
                       public juce::ChangeBroadcaster,
                       public juce::TooltipClient,
                       public juce::KeyListener
{
public:
    /** The row form: an unattached view; 200..500 x 100..300; 400 x 100. */
    explicit DynamicControl (juce::String name);

    /** The host form: a view attached to host with ten "FXmeta" parameters; 200..600 x
        120..400; 400 x 100. */
    DynamicControl (EffectsHost* host, juce::String name);

    ~DynamicControl() override;

    juce::String getTooltip() override;
    virtual EffectsHost* getEffectsHost();
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    virtual void loadSettings (juce::ValueTree) {}
    virtual void saveSettings (juce::ValueTree) {}
    virtual void loadScene (juce::ValueTree) {}
    virtual void saveScene (juce::ValueTree) {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override         { repaint(); }
    void focusLost (FocusChangeType) override           { repaint(); }
    void resized() override;

    /** Asks the owner to remove and delete this control, after the current event. */
    void requestRemoval();

    /** The owner's way of learning that the control wants to go. */
    std::function<void (DynamicControl&)> onRemoveRequest;

    /** True for backspace or delete with none of shift, control, option and command. */
    static bool isDeleteKey (const juce::KeyPress& key) noexcept;

    EffectsReferencer& getView() noexcept               { return *view; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    juce::ResizableCornerComponent& getResizeCorner() noexcept  { return resizeCorner; }

protected:
    /** Owned; placed at (2, 2, 16, 16). */
    std::unique_ptr<juce::Component> cornerComponent;

private:
    void setUp (int minW, int maxW, int minH, int maxH);

    EffectsReferencer::Ptr view;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizeCorner { this, &constrainer };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DynamicControl)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicControl)
};
