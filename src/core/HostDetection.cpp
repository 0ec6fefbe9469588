/*
 * Detects Bitwig through a replaceable query or JUCE's own host detection, and raises a global
 * flag accordingly.
 */
#include "HostDetection.h"

#include <juce_audio_processors/juce_audio_processors.h>

std::atomic<bool> DawSupportsSyncAutomation { false };

HostDetection::Query& HostDetection::customQuery()
{
    static Query query;
    return query;
}

bool HostDetection::isBitwig()
{
    // An empty query tests false and falls through to JUCE.
    if (const auto& query = customQuery())
        return query();

    return juce::PluginHostType().isBitwigStudio();
}

void HostDetection::setBitwigQuery (Query query)
{
    customQuery() = std::move (query);
}

void HostDetection::applyToSyncAutomationFlag()
{
    // The flag is only raised here, so a negative answer leaves it as it was.
    if (isBitwig())
        DawSupportsSyncAutomation = true;
}
