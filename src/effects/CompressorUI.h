/*
 * Declares a colour-shifting editor component that holds a plain pointer to its compressor
 * processor.
 */
#pragma once

#include "ui/ColorShiftingComponent.h"

class CompressorProcessor;

class CompressorUI : public ColorShiftingComponent
{
public:
    explicit CompressorUI (CompressorProcessor* processor);
    ~CompressorUI() override;

private:
    CompressorProcessor* processor;
};
