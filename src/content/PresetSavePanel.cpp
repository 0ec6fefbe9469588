/*
 * Fills a form from a processor's preset record and, on save, writes the fields back and has the
 * processor store the preset. Saving runs in a fixed order: check the name, fill the record, hand
 * it over, write the file, upload if asked, then add the file and rebuild the list. A check or a
 * write that fails leaves the form open and skips what follows. The controls sit in fixed rows,
 * and the painted labels take their places from them.
 */
#include "PresetSavePanel.h"

#include "core/InternalPlugin.h"
#include "core/SafeFileWriter.h"
#include "ui/DisplayWindow.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

namespace
{
    constexpr int panelWidth = 300;
    constexpr int panelHeight = 420;

    /** A name that can stand as a file name once its illegal characters are gone. */
    bool isUsableName (const juce::String& legal)
    {
        // A single or double dot has no illegal character, yet it stands for the folder itself or
        // its parent.
        return legal.isNotEmpty() && legal != "." && legal != "..";
    }
} // namespace

//==============================================================================
PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : processor (p),
      record (p->getPresetMetaData())
{
    // Asked in the background: the form never waits for the network.
    if (! record.hasProperty ("userId"))
        processor->refreshPresetMeta (false);

    auto name = record.getProperty ("preset_name").toString();

    // An empty "preset_name" falls back too, not just an absent one. The last resort, the text
    // "name", is the one save refuses, so an unnamed preset must be given a title.
    if (name.isEmpty())
        name = record.getProperty ("name", "name").toString();

    nameEditor.setText (name, false);

    // The packs, then "User" last.
    const auto packs = processor->getPresetPacks();

    // Ids are list positions plus 1, as a combo box id must not be 0; skipped entries leave gaps.
    // The id of "User" lies above them all: for Bass, User, Keys the ids are 1 and 3, and "User"
    // gets 2 + 1 + 3 = 6.
    for (int i = 0; i < packs.size(); ++i)
        if (packs[i].isNotEmpty() && packs[i] != "User")
            packSelector.addItem (packs[i], i + 1);

    packSelector.addItem ("User", packSelector.getNumItems() + 1 + packs.size());

    if (sharedData->isUserAdmin())
    {
        packSelector.setEditableText (true);
        const auto wanted = record.getProperty ("pack", "User").toString();

        for (int i = packSelector.getNumItems(); --i >= 0;)
            if (packSelector.getItemText (i) == wanted)
            {
                packSelector.setSelectedItemIndex (i, juce::sendNotificationAsync);
                break;
            }
    }
    else
    {
        packSelector.setEditableText (false);
        packSelector.setEnabled (false);
        packSelector.setSelectedItemIndex (packSelector.getNumItems() - 1, juce::sendNotificationAsync);
    }

    tagsEditor.setText (record.getProperty ("tags", "tags").toString(), false);
    commentsEditor.setMultiLine (true, true);
    commentsEditor.setText (record.getProperty ("comments", "comments").toString(), false);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.addListener (this);
    nameEditor.addListener (this);
    shareSwitch.setToggleState (false, juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &nameEditor, &packSelector, &tagsEditor, &commentsEditor,
                                                             &saveButton, &shareSwitch, &userCard })
        addAndMakeVisible (c);

    userCard.setUser (sharedData->userTree);

    setSize (panelWidth, panelHeight);
    setRepaintsOnMouseActivity (true);
    toFront (false);
}

PresetSavePanel::~PresetSavePanel()
{
    saveButton.removeListener (this);
    nameEditor.removeListener (this);
}

void PresetSavePanel::show (InternalPlugin* p)
{
    // The overlay owns the window, the window the panel: each is deleted once, by its owner.
    new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (p), p));
}

//==============================================================================
void PresetSavePanel::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
        save();
}

void PresetSavePanel::save()
{
    if (nameEditor.getText() == "name")
    {
        displayMessageWindow ("You must name the preset");
        return;
    }

    // Nothing has been written yet, so the form just stays open and the button can be pressed
    // again.
    if (processor->isLoading() || processor->isSaving())
        return;

    // The name the file gets: one that is too long for the file system is cut to fit it.
    const auto name = SafeFileWriter::legalFileName (nameEditor.getText().trim(), ".fx").dropLastCharacters (3);

    if (! isUsableName (name))
    {
        displayMessageWindow ("The preset needs a name made of letters or digits");
        return;
    }

    // Both keys get the same text, because the constructor reads "preset_name" first and "name"
    // only as a fallback.
    record.setProperty ("name", name, nullptr);
    record.setProperty ("preset_name", name, nullptr);
    record.setProperty ("tags", tagsEditor.getText(), nullptr);
    record.setProperty ("group", juce::String(), nullptr);
    record.setProperty ("comments", commentsEditor.getText(), nullptr);
    record.setProperty ("pack", packSelector.getText(), nullptr);
    record.setProperty ("product_name", processor->getName(), nullptr);
    record.setProperty ("product_version", "8.30", nullptr);

    // saveCurrentPreset takes no arguments, so the processor must have the new record before it is
    // called.
    processor->updateMetadata (record);

    const auto file = processor->saveCurrentPreset();

    if (! file.existsAsFile())
    {
        displayMessageWindow ("The preset could not be saved");
        return;
    }

    // Shared only when the user asks for it, and only while logged in.
    if (shareSwitch.getToggleState() && sharedData->getUserId() != -1)
    {
        // The login is tested again at this point, because the switch is enabled or disabled only
        // in resized and the user may have logged out since.
        processor->uploadAssets (sharedData->isUserAdmin());
        processor->apiAdaptor.uploadPreset (record, file);
    }

    // The file is added before the list is rebuilt, so that the rebuild can take it in.
    processor->addPreset (file);
    processor->refreshPresetsTree (false);
    setVisible (false);
}

void PresetSavePanel::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Return does not save; that is left to the button.
    repaint();
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
}

//==============================================================================
void PresetSavePanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // The first four rows start 45 pixels apart, which leaves 25 between them for the labels. At
    // 300 x 420 the comments end at 225, the button spans 229 to 259, the switch 263 to 285 and
    // the card 316 to 416.
    nameEditor.setBounds (0, 30, w, 20);
    packSelector.setBounds (0, 75, w, 20);
    tagsEditor.setBounds (0, 120, w, 20);
    commentsEditor.setBounds (0, 165, w, 60);
    saveButton.setBounds (0, commentsEditor.getBottom() + 4, w, 30);
    shareSwitch.setBounds (0, saveButton.getBottom() + 4, w, 22);
    userCard.setBounds (4, h - 104, juce::jmax (0, w - 8), 100);

    // Sharing needs a store account; saving does not.
    shareSwitch.setEnabled (sharedData->getUserId() != -1);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    refreshColors();
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.setColour (findColour (textColourId));

    const auto label = [&g] (const juce::String& text, juce::Rectangle<int> box)
    {
        g.drawText (text, box, juce::Justification::centredLeft, true);
    };

    // Placed from the controls' own bounds, so a row moved in resized takes its label along.
    label ("Title ", { 0, nameEditor.getY() - 17, nameEditor.getWidth(), 15 });
    label ("Pack", { 0, packSelector.getY() - 15, nameEditor.getWidth(), 15 });
    label ("Tags", { 0, tagsEditor.getY() - 15, nameEditor.getWidth(), 15 });
    label ("Comments ", { 0, commentsEditor.getY() - 15, nameEditor.getWidth(), 15 });
    label ("Preset by ", { 4, userCard.getY() - 16, getWidth() - 8, 15 });

    g.setColour (findColour (raisedColourId));
    g.fillRect (0, userCard.getY() - 1, getWidth(), 1);
}
