/*
 * A named thread whose run returns at once.
 */
#include "AutoUpdater.h"

AutoUpdater::AutoUpdater()
    : juce::Thread ("AutoUpdater Thread")
{
}

AutoUpdater::~AutoUpdater()
{
    stopThread (3000);
}

void AutoUpdater::run() {}
