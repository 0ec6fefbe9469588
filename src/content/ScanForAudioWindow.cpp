/*
 * Wraps the scan panel in a small always-on-top window that sizes itself from the panel, adds 20
 * pixels each way and owns itself once opened.
 */
#include "ScanForAudioWindow.h"

#include "ScanForAudioUI.h"

#include "ui/Style.h"

ScanForAudioWindow::ScanForAudioWindow (LibraryManager& library)
    : juce::DocumentWindow ("Scan for Audio",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton)
{
    setContentOwned (new ScanForAudioUI (library), true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);

    setBackgroundColour (getLookAndFeel().findColour (baseColourId));
    setColour (juce::DocumentWindow::textColourId, getLookAndFeel().findColour (accentColourId));
}

ScanForAudioWindow::~ScanForAudioWindow() = default;

void ScanForAudioWindow::closeButtonPressed()
{
    // The window must therefore be created with new, and nothing may touch it after this call; the
    // owned panel goes with it.
    delete this;
}
