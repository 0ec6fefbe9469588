#include "PresetsComboBox.h"

#include "core/InternalPlugin.h"

//==============================================================================
PresetsComboBox::PresetsComboBox (InternalPlugin* p)
    : processor (p)
{
    setTextWhenNothingSelected ("Presets");
    setTooltip ("Presets");

    processor->addListener (this);
    processor->addChangeListener (this);

    if (processor->presetNames.isEmpty())
        processor->refreshPresetsTree (true);

    onChange = [this]
    {
        const auto chosen = getText();

        if (chosen.isNotEmpty())
            processor->loadPreset (chosen);
    };

    refreshUI();
}

PresetsComboBox::~PresetsComboBox()
{
    processor->removeChangeListener (this);
    processor->removeListener (this);
}

void PresetsComboBox::refreshUI()
{
    const auto& names = processor->presetNames;
    bool same = getNumItems() == names.size();

    for (int i = 0; same && i < names.size(); ++i)
        same = getItemText (i) == names[i];

    if (! same)
    {
        clear (juce::dontSendNotification);

        for (int i = 0; i < names.size(); ++i)
            addItem (names[i], i + 1);
    }

    const auto current = processor->getCurrentPresetName();
    const int index = names.indexOf (current);

    if (index >= 0)
        setSelectedId (index + 1, juce::dontSendNotification);
    else
        setText (current, juce::dontSendNotification);
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    refresher.triggerAsyncUpdate();
}
