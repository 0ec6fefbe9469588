#pragma once

#include <juce_core/juce_core.h>

#include <array>

//==============================================================================
/**
    The notes the analysis worker plays, on their way to the audio thread: a single-producer,
    single-consumer queue of fixed capacity that neither allocates nor locks.

    Each note carries the loop sample at which it is due (the audio thread emits it in the block
    that reaches that sample) or -1 for "at once". The consumer may look at the oldest note and
    leave it queued until it is due, so notes always come out in the order they went in.

    Threads: push on the analysis worker only; front, pop and clear on the audio thread only.
*/
class AnalysisNoteQueue
{
public:
    struct Note
    {
        int noteNumber = 0;
        int velocity = 0;       ///< 1..127 for a note-on, 0 for a note-off
        int dueSample = -1;     ///< loop sample at which the note sounds, -1 for at once
        int frameEnd = -1;      ///< loop sample just after the frame the note was found in, -1 for none
    };

    static constexpr int capacity = 512;

    /** Appends a note; false (the note is dropped) when the queue is full. Worker. */
    bool push (const Note& note) noexcept
    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 < 1)
            return false;

        notes[(size_t) scope.startIndex1] = note;
        return true;
    }

    /** The oldest note, or null when the queue is empty; it stays queued. Audio thread. */
    const Note* front() const noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        return size1 > 0 ? &notes[(size_t) start1] : nullptr;
    }

    /** Drops the oldest note. Audio thread. */
    void pop() noexcept                 { fifo.finishedRead (juce::jmin (1, fifo.getNumReady())); }

    /** Drops every queued note. Audio thread. */
    void clear() noexcept               { fifo.finishedRead (fifo.getNumReady()); }

    int getNumReady() const noexcept    { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Note, (size_t) capacity + 1> notes {};
};
