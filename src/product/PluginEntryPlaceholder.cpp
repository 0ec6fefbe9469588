// A stand-in plug-in entry: hosts get the built-in gain effect until the product processor brings
// its own createPluginFilter. Delete this file when that one arrives.

#include "core/InternalPlugin.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = InternalPlugin::CreatePluginInstance (gainType);
    jassert (processor != nullptr);

    // The processor the host talks to carries the top-level mark and reads its settings file.
    processor->isTopLevel = true;
    processor->loadSettingsIfNeeded();
    return processor;
}
