#pragma once

#include "core/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The "Available Plugins" window: JUCE's plug-in list component over the shared known-plug-ins
    list, opened by the "Manage Plugins" command.

    It shows itself on construction (always on top, centred) and deletes itself when its close
    button is pressed; while it is open it holds its own handle on the shared object, so the
    list it edits cannot go away under it. Message thread only.
*/
class PluginListWindow : public juce::DocumentWindow
{
public:
    /** Builds the window and its content (400 x 600) and shows it. */
    PluginListWindow();
    ~PluginListWindow() override;

    /** Deletes the window. */
    void closeButtonPressed() override;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
