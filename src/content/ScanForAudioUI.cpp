/*
 * Edits the library's scan folders and runs a rescan on request. A click copies the list into the
 * library, starts the scan and a 100 ms timer; each tick repaints, so the overlay follows
 * library.isBusy() until the timer finds the scan finished and stops itself.
 */
#include "ScanForAudioUI.h"

#include "libraryManager.h"

#include "ui/Style.h"

ScanForAudioUI::ScanForAudioUI (LibraryManager& owner) : library (owner)
{
    addAndMakeVisible (scanButton);
    scanButton.addListener (this);

    addAndMakeVisible (pathList);
    pathList.setPath (library.scanFolders);
    pathList.setColour (juce::TextEditor::highlightColourId, findColour (panelColourId));

    setSize (350, 420);
}

ScanForAudioUI::~ScanForAudioUI()
{
    scanButton.removeListener (this);
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0xB2));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Folders to Scan", juce::Rectangle<int> (10, 10, getWidth() - 20, 15), juce::Justification::centred, true);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (! library.isBusy())
        return;

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xA8));
    g.setColour (getLookAndFeel().findColour (juce::ListBox::textColourId)); // the list's light text: readable on the dark overlay
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, true);
}

void ScanForAudioUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 350 x 420 the list takes 330 x 350 from y = 30, and the button sits at (150, 390), 10
    // pixels below it.
    pathList.setBounds (10, 30, w - 20, h - 70);
    scanButton.setBounds (w / 2 - 25, h - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton)
        return;

    library.scanFolders = pathList.getPath();

    juce::StringArray folders;

    for (int i = 0; i < library.scanFolders.getNumPaths(); ++i)
        folders.addIfNotAlreadyThere (library.scanFolders[i].getFullPathName());

    library.rescan (folders);
    startTimer (100);
    repaint();
}

void ScanForAudioUI::timerCallback()
{
    // Repainting before the check gives the tick that finds the scan finished one last paint,
    // which removes the overlay.
    repaint();

    if (! library.isBusy())
        stopTimer();
}
