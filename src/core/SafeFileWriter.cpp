#include "SafeFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace
{
    constexpr const char* temporarySuffix = ".tmp";
    constexpr int uniquePartLength = 24;

    bool isLowerHex (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789abcdef");
    }

    /** A name no other save uses: the process, a count within it and a random part, in hex.
        The file is hidden and does not end in the target's extension, so nothing lists it. */
    juce::File makeTemporarySibling (const juce::File& target)
    {
        static std::atomic<juce::uint32> count { 0 };
        juce::Random random;

        for (;;)
        {
            const auto unique = juce::String::toHexString ((juce::uint32) ::getpid()).paddedLeft ('0', 8)
                              + juce::String::toHexString (++count).paddedLeft ('0', 8)
                              + juce::String::toHexString ((juce::uint32) random.nextInt()).paddedLeft ('0', 8);
            const auto file = target.getSiblingFile ("." + target.getFileName() + "." + unique + temporarySuffix);

            if (! file.exists())
                return file;
        }
    }

    bool writeAll (const juce::File& file, const void* data, size_t numBytes)
    {
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        const bool written = numBytes == 0 || out.write (data, numBytes);
        out.flush(); // also syncs the file to the disk

        return written && ! out.getStatus().failed();
    }

    /** Whether file holds exactly these bytes, read back from the file itself. */
    bool holdsExactly (const juce::File& file, const void* data, size_t numBytes)
    {
        if (file.getSize() != (juce::int64) numBytes)
            return false;

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        juce::HeapBlock<char> chunk (65536);
        const auto* expected = static_cast<const char*> (data);

        for (size_t done = 0; done < numBytes;)
        {
            const auto wanted = (int) juce::jmin ((size_t) 65536, numBytes - done);

            if (in.read (chunk.get(), wanted) != wanted || std::memcmp (chunk.get(), expected + done, (size_t) wanted) != 0)
                return false;

            done += (size_t) wanted;
        }

        return in.isExhausted();
    }
} // namespace

//==============================================================================
bool SafeFileWriter::replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || target.isDirectory() || (data == nullptr && numBytes > 0)
        || ! target.getParentDirectory().isDirectory())
        return false;

    const auto temporary = makeTemporarySibling (target);

    // A rename replaces the old file in one step (File::moveFileTo would delete it first).
    if (writeAll (temporary, data, numBytes) && holdsExactly (temporary, data, numBytes)
        && temporary.replaceFileIn (target))
        return true;

    temporary.deleteFile();
    return false;
}

bool SafeFileWriter::moveFile (const juce::File& source, const juce::File& target, bool mayReplace)
{
    if (source == juce::File() || target == juce::File() || source == target || ! source.existsAsFile())
        return false;

    const auto from = source.getFullPathName().toRawUTF8();
    const auto to = target.getFullPathName().toRawUTF8();

    if (mayReplace)
        return ::rename (from, to) == 0;

    // A hard link is made only where no file is: of two rival moves exactly one succeeds.
    if (::link (from, to) == 0)
    {
        ::unlink (from);
        return true;
    }

    if (errno == EEXIST || errno == ENOENT)
        return false;

    // A volume without hard links: checked, then renamed (a rival may slip in between).
    return ! target.exists() && ::rename (from, to) == 0;
}

bool SafeFileWriter::isTemporaryFile (const juce::File& file)
{
    auto name = file.getFileName();

    // this writer's own: ".<target name>.<unique part>.tmp"
    if (name.startsWithChar ('.') && name.endsWith (temporarySuffix))
    {
        const auto stem = name.dropLastCharacters ((int) std::strlen (temporarySuffix));
        const auto dot = stem.lastIndexOfChar ('.');

        if (dot > 1 && stem.length() - dot - 1 == uniquePartLength && isLowerHex (stem.substring (dot + 1)))
            return true;
    }

    // juce::TemporaryFile's: "<target name>_temp<up to 8 hex digits><target extension>",
    // hidden or not, beside its target. A file of that shape with no target beside it may be a
    // user's own ("Bass_temp1.fx"), and is left alone.
    if (name.startsWithChar ('.'))
        name = name.substring (1);

    const auto extension = name.lastIndexOfChar ('.');
    const auto base = extension > 0 ? name.substring (0, extension) : name;
    const auto marker = base.lastIndexOf ("_temp");

    if (marker <= 0)
        return false;

    const auto digits = base.substring (marker + 5);

    if (digits.length() > 8 || ! isLowerHex (digits))
        return false;

    const auto targetName = base.substring (0, marker) + (extension > 0 ? name.substring (extension) : juce::String());
    return file.getSiblingFile (targetName).existsAsFile();
}

int SafeFileWriter::removeLeftovers (const juce::File& folder, bool recursive)
{
    if (! folder.isDirectory())
        return 0;

    const auto now = juce::Time::getCurrentTime().toMilliseconds();
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (isTemporaryFile (file) && now - entry.getModificationTime().toMilliseconds() > leftoverAgeMs
            && file.deleteFile())
            ++removed;
    }

    return removed;
}
