/*
 * Takes a snapshot of one analysis frame: copying by index locks the frame array, passes a pointer
 * or null to copyFromFrame, and finishes the copy before the lock is released.
 */
#include "AnalysisFrameCopy.h"

#include "PluginProcessor.h"

AnalysisFrameCopy::AnalysisFrameCopy()
{
    melChange.ensureStorageAllocated (FFT_Frame::numMelBands);
}

bool AnalysisFrameCopy::copyFrom (GrooveKilnProc& processor, int index)
{
    const juce::ScopedLock sl (processor.frames.getLock());
    return copyFromFrame (index >= 0 ? processor.frames[index] : nullptr);
}

bool AnalysisFrameCopy::copyFromFrame (const FFT_Frame* frame)
{
    if (frame == nullptr)
    {
        // The scalar fields keep the previous frame's values here, so valid has to be checked
        // before they are read.
        valid = false;
        melChange.clearQuick();
        return false;
    }

    copyFrom (*frame);
    return true;
}

void AnalysisFrameCopy::copyFrom (const FFT_Frame& frame)
{
    valid = true;
    position = frame.position;
    length = frame.length;
    magnitudeMeasure = frame.melChangeStats.positiveLevelDb;
    varianceMeasure = frame.melStats.flatnessDb;

    float sum = 0.0f;

    for (auto v : frame.mel)
        sum += v;

    melSum = sum;

    melChange.clearQuick();
    melChange.addArray (frame.melChange);
}

int AnalysisFrameCopy::numFramesOf (GrooveKilnProc& processor)
{
    const juce::ScopedLock sl (processor.frames.getLock());
    return processor.frames.size();
}
