/*
 * Moves floats between one producer and one consumer through a flat store, where
 * juce::AbstractFifo grants each transfer up to two contiguous pieces, the second for the part
 * that wraps to the start. Transfers ask for the pieces, copy, then report the count moved, which
 * hands the values or the freed slots to the other side.
 */
#include "LockFreeQueue.h"

#include <cstring>

LockFreeQueue::LockFreeQueue()
{
    store.insertMultiple (0, 0.0f, 512);
}

void LockFreeQueue::setTotalSize (int n)
{
    jassert (n > 0);
    n = juce::jmax (1, n);

    fifo.setTotalSize (n); // resets both indices

    // A store already larger than n keeps its size; the fifo grants only indices below n, so the
    // tail goes unused.
    if (store.size() < n)
        store.insertMultiple (store.size(), 0.0f, n - store.size());

    std::memset (store.getRawDataPointer(), 0, sizeof (float) * (size_t) n);
}

int LockFreeQueue::write (const float* source, int m) noexcept
{
    if (source == nullptr || m <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (m, start1, size1, start2, size2);

    auto* data = store.getRawDataPointer();

    if (size1 > 0)
        std::memcpy (data + start1, source, sizeof (float) * (size_t) size1);

    if (size2 > 0)
        std::memcpy (data + start2, source + size1, sizeof (float) * (size_t) size2);

    const int written = size1 + size2;
    fifo.finishedWrite (written);
    return written;
}

int LockFreeQueue::writeEvery (const float* source, int n, int step, int phase) noexcept
{
    if (step <= 0)
        return 0;

    // With n = 10, step = 4 and phase = 1 this gives (9 - 1) / 4 + 1 = 3 values, at 1, 5 and 9.
    const int count = (source != nullptr && phase < n) ? (n - 1 - juce::jmax (0, phase)) / step + 1 : 0;

    if (count > 0)
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (count, start1, size1, start2, size2);

        auto* data = store.getRawDataPointer();
        const float* from = source + juce::jmax (0, phase);

        for (int i = 0; i < size1; ++i, from += step)
            data[start1 + i] = *from;

        for (int i = 0; i < size2; ++i, from += step)
            data[start2 + i] = *from;

        fifo.finishedWrite (size1 + size2);
    }

    // Based on count, not on the number stored, so a full queue loses values without shifting the
    // sampling grid. In the example 1 + 4 x 3 - 10 = 3, the index to start from in the next block.
    return juce::jmax (0, phase) + step * count - n;
}

int LockFreeQueue::readFrom (float* destination, int m) noexcept
{
    if (destination == nullptr || m <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (m, start1, size1, start2, size2);

    const auto* data = store.getRawDataPointer();

    if (size1 > 0)
        std::memcpy (destination, data + start1, sizeof (float) * (size_t) size1);

    if (size2 > 0)
        std::memcpy (destination + size1, data + start2, sizeof (float) * (size_t) size2);

    const int numRead = size1 + size2;
    fifo.finishedRead (numRead);
    return numRead;
}

int LockFreeQueue::writeToArray (juce::Array<float>* display, int position) noexcept
{
    if (display == nullptr || position < 0)
        return 0;

    const int size = display->size();
    int ready = fifo.getNumReady();

    // Keep only what fits: the display shows the newest values.
    if (ready > size)
    {
        // Moving the read index without copying discards the oldest values; an array of size zero
        // therefore empties the queue.
        fifo.finishedRead (ready - size);
        ready = size;
    }

    if (ready <= 0 || size <= 0)
        return 0;

    position %= size;

    int start1, size1, start2, size2;
    fifo.prepareToRead (ready, start1, size1, start2, size2);

    const auto* data = store.getRawDataPointer();
    auto* out = display->getRawDataPointer();
    int outPos = position;

    // Copies a contiguous piece of the store into the circular display.
    auto copyPiece = [&] (const float* src, int count)
    {
        while (count > 0)
        {
            // Each copy stops at the array's end: with size 8, outPos 6 and count 5 it copies 2
            // values, then 3 at index 0, leaving outPos at 3.
            const int chunk = juce::jmin (count, size - outPos);
            std::memcpy (out + outPos, src, sizeof (float) * (size_t) chunk);
            src += chunk;
            count -= chunk;
            outPos = (outPos + chunk) % size;
        }
    };

    copyPiece (data + start1, size1);
    copyPiece (data + start2, size2);

    const int numRead = size1 + size2;
    fifo.finishedRead (numRead);
    return numRead;
}
