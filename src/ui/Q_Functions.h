#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The quantisation lists of the parameter menus. */
namespace Q_Functions
{
    /** Menu ids: 40000 + scale mask (pitch), 50000 + beat kind, 60000 + root key. */
    constexpr int pitchItemBase = 40000;
    constexpr int beatItemBase = 50000;
    constexpr int keyItemBase = 60000;

    /** The beat kinds (pitch false) or the scales (pitch true), the item of current ticked. */
    juce::PopupMenu getMenu (int current, bool pitch);

    /** The twelve root keys' names, C to B, naturals with a trailing space. */
    extern const char* const keyNames[12];
} // namespace Q_Functions
