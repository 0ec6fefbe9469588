#pragma once

#include <juce_core/juce_core.h>

class ObjectWithParamArray;

//==============================================================================
/**
    What the parameter-bound controls share for linking: the owner whose parameters a control's
    menu offers as link targets, and a free name for the owner's use. A plain base.
*/
class ParamLinkableComponent
{
public:
    ObjectWithParamArray* linkOwner = nullptr;   ///< not owned; set by panels that allow linking
    juce::String linkName { "noname" };
};
