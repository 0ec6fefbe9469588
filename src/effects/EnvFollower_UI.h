/*
 * Declares a colour-shifting editor component that holds a plain pointer to its envelope follower
 * processor.
 */
#pragma once

#include "ui/ColorShiftingComponent.h"

class EnvFollowerProcessor;

class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor* processor);
    ~EnvFollowerUI() override;

private:
    EnvFollowerProcessor* processor;
};
