/*
 * Opens the shared list of known plug-ins in an always-on-top window built around the framework's
 * list component. Closing the window deletes it, so it must be created with new and its pointer
 * not used afterwards.
 */
#include "pluginListPanel.h"

#include "core/globals.h"
#include "ui/Style.h"

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    // The list component records here the plug-in being scanned, so one that brings the scan down
    // can be recognised later.
    const auto crashedPluginsFile = settingsDir().getChildFile ("RecentlyCrashedPluginsList");

    setContentOwned (new juce::PluginListComponent (sharedData->formatManager, sharedData->knownPlugins,
                                                    crashedPluginsFile, nullptr, true),
                     true);

    setVisible (true);
    setAlwaysOnTop (true);
    // Adds to the size the list component gave the window, so it must follow setContentOwned.
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    // Replaces the buttons passed to the base class: minimise goes, and close moves to the left.
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);

    const auto& style = juce::LookAndFeel::getDefaultLookAndFeel();
    setBackgroundColour (style.findColour (baseColourId));
    setColour (juce::DocumentWindow::textColourId, style.findColour (accentColourId));
}

PluginListWindow::~PluginListWindow()
{
    // the list component listens to the shared list: it must go while the handle still holds it
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    delete this;
}
