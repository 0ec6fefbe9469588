/*
 * Runs the base class's colour handling first, then copies the box's explicit colours onto each
 * child.
 */
#include "ZS_ComboBox.h"

ZS_ComboBox::ZS_ComboBox (juce::String)
    : juce::ComboBox ("ZS_ComboBox")
{
}

ZS_ComboBox::~ZS_ComboBox() = default;

void ZS_ComboBox::colourChanged()
{
    juce::ComboBox::colourChanged();

    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}
