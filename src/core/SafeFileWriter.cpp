#include "SafeFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr const char* temporaryPrefix = ".gk#";
    constexpr const char* temporarySuffix = ".tmp";
    constexpr int uniquePartLength = 24;

    bool isLowerHex (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789abcdef");
    }

    /** The file a save of target writes: target itself, or for a symbolic link the file it leads
        to (through a chain of links), so that the link stays and its file gets the content. */
    juce::File resolveLinks (const juce::File& target)
    {
        auto file = target;

        for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
            file = file.getLinkedTarget();

        return file;
    }

    /** Creates a file of a name no other save uses (the process, a count within it and a random
        part, in hex) beside target, with the given permissions; -1 when none can be created. */
    int createTemporarySibling (const juce::File& target, mode_t mode, juce::File& created)
    {
        static std::atomic<juce::uint32> count { 0 };
        juce::Random random;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto unique = juce::String::toHexString ((juce::uint32) ::getpid()).paddedLeft ('0', 8)
                              + juce::String::toHexString (++count).paddedLeft ('0', 8)
                              + juce::String::toHexString ((juce::uint32) random.nextInt()).paddedLeft ('0', 8);
            created = target.getSiblingFile (temporaryPrefix + unique + temporarySuffix);
            const int fd = ::open (created.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);

            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }

    /** Writes every byte to fd and syncs it; false on any short write or error. */
    bool writeAll (int fd, const void* data, size_t numBytes)
    {
        const auto* bytes = static_cast<const char*> (data);

        for (size_t done = 0; done < numBytes;)
        {
            const auto written = ::write (fd, bytes + done, numBytes - done);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            done += (size_t) written;
        }

        return ::fsync (fd) == 0;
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

    /** The number of bytes of text up to (not including) character index end. */
    size_t bytesBefore (const juce::String& text, int end)
    {
        return text.substring (0, end).getNumBytesAsUTF8();
    }
} // namespace

//==============================================================================
bool SafeFileWriter::replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || target.isDirectory() || (data == nullptr && numBytes > 0)
        || ! target.getParentDirectory().isDirectory())
        return false;

    const auto file = resolveLinks (target);

    if (file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return false;

    // The new file takes the old one's permissions (exactly: the process's umask does not apply).
    struct stat old {};
    const bool replacing = ::stat (file.getFullPathName().toRawUTF8(), &old) == 0;

    juce::File temporary;
    const int fd = createTemporarySibling (file, replacing ? (old.st_mode & 07777) : 0644, temporary);

    if (fd < 0)
        return false;

    bool written = writeAll (fd, data, numBytes) && (! replacing || ::fchmod (fd, old.st_mode & 07777) == 0);
    written = ::close (fd) == 0 && written;

    // A rename replaces the old file in one step (File::moveFileTo would delete it first).
    if (written && holdsExactly (temporary, data, numBytes)
        && ::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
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
    const auto name = file.getFileName();

    if (! name.startsWithChar ('.') || ! name.endsWith (temporarySuffix))
        return false;

    const auto stem = name.dropLastCharacters ((int) std::strlen (temporarySuffix));

    // ".gk#<unique part>.tmp"
    if (stem.startsWith (temporaryPrefix))
        return stem.length() == (int) std::strlen (temporaryPrefix) + uniquePartLength
            && isLowerHex (stem.substring ((int) std::strlen (temporaryPrefix)));

    // older versions': ".<target name>.<unique part>.tmp"
    const auto dot = stem.lastIndexOfChar ('.');
    return dot > 1 && stem.length() - dot - 1 == uniquePartLength && isLowerHex (stem.substring (dot + 1));
}

juce::String SafeFileWriter::legalFileName (const juce::String& name, const juce::String& extension)
{
    // JUCE's own form also cuts at 128 characters (not bytes): only its removals are taken.
    const auto legal = name.removeCharacters ("\"#@,;:<>*^|?\\/");
    const auto room = (size_t) maxFileNameBytes - juce::jmin ((size_t) maxFileNameBytes, extension.getNumBytesAsUTF8());

    if (legal.getNumBytesAsUTF8() <= room)
        return legal.isEmpty() ? juce::String() : legal + extension;

    // the longest run of whole characters that fits
    int low = 0, high = legal.length();

    while (low < high)
    {
        const int middle = (low + high + 1) / 2;

        if (bytesBefore (legal, middle) <= room)
            low = middle;
        else
            high = middle - 1;
    }

    return low == 0 ? juce::String() : legal.substring (0, low) + extension;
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
