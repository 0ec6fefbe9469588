#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The update checker thread "AutoUpdater Thread"; created by the shared object at start-up and
    not started there.

    On macOS an installation for all users makes the per-user copies of the plug-in bundles
    obsolete, and the updater removes them. Linux has no such bundles, so this updater removes
    nothing, anywhere. Checking for updates comes with the web-service work; until then the
    thread has nothing to do.
*/
class AutoUpdater : public juce::Thread
{
public:
    AutoUpdater();

    /** Stops the thread, waiting up to 3000 ms. */
    ~AutoUpdater() override;

    void run() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdater)
};
