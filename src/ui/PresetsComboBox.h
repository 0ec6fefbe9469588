#pragma once

#include "ColorShiftingComponent.h"
#include "core/MessageThreadNotifier.h"
#include "core/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginReferencer;

//==============================================================================
/**
    The preset selector of the editor header and of an effect slot's row: shows the current
    preset's name ("*Name*" while it has unsaved changes) and, when clicked, a menu of the
    processor's presets, one sub-menu per pack ("No Pack" for the loose presets, offered only
    when a pack exists), each row a PresetMenuItem. For a processor that is not a built-in one
    (an external plug-in in a slot) it lists the processor's programs.

    Menu ids: a preset's index in presetNames + 1, plus the pack's place in the menu times
    packStride, so that two packs' presets of one name (User/Kick, Drums/Kick) each load their
    own; the presets of the first pack have exactly their index + 1.

    In a slot row the processor is the one the slot holds, read under the slot effect's lock;
    a choice acts only while the slot still holds the processor the menu was built for.

    Processor notices may come from any thread (they only ask for a refresh on the message
    thread); everything else runs on the message thread.
*/
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    /** The editor header's form: serves one processor, listening to it. */
    explicit PresetsComboBox (juce::AudioProcessor* processor);

    /** A slot row's form: serves what the slot holds, listening to the slot. */
    explicit PresetsComboBox (PluginReferencer* slot);

    ~PresetsComboBox() override;

    /** Updates the text and rebuilds the menu. */
    void refreshUI();

    /** What a menu choice does: result 0 or less nothing; else loads the chosen preset (or
        program) of the processor the menu was built for. */
    static void myPopupCallback (int result, PresetsComboBox* selector);

    /** What the selector shows, and the menu it opens. */
    const juce::String& getText() const noexcept        { return text; }
    const juce::PopupMenu& getMenu() const noexcept     { return menu; }

    static constexpr int packStride = 1 << 16;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::AudioProcessor* findProcessor() const;
    void buildPresetMenu (class InternalPlugin& plugin);

    juce::PopupMenu menu;
    juce::AudioProcessor* processor = nullptr;          // the header's processor, not owned
    PluginReferencer* slot = nullptr;                   // the row's slot, not owned
    juce::AudioProcessor* menuProcessor = nullptr;      // what the menu was built for
    juce::StringArray menuPacks;                        // the menu's packs, in its order
    juce::String text;
    juce::SharedResourcePointer<MySharedData> sharedData;
    MessageThreadNotifier refresher { [this] { refreshUI(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetsComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
