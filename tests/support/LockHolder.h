#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <vector>

namespace gktest
{
    /** Holds some locks (anything with enter() and exit()) on a thread of its own until release()
        (or destruction), to show that code which must never wait carries on while they are busy.
        The constructor returns once every lock is held. Should the code under test wait after
        all, the holder gives up after giveUpMs, so the test ends and timedOut() reports the wait. */
    template <typename LockType>
    class LockHolder
    {
    public:
        explicit LockHolder (std::vector<LockType*> locksToHold, int giveUpMs = 20000)
            : locks (std::move (locksToHold))
        {
            holder = std::thread ([this, giveUpMs]
            {
                for (auto* l : locks)
                    l->enter();

                held.signal();
                waitedTooLong = ! releaseRequested.wait (giveUpMs);

                for (auto* l : locks)
                    l->exit();
            });

            held.wait();
        }

        ~LockHolder()
        {
            release();
        }

        /** Lets the locks go and waits for the holding thread to end. */
        void release()
        {
            releaseRequested.signal();

            if (holder.joinable())
                holder.join();
        }

        /** True when the holder had to give up: something waited for the locks. */
        bool timedOut() const noexcept      { return waitedTooLong.load(); }

    private:
        std::vector<LockType*> locks;
        juce::WaitableEvent held, releaseRequested;
        std::atomic<bool> waitedTooLong { false };
        std::thread holder;

        JUCE_DECLARE_NON_COPYABLE (LockHolder)
    };
} // namespace gktest
