#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Replaces a file with new content so that the old content survives any failure.

    The bytes go into a hidden temporary file beside the target; only once that file is known to
    hold every byte meant (its size, then its content read back) is it renamed over the target,
    which on POSIX replaces the old file in one step. JUCE's FileOutputStream does not report a
    short write (a full disk, a file-size limit), so its status alone cannot be trusted: a
    truncated file would otherwise replace a good one and the save would look successful.

    The new file keeps the old one's permissions, and a target that is a symbolic link has the
    file it leads to replaced, so the link stays a link.

    The temporary file's name is short (a target of any length the file system takes has room
    for it) and holds '#', which no name this product gives a file holds (legalFileName). A save
    that is killed leaves it behind: such files are never taken for content (isTemporaryFile) and
    removeLeftovers deletes the ones no writer touches any more. moveFile moves a file that rival
    threads or programs may move too.

    Thread-safe (no state); any thread.
*/
class SafeFileWriter
{
public:
    /** Writes numBytes from data to target, replacing what it held. True only when target now
        holds exactly these bytes; on false the old target is untouched and no temporary file
        is left. Creates no folders: target's parent must exist. */
    static bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);

    /** Moves source to target in one step, a rename on the same volume. With mayReplace false
        an existing target is never replaced. True only when this call moved it: false when
        source is gone (another thread or program moved it first), target is taken, or the two
        lie on different volumes. File::moveFileTo is no substitute where others may move the
        same file: it deletes the target first, and when source vanishes meanwhile its copy
        fallback leaves an empty target and reports success. */
    static bool moveFile (const juce::File& source, const juce::File& target, bool mayReplace);

    /** True for a file this writer leaves beside its target while it writes (also the form its
        older versions used). A name of any other form is never taken for one: juce::TemporaryFile's
        "Kick_temp66b1f3c9.fx" is also a name a user may give a file. */
    static bool isTemporaryFile (const juce::File& file);

    /** The file name the product gives to something called name: name without the characters
        a file name may not hold (as juce::File::createLegalFileName removes them), shortened by
        whole UTF-8 characters so that it and extension ("" or ".fx") fit in the file system's
        255 bytes. Empty when nothing legal is left. */
    static juce::String legalFileName (const juce::String& name, const juce::String& extension);

    /** The longest file name, in bytes, the file systems the product writes to take. */
    static constexpr int maxFileNameBytes = 255;

    /** A temporary file untouched for this long belongs to no running save. */
    static constexpr juce::int64 leftoverAgeMs = 5 * 60 * 1000;

    /** Deletes the temporary files in folder (and below it when recursive) that are older than
        leftoverAgeMs; a save still writing one keeps it. Returns how many were deleted. */
    static int removeLeftovers (const juce::File& folder, bool recursive);

private:
    SafeFileWriter() = delete;
};
