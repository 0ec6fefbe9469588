#pragma once

#include "support/MessagePump.h"

#include <atomic>

namespace gktest
{
    /**
        A timer of the given interval that counts its ticks. Started after another timer of the
        same interval, two of its ticks mean that the other has ticked at least once meanwhile:
        the positive marker for a check that a timer's tick does NOT do something.
    */
    class TimerTurns : private juce::Timer
    {
    public:
        explicit TimerTurns (int intervalMs)        { startTimer (intervalMs); }
        ~TimerTurns() override                      { stopTimer(); }

        /** Pumps the message loop until this timer has ticked twice (a generous deadline). */
        bool waitForATurnOfTheOthers()              { return pumpUntil ([this] { return ticks.load() >= 2; }); }

    private:
        void timerCallback() override               { ++ticks; }

        std::atomic<int> ticks { 0 };
    };
} // namespace gktest
