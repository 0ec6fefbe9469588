/*
 * Hosts the search panel and passes its focused result on to the details box. Nothing announces a
 * new focus here: a timer compares the table's focusedItem with preset and acts only on a
 * difference. Layout keeps the details box and the load button hidden, so the search panel fills
 * the area.
 */
#include "PresetBrowserLayout.h"

#include "core/InternalPlugin.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : plugin (p), searchPanel (p)
{
    loadButton.setButtonText ("Load");
    loadButton.addListener (this);
    loadButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loadButton.setEnabled (false);
    addChildComponent (loadButton);

    addAndMakeVisible (searchPanel);
    addAndMakeVisible (details);
    setVisible (true);

    centreWithSize (450, 700);
    startTimer (100);
    setAlwaysOnTop (true);
    toFront (false);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    stopTimer();
    loadButton.removeListener (this);
}

PresetBrowserLayout* PresetBrowserLayout::open (InternalPlugin* p)
{
    if (p == nullptr)
        return nullptr;

    auto* browser = new PresetBrowserLayout (p);
    // No pointer is kept here, and the returned one does not own the browser.
    new Screen (new SettingsWindow (getWindowTitle (p->getName()), browser, p));
    return browser;
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (baseColourId));
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (false);
}

void PresetBrowserLayout::resized()
{
    searchPanel.setBounds (4, 30, getWidth() - 8, getHeight() - 34);
    details.setVisible (false);
    loadButton.setBounds (details.getX() + 4, getHeight() - 30, details.getWidth() - 8, 26);
    loadButton.toFront (false);
    loadButton.setVisible (false);
}

void PresetBrowserLayout::timerCallback()
{
    auto focusedTree = searchPanel.table.focusedItem;
    // A focused node with children stands for its first child; a node without children is the item
    // itself.
    const auto item = focusedTree.getNumChildren() > 0 ? focusedTree.getChild (0) : focusedTree;

    // ValueTree equality means the same underlying node, not equal contents, so an edited property
    // does not count as a new item.
    if (item == preset)
        return;

    preset = item;
    details.setItem (preset);
    loadButton.setEnabled (true);
}
