/*
 * Stores the processor pointer and sets the editor to 650 by 350 pixels.
 */
#include "LimiterUI.h"

#include "Limiter.h"

LimiterUI::LimiterUI (LimiterProcessor* p) : processor (p)
{
    setSize (650, 350);
}

LimiterUI::~LimiterUI() = default;
