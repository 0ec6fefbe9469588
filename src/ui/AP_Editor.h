#pragma once

#include "core/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

//==============================================================================
/**
    The editor window every processor shares, built by InternalPlugin::createEditor around the
    processor's own panel (createNativeUI), which it owns.

    This is the window's frame: the panel fills it, and the window size is kept per plug-in in
    the user tree ("width" and "height" in the node named after the plug-in). The header bar,
    menus, meters and scaling come with the editor shell.

    Message thread only.
*/
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    /** Takes ownership of panel (null gives an empty panel). */
    AP_Editor (juce::Component* panel, juce::AudioPluginInstance* processor);

    /** Writes the window size into the plug-in's node of the user tree. */
    ~AP_Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The child of the user tree that keeps this plug-in's window size. */
    juce::ValueTree getPluginNode();

    std::unique_ptr<juce::Component> panel;
    juce::AudioPluginInstance* processor;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
