#pragma once

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_ComboBox.h"
#include "web/UserInfoBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

//==============================================================================
/**
    The form in which the user names and saves the current preset of a processor: name, pack
    (an administrator may type a new one; everyone else saves into "User"), tags, comments,
    the save button, a share switch and the card of the logged-in user. 300 x 420 pixels.

    Saving writes the ".fx" file, imports it and rebuilds the processor's preset list; only with
    the share switch on (off by default, offered while someone is logged in) does it upload the
    preset and the processor's own audio to the store. Saving works logged out.

    It is shown in a "Save Preset" SettingsWindow over a Screen (see show), which owns and
    deletes it; after a save it hides itself, which closes them. Construction never waits on the
    network: a missing store record is asked for in the background.

    Message thread only.
*/
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    /** Opens a new panel for the processor in a "Save Preset" window over a dimmed overlay. */
    static void show (InternalPlugin* processor);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    /** The controls, for the editor's tests and its owner. */
    juce::TextEditor& getNameEditor() noexcept          { return nameEditor; }
    juce::TextEditor& getTagsEditor() noexcept          { return tagsEditor; }
    juce::TextEditor& getCommentsEditor() noexcept      { return commentsEditor; }
    ZS_ComboBox& getPackSelector() noexcept             { return packSelector; }
    juce::TextButton& getSaveButton() noexcept          { return saveButton; }
    juce::ToggleButton& getShareSwitch() noexcept       { return shareSwitch; }
    UserInfoBox& getUserCard() noexcept                 { return userCard; }

private:
    void save();

    InternalPlugin* processor;                          // not owned
    juce::ValueTree record;                             // the processor's own "meta"
    ZS_ComboBox packSelector { "pack" };
    juce::TextEditor nameEditor { "name" };
    juce::TextEditor tagsEditor { "tags" };
    juce::TextEditor commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };
    juce::ToggleButton shareSwitch { "Share with the store" };
    UserInfoBox userCard;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
