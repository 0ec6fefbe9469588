#pragma once

#include <array>
#include <atomic>
#include <cstddef>

//==============================================================================
/**
    Hands the latest value of T from one writer thread to one reader thread without a lock, a
    wait or an allocation: three slots, of which the writer fills one, the reader reads another
    and the third is the one last published. A write never blocks a read and a read always finds
    a complete value; values the reader missed are simply skipped.

    One writer at a time (several writing threads serialise their writes themselves) and one
    reader (the audio thread, at the start of a block). T is copied, so keep it a plain value.
*/
template <typename T>
class TripleBuffer
{
public:
    /** Publishes value. Writer thread. */
    void write (const T& value) noexcept
    {
        slots[(std::size_t) back] = value;
        back = middle.exchange (back | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    /** Takes the value published since the last read into out; false (out untouched) when none
        was. Reader thread. */
    bool read (T& out) noexcept
    {
        if ((middle.load (std::memory_order_acquire) & freshBit) == 0)
            return false;

        front = middle.exchange (front, std::memory_order_acq_rel) & indexMask;
        out = slots[(std::size_t) front];
        return true;
    }

private:
    static constexpr int indexMask = 3, freshBit = 4;

    std::array<T, 3> slots {};
    int back = 0;                       // writer
    int front = 2;                      // reader
    std::atomic<int> middle { 1 };      // the published slot, with freshBit while unread
};
