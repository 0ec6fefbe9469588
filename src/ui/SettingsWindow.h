#pragma once

#include "ColorShiftingComponent.h"
#include "core/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

//==============================================================================
/**
    The frame of every secondary panel: a rounded panel with a title strip, an "X" close button
    and a tear-off button around one owned content component. Normally shown inside a Screen
    overlay; a click in the title strip (or the tear-off button) moves it onto the desktop as a
    free, draggable window listed in activeSettingsWindows. "X", or the content hiding itself,
    deletes the window and the content.

    A window opened for a processor belongs to it: deleteWindowsOf (processor), which the
    processor's destructor calls, deletes that processor's windows (and with them their
    controls, so no control outlives the parameters it shows) and leaves other instances' alone.

    Message thread only.
*/
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener
{
public:
    /** Takes ownership of content; owner (may be null) is the processor whose panel this is. */
    SettingsWindow (juce::String title, juce::Component* content, juce::AudioProcessor* owner = nullptr);
    ~SettingsWindow() override;

    /** Moves the window from its parent onto the desktop; nothing when it is there already or
        has no parent. */
    void placeOnDesktop();

    /** Deletes every settings window opened for owner, on the desktop or embedded. */
    static void deleteWindowsOf (const juce::AudioProcessor* owner);

    /** The number of settings windows that exist (for owner, or all with null). */
    static int countWindows (const juce::AudioProcessor* owner = nullptr);

    juce::AudioProcessor* getOwner() const noexcept { return owner; }
    juce::Component* getContent() const noexcept    { return content.get(); }
    juce::Button& getCloseButton() noexcept         { return closeButton; }
    juce::Button& getTearOffButton() noexcept       { return tearOffButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void componentVisibilityChanged (juce::Component&) override;

    juce::String title;

private:
    void fitToContent();

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton tearOffButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    juce::AudioProcessor* owner = nullptr;
    bool deleting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};

/** The settings windows on the desktop, in the order they were torn off. Message thread only. */
extern juce::Array<SettingsWindow*> activeSettingsWindows;
