/*
 * Builds mouse events for handing straight to a component's handlers, bypassing the desktop's own
 * hit testing and button tracking.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gktest
{
    /** A mouse event on target at pos, pressed at downPos, as the desktop's main mouse source
        would deliver it. */
    inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> pos,
                                     juce::Point<float> downPos,
                                     juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                     int clicks = 1)
    {
        // One timestamp serves as event time and press time, so the event shows no hold duration.
        const auto now = juce::Time::getCurrentTime();
        // The last argument is the drag flag: pressed at (10, 10), an event at (30, 10) counts as
        // dragged, one at (10, 10) does not.
        return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, downPos, now, clicks,
                 pos != downPos };
    }

    inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> pos,
                                     juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        return mouseAt (target, pos, pos, mods);
    }
} // namespace gktest
