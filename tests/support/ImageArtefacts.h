#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace gktest
{
    /** Writes image as a PNG named name into the build tree's artefact folder (to be looked at)
        and returns the file; an empty File when it could not be written. */
    inline juce::File saveArtefact (const juce::Image& image, const juce::String& name)
    {
        const juce::File dir (GK_TEST_ARTEFACT_DIR);
        dir.createDirectory();

        auto file = dir.getChildFile (name);
        file.deleteFile();

        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return {};

        return file;
    }

    /** The number of pixels in area whose red, green and blue each lie within tolerance of
        target's. */
    inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour target, int tolerance)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        area = area.getIntersection (image.getBounds());
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = data.getPixelColour (x, y);

                if (std::abs (c.getRed() - target.getRed()) <= tolerance
                    && std::abs (c.getGreen() - target.getGreen()) <= tolerance
                    && std::abs (c.getBlue() - target.getBlue()) <= tolerance)
                    ++n;
            }

        return n;
    }
} // namespace gktest
