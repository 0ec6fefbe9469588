#pragma once

#include "ZS_ComboBox.h"
#include "core/MessageThreadNotifier.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

//==============================================================================
/**
    The preset selector of the editor header: lists the processor's presets (its sorted preset
    names), shows the current one, and loads the one the user picks.

    It follows the processor's change messages and its processor notices (which may come from any
    thread; they only ask for a refresh on the message thread). Searching, packs and the store's
    presets come with the preset library.

    Message thread only.
*/
class PresetsComboBox : public ZS_ComboBox,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    /** Scans the processor's preset folder when its list is still empty, then fills itself. */
    explicit PresetsComboBox (InternalPlugin* processor);
    ~PresetsComboBox() override;

    /** Lists the processor's preset names and shows the current preset's name. */
    void refreshUI();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

private:
    InternalPlugin* processor;
    MessageThreadNotifier refresher { [this] { refreshUI(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
