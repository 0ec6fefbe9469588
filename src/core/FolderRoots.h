#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Where the per-user and all-users folders of the system live.

    The per-user folder "Zentrafold Software" sits under JUCE's user application-data folder
    (on macOS inside "Application Support", as the Library convention asks), the all-users one
    under JUCE's common application-data folder. Tests point both roots at a temporary folder
    with setOverride() before anything reads them, so no test touches the real folders.

    Thread-safe: the roots may be read from any thread.
*/
class FolderRoots
{
public:
    /** The user application-data folder (or the override's user root). */
    static juce::File getUserDataRoot();

    /** The all-users application-data folder (or the override's common root). */
    static juce::File getCommonDataRoot();

    /** The maker's folder inside a data root: root / ["Application Support" /] "Zentrafold Software". */
    static juce::File getMakerFolder (const juce::File& dataRoot);

    /** Replaces both roots until clearOverride() is called. */
    static void setOverride (const juce::File& userRoot, const juce::File& commonRoot);

    /** Returns to JUCE's real folders. */
    static void clearOverride();

    /** True while an override is in force. */
    static bool hasOverride();

    static constexpr const char* makerFolderName = "Zentrafold Software";

private:
    FolderRoots() = delete;
};
