#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The update checker thread. Completed with the web-service work; for now it never runs. */
class AutoUpdater : public juce::Thread
{
public:
    AutoUpdater() : juce::Thread ("AutoUpdater Thread") {}
    ~AutoUpdater() override { stopThread (3000); }

    void run() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdater)
};
