#pragma once

#include "LoginLayout.h"

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class UserProfileLayout;

//==============================================================================
/**
    The account panel, always 640 x 422: while nobody is logged in, the login and sign-up form;
    otherwise a vertical tab strip ("NEWS", "MY ACCOUNT", "LATEST PRESETS") and a scrolling
    view of the chosen section. The sections exist for the panel's whole life; a login, a
    sign-up or a log-out switches the layout at once.

    The panel is deleted by the window it is shown in, once. It never waits for a request: its
    sections' requests run beside the interface.

    Message thread only.
*/
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    /** The vertical tab strip; its index always names one of the three sections. */
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        /** The section a press at y selects in a strip of that height: 0..2. Pure. */
        static int indexForPress (float y, int height) noexcept;

        int selectedIndex = 0;
    };

    explicit AccountUI (InternalPlugin* plugin);
    ~AccountUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::Component* getSection (int index) const noexcept     { return sections[index]; }
    UserProfileLayout* getProfileSection() const noexcept;

    juce::OwnedArray<juce::Component> sections;
    juce::Viewport view;
    SectionSelector tabs;
    LoginLayout loginForm;

    static constexpr int panelWidth = 640, panelHeight = 422;

private:
    juce::SharedResourcePointer<MySharedData> shared;
    InternalPlugin* plugin = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
