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

    A save that is killed leaves its temporary file behind: such files are never taken for
    content (isTemporaryFile) and removeLeftovers deletes the ones no writer touches any more.
    moveFile moves a file that rival threads or programs may move too.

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

    /** True for a file a save leaves beside its target while it writes: this writer's own, and
        those of juce::TemporaryFile ("Kick_temp66b1f3c9.fx" beside "Kick.fx"), which older
        saves used. Reads the folder. */
    static bool isTemporaryFile (const juce::File& file);

    /** A temporary file untouched for this long belongs to no running save. */
    static constexpr juce::int64 leftoverAgeMs = 5 * 60 * 1000;

    /** Deletes the temporary files in folder (and below it when recursive) that are older than
        leftoverAgeMs; a save still writing one keeps it. Returns how many were deleted. */
    static int removeLeftovers (const juce::File& folder, bool recursive);

private:
    SafeFileWriter() = delete;
};
