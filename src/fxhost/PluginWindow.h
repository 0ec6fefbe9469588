#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PluginWindow;

//==============================================================================
/** The open plug-in windows, in opening order. Message thread only. The top-level processor's
    destructor deletes every one still open, last first. */
extern juce::Array<PluginWindow*> activePluginWindows;

//==============================================================================
/**
    The always-on-top window that shows one hosted effect's editor: its own, or the framework's
    generic parameter editor where it has none. One window per instance: asking again brings the
    open one to the front. Every path that deletes an instance first closes its windows
    (closeWindowsOf), so an instance always outlives them.

    Message thread only.
*/
class PluginWindow : public juce::DocumentWindow
{
public:
    /** Brings the instance's open window to the front, or opens one. The flag is not used: an
        effect's own editor is always preferred. */
    static void getWindowFor (juce::AudioPluginInstance* instance, bool useGenericEditor = false);

    /** Deletes every open window that shows instance, last first. */
    static void closeWindowsOf (const juce::AudioProcessor* instance);

    /** The instance whose editor the window shows (not owned). */
    juce::AudioPluginInstance* getOwner() const noexcept       { return owner; }

    ~PluginWindow() override;

    /** Deletes the window. */
    void closeButtonPressed() override;

private:
    PluginWindow (juce::AudioPluginInstance& instance, juce::AudioProcessorEditor* editor);

    juce::AudioPluginInstance* const owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
