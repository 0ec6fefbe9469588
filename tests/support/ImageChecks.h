#pragma once

#include <juce_graphics/juce_graphics.h>

namespace gktest
{
    /** True when both images have the same size and every pixel equal. */
    inline bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    /** Writes image as a PNG named fileName into the build tree's artefact folder (to be looked
        at) and returns the file; an existing file is replaced. An empty file on failure. */
    inline juce::File writeArtefact (const juce::Image& image, const juce::String& fileName)
    {
        auto dir = juce::File (GK_TEST_ARTEFACT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (fileName);
        file.deleteFile();

        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return {};

        return file;
    }
} // namespace gktest
