/*
 * Stores the processor pointer and sets the editor to 400 by 250 pixels.
 */
#include "EnvFollower_UI.h"

#include "Envelope_Follower.h"

EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p) : processor (p)
{
    setSize (400, 250);
}

EnvFollowerUI::~EnvFollowerUI() = default;
