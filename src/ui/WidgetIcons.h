#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Simple pictures the widget kit draws until the style sheet's icon set offers them: the
    settings, keyboard, grid and swap pictures of the slider menu and the window picture of the
    tear-off button. Each is a fresh DrawablePath stroked in colour.
*/
namespace WidgetIcons
{
    enum class Kind
    {
        settings,   ///< a cog-like wheel
        keyboard,   ///< piano keys
        grid,       ///< a 3 x 3 grid
        swap,       ///< two opposed arrows
        window      ///< a 20 x 20 square around a centred 10 x 10 square
    };

    std::unique_ptr<juce::DrawablePath> create (Kind kind, juce::Colour colour);
} // namespace WidgetIcons
