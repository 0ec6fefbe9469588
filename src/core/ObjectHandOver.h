#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

//==============================================================================
/**
    Hands objects built off the audio thread (a filter design, say) to it without a lock, a wait
    or an allocation there, and takes the ones they replace back to be freed off it.

    The writer side gives a new object; the audio thread takes it at a block start, making it
    the current one and retiring the one it replaces into a small lock-free queue; the writer
    side frees retired objects whenever it gives the next one (or calls collect), and the
    destructor frees the rest. An object given but never taken is freed when the next one is
    given. When the queue has no room (the writer side collected nothing for a long time) the
    audio thread keeps its current object and takes the new one at a later block.

    Threads: give() and collect() on the writer side (several writer threads serialise their
    calls themselves, e.g. under the owner's lock); take() and get() on the audio thread, or
    where no block runs (a preparation); construct and destroy while no block runs.
*/
template <typename T>
class ObjectHandOver
{
public:
    ObjectHandOver() = default;

    ~ObjectHandOver()
    {
        delete pending.exchange (nullptr);
        delete current;
        collect();
    }

    /** Offers next to the audio thread (replacing an offer it has not taken) and frees what it
        retired. Writer side. */
    void give (std::unique_ptr<T> next)
    {
        delete pending.exchange (next.release(), std::memory_order_acq_rel);
        collect();
    }

    /** Frees the objects the audio thread retired. Writer side. */
    void collect()
    {
        const auto scope = fifo.read (fifo.getNumReady());

        for (int i = 0; i < scope.blockSize1; ++i)
            delete retired[(size_t) (scope.startIndex1 + i)];

        for (int i = 0; i < scope.blockSize2; ++i)
            delete retired[(size_t) (scope.startIndex2 + i)];
    }

    /** At a block start: makes the object offered last the current one, retiring the one it
        replaces. Returns it, or nullptr when nothing new was taken. Audio thread. */
    T* take() noexcept
    {
        if (fifo.getFreeSpace() < 1)
            return nullptr;

        T* next = pending.exchange (nullptr, std::memory_order_acq_rel);

        if (next == nullptr)
            return nullptr;

        if (current != nullptr)
        {
            const auto scope = fifo.write (1);
            retired[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = current;
        }

        current = next;
        return next;
    }

    /** The current object (null until one was taken). Audio thread. */
    T* get() const noexcept                         { return current; }

private:
    static constexpr int capacity = 8;

    std::atomic<T*> pending { nullptr };        // the writer side offers, the audio thread takes
    T* current = nullptr;                       // audio thread
    juce::AbstractFifo fifo { capacity };       // retired: the audio thread writes, the writer side frees
    std::array<T*, (size_t) capacity> retired {};

    JUCE_DECLARE_NON_COPYABLE (ObjectHandOver)
};
