#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

//==============================================================================
/**
    A bounded queue that any number of threads push into and one thread pops from, without
    locks or allocation: a fixed ring of `capacity` cells, each with a sequence number that tells
    producers and the consumer whose turn the cell is (after Dmitry Vyukov's bounded queue).

    A push on a full queue fails at once (the caller drops the item); a pop on an empty queue
    fails at once. A producer that has claimed a cell but not yet filled it holds back the items
    behind it until it finishes, which takes a few instructions.

    Threads: push from any thread; pop, and the other reads that depend on it, from one consumer
    thread at a time. isEmpty and size are snapshots from any thread.

    T is copied in and out, so it must be trivially copyable; capacity must be a power of two.
*/
template <typename T, size_t capacity>
class MpscQueue
{
public:
    static_assert (capacity >= 2 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");
    static_assert (std::is_trivially_copyable<T>::value, "items are copied in and out");

    MpscQueue() noexcept
    {
        for (size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Appends a copy of item; false when the queue is full. Any thread. */
    bool push (const T& item) noexcept
    {
        size_t position = enqueuePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            Cell& cell = cells[position & mask];
            const size_t sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;

            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.item = item;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false; // the consumer has not yet freed this cell: full
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
    }

    /** Takes the oldest item into result; false when there is none ready. Consumer thread. */
    bool pop (T& result) noexcept
    {
        const size_t position = dequeuePosition.load (std::memory_order_relaxed);
        Cell& cell = cells[position & mask];
        const size_t sequence = cell.sequence.load (std::memory_order_acquire);

        if ((std::ptrdiff_t) sequence - (std::ptrdiff_t) (position + 1) < 0)
            return false;

        result = cell.item;
        cell.sequence.store (position + capacity, std::memory_order_release);
        dequeuePosition.store (position + 1, std::memory_order_relaxed);
        return true;
    }

    /** Items pushed and not yet popped (those being written included). Any thread, a snapshot. */
    size_t size() const noexcept
    {
        const size_t out = dequeuePosition.load (std::memory_order_relaxed);
        const size_t in = enqueuePosition.load (std::memory_order_relaxed);
        return in > out ? in - out : 0;
    }

    bool isEmpty() const noexcept                   { return size() == 0; }

    static constexpr size_t getCapacity() noexcept  { return capacity; }

private:
    static constexpr size_t mask = capacity - 1;

    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        T item {};
    };

    // Producers and the consumer each keep to their own cache line.
    alignas (64) std::array<Cell, capacity> cells;
    alignas (64) std::atomic<size_t> enqueuePosition { 0 };
    alignas (64) std::atomic<size_t> dequeuePosition { 0 };
};
