#pragma once

#include "core/CrashHandler.h"
#include "core/FolderRoots.h"
#include "core/MySharedData.h"

#include <benchmark/benchmark.h>

//==============================================================================
/** The main of a benchmark whose code needs the shared object (parameters, processors): JUCE is
    initialised, the shared object lives in a throw-away per-user folder while the benchmarks
    run, and the folder goes afterwards. */
inline int runBenchmarksWithSharedData (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("gk-bench-", "");
    root.createDirectory();
    FolderRoots::setOverride (root.getChildFile ("user"), root.getChildFile ("common"));
    CrashHandler::setInstallationAllowed (false);

    {
        juce::SharedResourcePointer<MySharedData> shared;
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    FolderRoots::clearOverride();
    root.deleteRecursively();
    return 0;
}
