#pragma once

#include <atomic>
#include <functional>

//==============================================================================
/**
    Set while the host wants parameter gestures in the deferred form: begin sent from the message
    thread, end sent 100 ms after the last value change. False at start; the top-level processor's
    prepareToPlay sets it when the host is Bitwig Studio (HostDetection::applyToSyncAutomationFlag).
    Read by every parameter on any thread.
*/
extern std::atomic<bool> DawSupportsSyncAutomation;

//==============================================================================
/**
    Which host the plug-in runs in, behind a query that tests can replace.

    The real query asks juce::PluginHostType; a test installs its own answer with setBitwigQuery()
    and restores the real one by passing an empty function.
*/
class HostDetection
{
public:
    using Query = std::function<bool()>;

    /** True when the host is Bitwig Studio (or the installed query says so). Any thread. */
    static bool isBitwig();

    /** Replaces the Bitwig query; an empty function restores the real one. Not thread-safe:
        call while no processor is being prepared (tests, start-up). */
    static void setBitwigQuery (Query query);

    /** Sets DawSupportsSyncAutomation when the host is Bitwig; never clears it. Called by the
        top-level processor's prepareToPlay. */
    static void applyToSyncAutomationFlag();

private:
    static Query& customQuery();
};
