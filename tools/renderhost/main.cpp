// gk_render: plays an audio loop through Groove Kiln with a running transport and writes what it
// rebuilt (audio, the beat pattern as a MIDI file, a summary). The product is linked in and made
// through the plug-in creation entry, as the plug-in wrappers make it. See RenderOptions::usage.

#include "RenderHost.h"

#include "core/CrashHandler.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    juce::String error;

    if (! options.parse (args, error))
    {
        std::fprintf (stderr, "gk_render: %s\n%s", error.toRawUTF8(), RenderOptions::usage().toRawUTF8());
        return 2;
    }

    if (options.helpRequested)
    {
        std::fputs (RenderOptions::usage().toRawUTF8(), stdout);
        return 0;
    }

    // A command ends with its exit status: a crash is left to the shell, not to the plug-in's log.
    CrashHandler::setInstallationAllowed (false);

    const juce::ScopedJuceInitialiser_GUI juce;
    int result = 0;

    {
        RenderHost host (options);

        if (host.run (error))
        {
            std::fputs (host.getSummary().toRawUTF8(), stdout);
        }
        else
        {
            std::fprintf (stderr, "gk_render: %s\n", error.toRawUTF8());
            result = 1;
        }
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return result;
}
