#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Unpacks ".zip" packages dropped into a folder (the per-user folder, at start-up).

    A package is outside input, so it is checked whole before anything is written: it is
    refused when any entry is not a regular file or folder (symbolic links above all), has an
    absolute path or a ".." step, would lead through a symbolic link or out of the folder, or
    would replace one of the protected names (the system's own files and folders, compared
    ignoring case). It is also refused when an entry name is not valid UTF-8, too long or too
    deep (see the limits below), or when it holds too many entries or says it expands to more
    than the limits allow. A package that passes is written entry by entry, each file through a
    temporary file moved over any file of the same name; the sizes an entry declares are not
    trusted, so the limits are checked again on the bytes as they are inflated.

    Message thread or any worker; it touches only the given folder.
*/
class PackageUnpacker
{
public:
    /** Unpacks every file directly in `folder` whose extension is exactly ".zip" (case-sensitive;
        sub-folders are not searched). Each package is first set aside, renamed to "<name>.failed"
        (so a package that brought the process down is not tried again at the next start-up);
        an unpacked one is then deleted, one that fails stays there and the failure is posted as a
        notice. */
    static void unpackDroppedPackages (const juce::File& folder, const juce::StringArray& protectedNames);

    /** Unpacks one package into `folder`. Fails without writing anything when an entry is unsafe
        (see the class comment) or the package holds no entries; fails part-way when an entry
        cannot be written completely. */
    static juce::Result unpack (const juce::File& package, const juce::File& folder,
                                const juce::StringArray& protectedNames);

    /** The extension a package that failed to unpack is renamed with. */
    static constexpr const char* failedSuffix = ".failed";

    //==============================================================================
    /** Limits on what a package may hold. An entry name is counted in UTF-8 bytes: a folder or
        file name leaves room for the temporary file's suffix within the 255 bytes file systems
        allow. */
    static constexpr int maxEntries = 10000;
    static constexpr int maxPathDepth = 32;
    static constexpr int maxPathBytes = 1024;
    static constexpr int maxNameBytes = 200;

    /** Limits on the bytes written: per entry, per package, and per byte of the package itself
        (a package always may expand to minRatioAllowance). */
    static constexpr juce::int64 maxEntryBytes = (juce::int64) 256 << 20;
    static constexpr juce::int64 maxTotalBytes = (juce::int64) 1 << 30;
    static constexpr juce::int64 maxExpansionRatio = 100;
    static constexpr juce::int64 minRatioAllowance = (juce::int64) 1 << 20;

    /** The bytes a package of packageBytes may expand to at most. */
    static juce::int64 getExpansionAllowance (juce::int64 packageBytes) noexcept;

private:
    PackageUnpacker() = delete;
};
