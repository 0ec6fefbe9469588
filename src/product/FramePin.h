#pragma once

class GrooveKilnProc;

//==============================================================================
/**
    A frame of the processor's analysis array that a view holds on to (the frame the user pinned by
    clicking the bins graph): its index together with the array's swap count at the time. The worker
    may replace the whole array at any moment, so a view never keeps a frame's address; once the
    swap count has moved on, the pin stands for nothing. Message thread.
*/
class FramePin
{
public:
    FramePin() = default;

    /** Frame index of the array the processor holds now; no pin for a negative index. */
    static FramePin to (const GrooveKilnProc& processor, int index) noexcept;

    /** The pinned index, or -1 when nothing is pinned or the array has been rebuilt since. */
    int getIndex (const GrooveKilnProc& processor) const noexcept;

    bool isSet() const noexcept                 { return index >= 0; }
    void clear() noexcept                       { index = -1; }

    bool operator== (const FramePin& other) const noexcept { return index == other.index && swapCount == other.swapCount; }
    bool operator!= (const FramePin& other) const noexcept { return ! operator== (other); }

private:
    int index = -1;
    int swapCount = -1;
};
