/*
 * Unpacks zip packages in two passes: the first plans the entries, checking name, type, target and
 * declared size, and the second writes what was planned. The plan carries just an index, a target
 * and a folder flag, so the writing pass goes back to the same open zip for the data. Each pass
 * charges its own budget of equal size, first with declared sizes, then with inflated bytes. The
 * start-up sweep tries to rename a package before unpacking it, so everything after the rename
 * works on whichever file is really there.
 */
#include "PackageUnpacker.h"

#include "Utf8Check.h"
#include "ui/DisplayWindow.h"

#include <cstring>

namespace
{
    // The file type in the high bits of a zip entry's external attributes (Unix st_mode).
    constexpr juce::uint32 typeUnspecified = 0x0, typeFolder = 0x4, typeRegular = 0x8;

    // One entry that passed the checks. The index is a position in the zip, so it has a meaning
    // only for the ZipFile the plan was made from.
    struct PlannedEntry
    {
        int index;
        juce::File target;
        bool isFolder;
    };

    /** What the package may still write; the entries' declared sizes are charged while planning,
        the inflated bytes while writing. */
    struct ExpansionBudget
    {
        juce::int64 bytesLeft;

        // Comparing before subtracting keeps bytesLeft from going below zero, and a negative size
        // is refused because subtracting it would raise the budget. With 100 left, 60 passes and
        // leaves 40; a further 50 is refused and the 40 remain.
        bool charge (juce::int64 numBytes) noexcept
        {
            if (numBytes < 0 || numBytes > bytesLeft)
                return false;

            bytesLeft -= numBytes;
            return true;
        }
    };

    juce::Result refuse (const juce::String& entryName, const juce::String& reason)
    {
        return juce::Result::fail ("the entry \"" + entryName + "\" " + reason);
    }

    // Walks from the target up to the folder but leaves the folder itself out, so a user folder
    // that is a link still works. Parts that do not exist yet are no links and pass.
    bool leadsThroughLink (const juce::File& target, const juce::File& folder)
    {
        for (auto f = target; f != folder && f.isAChildOf (folder); f = f.getParentDirectory())
            if (f.isSymbolicLink())
                return true;

        return false;
    }

    /** JUCE keeps the name's bytes as they were (up to a zero byte): anything that is not UTF-8
        stays so, and every later string operation on it may misread it. */
    bool hasUsableName (const juce::ZipFile::ZipEntry& entry)
    {
        const auto* raw = entry.filename.toRawUTF8();
        const auto numBytes = std::strlen (raw);

        return numBytes <= (size_t) PackageUnpacker::maxPathBytes && Utf8Check::isValid (raw, numBytes);
    }

    // Expects the name already split, without empty or "." parts. The file name counts as a part,
    // so with a limit of 32 a file may lie at most 31 folders deep.
    bool hasBoundedParts (const juce::StringArray& parts)
    {
        if (parts.size() > PackageUnpacker::maxPathDepth)
            return false;

        for (const auto& part : parts)
            if (part.getNumBytesAsUTF8() > (size_t) PackageUnpacker::maxNameBytes)
                return false;

        return true;
    }

    /** Checks one entry whose name is known to be usable; on success fills `planned`. */
    juce::Result planEntry (const juce::ZipFile::ZipEntry& entry, int index, const juce::File& package,
                            const juce::File& folder, const juce::StringArray& protectedNames,
                            PlannedEntry& planned)
    {
        const auto name = entry.filename;
        // Backslashes count as separators on every platform, so the ".." in "a\..\b" is found just
        // like the one in "a/../b".
        const auto path = name.replaceCharacter ('\\', '/');
        // The top four of the 32 bits: 0x81A40000 gives 8, a regular file, and 0x41ED0000 gives 4,
        // a folder. An entry that records no Unix mode gives 0, which is accepted.
        const auto type = (entry.externalFileAttributes >> 28) & 0xf;

        if (entry.isSymbolicLink || (type != typeUnspecified && type != typeRegular && type != typeFolder))
            return refuse (name, "is not a regular file or folder");

        // Doubled slashes and "." steps drop out, so "a//./b/" becomes "a" and "b". Leading and
        // trailing slashes are lost here too, which is why the tests for them below look at
        // `path`.
        auto parts = juce::StringArray::fromTokens (path, "/", "");
        parts.removeEmptyStrings();
        parts.removeString (".");

        // The colon covers drive prefixes such as "C:". An empty list, as from "./", would name
        // the folder itself, and it must be ruled out before parts[0] is used.
        if (path.startsWithChar ('/') || path.containsChar (':') || parts.contains ("..") || parts.isEmpty())
            return refuse (name, "leads outside the folder");

        if (! hasBoundedParts (parts))
            return refuse (name, "is too long or too deep");

        // Comparing the first part is enough to cover everything beneath a protected folder: with
        // "presets" protected, "Presets/a" is refused while "pack/presets" passes.
        if (protectedNames.contains (parts[0], true))
            return refuse (name, "would replace the system's own files");

        const auto target = folder.getChildFile (parts.joinIntoString ("/"));

        // The package may lie in the folder it is unpacked into, so an entry with its name would
        // replace the zip while it is being read.
        if (! target.isAChildOf (folder) || target == package)
            return refuse (name, "leads outside the folder");

        if (leadsThroughLink (target, folder))
            return refuse (name, "leads through a symbolic link");

        planned = { index, target, path.endsWithChar ('/') || type == typeFolder };
        return juce::Result::ok();
    }

    /** Copies at most `declared` bytes, refusing as soon as the stream gives more than it declared
        or than the budget holds. */
    juce::Result copyBounded (juce::InputStream& in, juce::OutputStream& out, juce::int64 declared,
                              ExpansionBudget& budget, const juce::String& entryName)
    {
        juce::HeapBlock<char> buffer (65536);
        juce::int64 numWritten = 0;

        for (;;)
        {
            const auto numRead = in.read (buffer, 65536);

            // Both the end of the data and a read error end the loop; the comparison with
            // `declared` after it tells a whole entry from a short one.
            if (numRead <= 0)
                break;

            numWritten += numRead;

            // Tested before the write, so a chunk over a limit never reaches the file: an entry
            // declaring 10 bytes whose first read gives 12 fails with nothing written.
            if (numWritten > declared || ! budget.charge (numRead))
                return refuse (entryName, "expands beyond the size it declares or the package's limits");

            if (! out.write (buffer, (size_t) numRead))
                return refuse (entryName, "cannot be written");
        }

        if (numWritten != declared)
            return refuse (entryName, "could not be unpacked completely");

        return juce::Result::ok();
    }

    // An existing target is replaced only once the new data is complete. On an earlier return the
    // TemporaryFile deletes the partial copy as it goes out of scope, and the old file stays as it
    // was.
    juce::Result writeEntry (juce::ZipFile& zip, const PlannedEntry& planned, ExpansionBudget& budget)
    {
        // Planning skipped the null entries, so this index is known to give one.
        const auto& entry = *zip.getEntry (planned.index);
        const auto& target = planned.target;

        if (planned.isFolder)
            return target.createDirectory();

        // Parents are made here because a zip may list a file before its folder entry, or without
        // one.
        if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return refuse (entry.filename, "cannot be written");

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (planned.index));

        if (in == nullptr)
            return refuse (entry.filename, "cannot be read");

        juce::TemporaryFile temp (target);

        {
            // The inner block closes the stream before the move below, since Windows does not
            // replace or move a file that is still open.
            juce::FileOutputStream out (temp.getFile());

            if (! out.openedOk())
                return refuse (entry.filename, "cannot be written");

            const auto copied = copyBounded (*in, out, entry.uncompressedSize, budget, entry.filename);
            // Flushed before the status is read, so that a failure to write the last buffered
            // bytes shows up in it.
            out.flush();

            if (copied.failed())
                return copied;

            if (out.getStatus().failed())
                return refuse (entry.filename, "could not be unpacked completely");
        }

        if (! temp.overwriteTargetFileWithTemporary())
            return refuse (entry.filename, "cannot replace the file already there");

        // Must follow the move, as the target arrives with the temporary file's own time.
        target.setLastModificationTime (entry.fileTime);
        return juce::Result::ok();
    }
} // namespace

juce::int64 PackageUnpacker::getExpansionAllowance (juce::int64 packageBytes) noexcept
{
    // Capping the size first keeps the product from overflowing. A package of 5,000 bytes gives
    // 500,000 and is lifted to 1 MiB, one of 1 MiB may expand to 100 MiB, and from about 10.7
    // million bytes on the result stays at 1 GiB.
    const auto byRatio = juce::jmin (packageBytes, maxTotalBytes) * maxExpansionRatio;
    return juce::jmin (maxTotalBytes, juce::jmax (minRatioAllowance, byRatio));
}

juce::Result PackageUnpacker::unpack (const juce::File& package, const juce::File& folder,
                                      const juce::StringArray& protectedNames)
{
    juce::ZipFile zip (package);

    if (zip.getNumEntries() == 0)
        return juce::Result::fail ("it is not a zip package or holds nothing");

    if (zip.getNumEntries() > maxEntries)
        return juce::Result::fail ("it holds more than " + juce::String (maxEntries) + " entries");

    // Check every entry before writing any: a package with one unsafe entry writes nothing.
    juce::Array<PlannedEntry> plan;
    ExpansionBudget declaredBudget { getExpansionAllowance (package.getSize()) };

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr)
            continue;

        // before anything else reads the name: no string operation is safe on broken UTF-8
        if (! hasUsableName (*entry))
            return juce::Result::fail ("an entry name is not valid UTF-8 or is too long");

        if (entry->filename.isEmpty())
            continue;

        PlannedEntry planned { i, {}, false };
        const auto checked = planEntry (*entry, i, package, folder, protectedNames, planned);

        if (checked.failed())
            return checked;

        // Folders cost nothing. A file of exactly maxEntryBytes passes the first test, and a
        // negative size is caught by charge().
        if (! planned.isFolder && (entry->uncompressedSize > maxEntryBytes || ! declaredBudget.charge (entry->uncompressedSize)))
            return refuse (entry->filename, "would expand beyond the package's limits");

        plan.add (planned);
    }

    // A fresh budget, because planning has already spent the other one on the declared sizes.
    ExpansionBudget writtenBudget { getExpansionAllowance (package.getSize()) };

    for (const auto& planned : plan)
    {
        const auto written = writeEntry (zip, planned, writtenBudget);

        if (written.failed())
            return written;
    }

    return juce::Result::ok();
}

void PackageUnpacker::unpackDroppedPackages (const juce::File& folder, const juce::StringArray& protectedNames)
{
    for (const auto& package : folder.findChildFiles (juce::File::findFiles, false, "*.zip"))
    {
        // Where file names ignore case, the wildcard also finds "A.ZIP"; this exact comparison
        // skips it.
        if (package.getFileExtension() != ".zip" || ! package.existsAsFile())
            continue;

        // Set the package aside before reading it: should unpacking ever bring the process down,
        // the next start-up does not find it again. Its own name stays protected.
        auto kept = package.getSiblingFile (package.getFileName() + failedSuffix);

        // An earlier failure may have left a file of this name, which the move would replace.
        if (kept.exists())
            kept = kept.getNonexistentSibling();

        const bool keptAside = package.moveFileTo (kept);
        const auto& source = keptAside ? kept : package;

        auto names = protectedNames;
        // Without this an entry could put a new ".zip" under the old name, to be picked up by the
        // next sweep.
        names.add (package.getFileName());

        const auto result = unpack (source, folder, names);

        if (result.wasOk())
        {
            source.deleteFile();
            continue;
        }

        displayMessageWindow ("Could not unpack \"" + package.getFileName() + "\": " + result.getErrorMessage()
                       + (keptAside ? ". It was kept as \"" + kept.getFileName() + "\"." : "."));
    }
}
