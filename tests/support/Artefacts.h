#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gktest
{
    /** Writes image as a PNG named fileName into the build tree's artefact folder, to be looked at,
        and returns the file (an empty File when it could not be written). */
    inline juce::File saveArtefact (const juce::Image& image, const juce::String& fileName)
    {
        auto dir = juce::File (GK_TEST_ARTEFACT_DIR);
        dir.createDirectory();

        auto file = dir.getChildFile (fileName);
        file.deleteFile();

        {
            juce::FileOutputStream out (file);

            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
                return {};
        }

        return file;
    }

    /** The pixels of image, not nearly transparent, whose red, green and blue differ by more than
        tolerance: coloured, not grey. */
    inline int countColouredPixels (const juce::Image& image, int tolerance = 4)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = data.getPixelColour (x, y);

                if (c.getAlpha() < 32)
                    continue;

                const int hi = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
                const int lo = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
                n += hi - lo > tolerance ? 1 : 0;
            }

        return n;
    }

    /** True when a and b (of one size) hold the same pixels. */
    inline bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;

        return true;
    }

    /** The pixels in area of image whose red, green and blue are each within tolerance of target's. */
    inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour target, int tolerance)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto clipped = area.getIntersection (image.getBounds());
        int n = 0;

        for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
            for (int x = clipped.getX(); x < clipped.getRight(); ++x)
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
