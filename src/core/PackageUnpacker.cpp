#include "PackageUnpacker.h"

#include "ui/DisplayWindow.h"

namespace
{
    // The file type in the high bits of a zip entry's external attributes (Unix st_mode).
    constexpr juce::uint32 typeUnspecified = 0x0, typeFolder = 0x4, typeRegular = 0x8;

    struct PlannedEntry
    {
        int index;
        juce::File target;
        bool isFolder;
    };

    juce::Result refuse (const juce::String& entryName, const juce::String& reason)
    {
        return juce::Result::fail ("the entry \"" + entryName + "\" " + reason);
    }

    bool leadsThroughLink (const juce::File& target, const juce::File& folder)
    {
        for (auto f = target; f != folder && f.isAChildOf (folder); f = f.getParentDirectory())
            if (f.isSymbolicLink())
                return true;

        return false;
    }

    /** Checks one entry; on success fills `planned`. */
    juce::Result planEntry (const juce::ZipFile::ZipEntry& entry, int index, const juce::File& package,
                            const juce::File& folder, const juce::StringArray& protectedNames,
                            PlannedEntry& planned)
    {
        const auto name = entry.filename;
        const auto path = name.replaceCharacter ('\\', '/');
        const auto type = (entry.externalFileAttributes >> 28) & 0xf;

        if (entry.isSymbolicLink || (type != typeUnspecified && type != typeRegular && type != typeFolder))
            return refuse (name, "is not a regular file or folder");

        auto parts = juce::StringArray::fromTokens (path, "/", "");
        parts.removeEmptyStrings();
        parts.removeString (".");

        if (path.startsWithChar ('/') || path.containsChar (':') || parts.contains ("..") || parts.isEmpty())
            return refuse (name, "leads outside the folder");

        if (protectedNames.contains (parts[0], true))
            return refuse (name, "would replace the system's own files");

        const auto target = folder.getChildFile (parts.joinIntoString ("/"));

        if (! target.isAChildOf (folder) || target == package)
            return refuse (name, "leads outside the folder");

        if (leadsThroughLink (target, folder))
            return refuse (name, "leads through a symbolic link");

        planned = { index, target, path.endsWithChar ('/') || type == typeFolder };
        return juce::Result::ok();
    }

    juce::Result writeEntry (juce::ZipFile& zip, const PlannedEntry& planned)
    {
        const auto& entry = *zip.getEntry (planned.index);
        const auto& target = planned.target;

        if (planned.isFolder)
            return target.createDirectory();

        if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return refuse (entry.filename, "cannot be written");

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (planned.index));

        if (in == nullptr)
            return refuse (entry.filename, "cannot be read");

        juce::TemporaryFile temp (target);

        {
            juce::FileOutputStream out (temp.getFile());

            if (! out.openedOk())
                return refuse (entry.filename, "cannot be written");

            const auto numWritten = out.writeFromInputStream (*in, -1);
            out.flush();

            if (out.getStatus().failed() || numWritten != entry.uncompressedSize)
                return refuse (entry.filename, "could not be unpacked completely");
        }

        if (! temp.overwriteTargetFileWithTemporary())
            return refuse (entry.filename, "cannot replace the file already there");

        target.setLastModificationTime (entry.fileTime);
        return juce::Result::ok();
    }
} // namespace

juce::Result PackageUnpacker::unpack (const juce::File& package, const juce::File& folder,
                                      const juce::StringArray& protectedNames)
{
    juce::ZipFile zip (package);

    if (zip.getNumEntries() == 0)
        return juce::Result::fail ("it is not a zip package or holds nothing");

    // Check every entry before writing any: a package with one unsafe entry writes nothing.
    juce::Array<PlannedEntry> plan;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr || entry->filename.isEmpty())
            continue;

        PlannedEntry planned { i, {}, false };
        const auto checked = planEntry (*entry, i, package, folder, protectedNames, planned);

        if (checked.failed())
            return checked;

        plan.add (planned);
    }

    for (const auto& planned : plan)
    {
        const auto written = writeEntry (zip, planned);

        if (written.failed())
            return written;
    }

    return juce::Result::ok();
}

void PackageUnpacker::unpackDroppedPackages (const juce::File& folder, const juce::StringArray& protectedNames)
{
    for (const auto& package : folder.findChildFiles (juce::File::findFiles, false, "*.zip"))
    {
        if (package.getFileExtension() != ".zip" || ! package.existsAsFile())
            continue;

        const auto result = unpack (package, folder, protectedNames);

        if (result.wasOk())
        {
            package.deleteFile();
            continue;
        }

        auto kept = package.getSiblingFile (package.getFileName() + failedSuffix);

        if (kept.exists())
            kept = kept.getNonexistentSibling();

        const bool keptAside = package.moveFileTo (kept);

        displayMessageWindow ("Could not unpack \"" + package.getFileName() + "\": " + result.getErrorMessage()
                       + (keptAside ? ". It was kept as \"" + kept.getFileName() + "\"." : "."));
    }
}
