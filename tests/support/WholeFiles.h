#pragma once

#include "core/SafeFileWriter.h"

#include <juce_core/juce_core.h>

namespace gktest
{
    /** Writes text as file's whole content in one step, the way the product's saves and downloads
        place their files. A preset folder a worker is scanning must never see a file half
        written, nor juce::replaceWithText's temporary sibling, which for a file that does not
        exist yet looks like a preset of its own and may be imported in its place. */
    inline bool writeWholeFile (const juce::File& file, const juce::String& text)
    {
        const auto bytes = text.toStdString();
        return file.getParentDirectory().createDirectory()
            && SafeFileWriter::replaceWithData (file, bytes.data(), bytes.size());
    }
} // namespace gktest
