/*
 * Ties a frame index to the array's swap count, so a pin made before a swap reads as -1
 * afterwards.
 */
#include "FramePin.h"

#include "PluginProcessor.h"

FramePin FramePin::to (const GrooveKilnProc& processor, int frameIndex) noexcept
{
    FramePin pin;

    if (frameIndex >= 0)
    {
        pin.index = frameIndex;
        pin.swapCount = processor.getFrameSwapCount();
    }

    return pin;
}

int FramePin::getIndex (const GrooveKilnProc& processor) const noexcept
{
    return index >= 0 && swapCount == processor.getFrameSwapCount() ? index : -1;
}
