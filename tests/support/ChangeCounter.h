#pragma once

#include <juce_events/juce_events.h>

namespace gktest
{
    /** Counts the change messages of the broadcaster it listens to while it exists. */
    class ChangeCounter : private juce::ChangeListener
    {
    public:
        explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b)   { broadcaster.addChangeListener (this); }
        ~ChangeCounter() override                                               { broadcaster.removeChangeListener (this); }

        int get() const noexcept                                                { return count; }

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override         { ++count; }

        juce::ChangeBroadcaster& broadcaster;
        int count = 0;

        JUCE_DECLARE_NON_COPYABLE (ChangeCounter)
    };
} // namespace gktest
