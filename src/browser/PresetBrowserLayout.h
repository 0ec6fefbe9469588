#pragma once

#include "PropertiesBox.h"
#include "SearchLayout.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

//==============================================================================
/**
    The preset browser of one plug-in: the search panel built for it on the base colour, opened
    as a new panel each time in a "<name> Presets" floating panel over the dimmed overlay. Every
    100 ms it hands a newly focused result to its (hidden) details box.

    Owned by its floating panel (which the overlay, or the desktop once torn off, owns): it is not
    also deleted at shutdown on its own, which would delete it a second time through its owner.

    Message thread only.
*/
class PresetBrowserLayout : public ColorShiftingComponent,
                            public juce::Button::Listener,
                            public juce::Timer
{
public:
    explicit PresetBrowserLayout (InternalPlugin* plugin);
    ~PresetBrowserLayout() override;

    /** Opens a new browser for plugin in a floating panel over a Screen; returns the panel. */
    static PresetBrowserLayout* open (InternalPlugin* plugin);

    /** The floating panel's title for a plug-in name. */
    static juce::String getWindowTitle (const juce::String& pluginName)    { return pluginName + " Presets"; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override {}

    InternalPlugin* plugin = nullptr;
    juce::ValueTree preset { "preset" };
    juce::TextButton loadButton { "Load" };
    SearchLayout searchPanel;
    PropertiesBox details { preset };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
