/*
 * Declares a colour-shifting editor component that holds a plain pointer to its limiter processor.
 */
#pragma once

#include "ui/ColorShiftingComponent.h"

class LimiterProcessor;

class LimiterUI : public ColorShiftingComponent
{
public:
    explicit LimiterUI (LimiterProcessor* processor);
    ~LimiterUI() override;

private:
    LimiterProcessor* processor;
};
