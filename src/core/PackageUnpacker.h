#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Unpacks ".zip" packages dropped into a folder (the per-user folder, at start-up).

    A package is outside input, so it is checked whole before anything is written: it is
    refused when any entry is not a regular file or folder (symbolic links above all), has an
    absolute path or a ".." step, would lead through a symbolic link or out of the folder, or
    would replace one of the protected names (the system's own files and folders, compared
    ignoring case). A package that passes is written entry by entry, each file through a
    temporary file moved over any file of the same name.

    Message thread or any worker; it touches only the given folder.
*/
class PackageUnpacker
{
public:
    /** Unpacks every file directly in `folder` whose extension is exactly ".zip" (case-sensitive;
        sub-folders are not searched). An unpacked package is deleted; one that fails is kept,
        renamed to "<name>.failed", and the failure is posted as a notice. */
    static void unpackDroppedPackages (const juce::File& folder, const juce::StringArray& protectedNames);

    /** Unpacks one package into `folder`. Fails without writing anything when an entry is unsafe
        (see the class comment) or the package holds no entries; fails part-way when an entry
        cannot be written completely. */
    static juce::Result unpack (const juce::File& package, const juce::File& folder,
                                const juce::StringArray& protectedNames);

    /** The extension a package that failed to unpack is renamed with. */
    static constexpr const char* failedSuffix = ".failed";

private:
    PackageUnpacker() = delete;
};
