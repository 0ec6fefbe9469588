/*
 * Declares a colour-shifting panel that holds, but does not own, its compressor processor.
 */
#pragma once

#include "ui/ColorShiftingComponent.h"

class MBandCompressorProcessor;

class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

private:
    MBandCompressorProcessor* processor;
};
