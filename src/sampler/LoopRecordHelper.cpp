#include "LoopRecordHelper.h"

#include "SamplePlayer.h"

LoopRecordHelper::LoopRecordHelper (SamplePlayer& d)
    : juce::Thread ("Record helper thread"), deck (d)
{
}

LoopRecordHelper::~LoopRecordHelper()
{
    stopThread (-1);
}

void LoopRecordHelper::run()
{
}
