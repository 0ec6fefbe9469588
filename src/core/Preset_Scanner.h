#pragma once

#include "MySharedData.h"
#include "web/API_Adaptor.h"

#include <juce_core/juce_core.h>

#include <functional>

class InternalPlugin;

//==============================================================================
/**
    The administrator's content tool: one job on one processor, on its thread "ZS Content
    RESCANNER". Mode 0 refreshes the current preset's store records, mode 1 refreshes, saves and
    uploads again every preset made before version 8.0, mode 2 loads (and so downloads) every
    preset of every store pack of the plug-in, mode 3 stages the current preset for its pack's
    installer and mode 4 stages every pack and zips each staged pack folder.

    The tool holds only a weak reference to its processor and never calls it from its own
    thread: every processor operation (loads, saves, metadata, the "busy" polls) is handed to the
    message thread and waited for, bounded, and the job ends once the processor has gone or the
    tool is asked to stop. The processor owns its tools and stops them when it goes. The
    administrator check is made again before the job.

    Staged presets carry no store links, keys, prices, ownership or user ids, and the zips hold
    regular files only, so every staged pack passes the library's own package check.
*/
class Preset_Scanner : public juce::Thread
{
public:
    /** Empties the log, sets the mode and starts the job at background priority. Message thread. */
    Preset_Scanner (InternalPlugin& processor, int mode);

    /** Stops the job (never killing the thread: every wait of the job is bounded and checks the
        exit request). */
    ~Preset_Scanner() override;

    void run() override;

    /** The job of a menu result ("Admin" items 7 to 11 give modes 0 to 4), -1 for any other. */
    static int modeFor (int menuResult);

    /** "broken clip list.txt" on the user's desktop: emptied by each new tool, mode 1's log. */
    static juce::File getLogFile();

    /** The staging folder "pack_installers" on the user's desktop. */
    static juce::File getPackInstallerFolder();

    /** Loads the preset and waits until the processor has settled: false when the load never
        began (31 checks, one every 100 ms), or the processor went or the tool was asked to stop
        first. This thread. */
    bool loadSync (const juce::String& name);

    /** Saves the current preset, waits for the save and uploads the preset file through the
        processor's client. False when nothing was saved. This thread. */
    bool saveSync();

    /** Stages one preset (and its clip, once downloaded) under its pack's staging folder. */
    void exportPreset (const juce::String& name);

    /** Indexes the pack folders into the processor's "packs" (each preset once), stages every
        pack but "User" and writes one zip per staged pack folder, replacing an older one. */
    void exportAllPacks();

    /** The job, 0 to 4. */
    const int mode;

    static constexpr int sleepMs = 100;
    static constexpr int loadStartChecks = 31;
    static constexpr int settledChecks = 24;

private:
    /** Runs f with the processor on the message thread and waits for it: false when the
        processor has gone or the tool is asked to stop first. */
    bool onProcessor (std::function<void (InternalPlugin&)> f);

    /** Sleeps one step; false when the tool is asked to stop. */
    bool pause();

    /** Whether the processor is loading or saving (or, withDownloads, its client downloads);
        false as well when it has gone. */
    bool isProcessorBusy (bool withDownloads, bool& gone);

    /** Sleeps while the processor is loading or saving (at least once). */
    bool waitWhileBusy();

    /** The current preset's store records refreshed, their answers in place: false when the
        processor went, the tool was asked to stop or no answer came in time. */
    bool refreshStoreRecords();

    void refreshCurrent();
    void refreshAll();
    void downloadAllPackPresets();

    /** Appends one line to the log; dropped when the file cannot be written. */
    void log (const juce::String& line);

    /** Writes a zip of every regular file under folder (names relative to it) into zip. */
    static bool writeZip (const juce::File& folder, const juce::File& zip);

    /** A copy of a preset file without what the store keeps private. */
    static bool stageCopy (const juce::File& preset, const juce::File& staged);

    const juce::WeakReference<InternalPlugin> processor;
    API_Adaptor api;
    const juce::File logFile;
    const juce::File packInstallerFolder;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
