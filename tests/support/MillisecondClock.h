#pragma once

#include <juce_core/juce_core.h>

#include <thread>

namespace gktest
{
    /** Returns once juce::Time::getMillisecondCounter() (the clock change stamps read) has moved
        on from its value at the call: a stamp taken after it differs from one taken before,
        however loaded the machine. */
    inline void waitForTheMillisecondClockToMove()
    {
        const auto start = juce::Time::getMillisecondCounter();

        while (juce::Time::getMillisecondCounter() == start)
            std::this_thread::yield();
    }
} // namespace gktest
