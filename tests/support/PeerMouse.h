#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gktest
{
    /** Delivers mouse input to a component on the desktop through its window's peer, the way the
        windowing system's events arrive: JUCE finds the component under the pointer, tracks the
        buttons and sends enter, down, drag and up itself. The component must be showing inside a
        window added to the desktop. Message thread. */
    class PeerMouse
    {
    public:
        explicit PeerMouse (juce::Component& windowToUse) : window (windowToUse) {}

        /** Moves the pointer to pos in target's coordinates, with the left button held or not. */
        void moveTo (juce::Component& target, juce::Point<float> pos, bool leftButtonDown = false)
        {
            auto* peer = window.getPeer();
            jassert (peer != nullptr);

            if (peer == nullptr)
                return;

            const auto mods = leftButtonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                             : juce::ModifierKeys();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    window.getLocalPoint (&target, pos), mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, ++time);
        }

        void press (juce::Component& target, juce::Point<float> pos)     { moveTo (target, pos); moveTo (target, pos, true); }
        void dragTo (juce::Component& target, juce::Point<float> pos)    { moveTo (target, pos, true); }
        void release (juce::Component& target, juce::Point<float> pos)   { moveTo (target, pos, false); }

        /** A press and release at the centre of target. */
        void click (juce::Component& target)
        {
            const auto centre = target.getLocalBounds().getCentre().toFloat();
            press (target, centre);
            release (target, centre);
        }

    private:
        juce::Component& window;
        juce::int64 time = juce::Time::currentTimeMillis();
    };
} // namespace gktest
