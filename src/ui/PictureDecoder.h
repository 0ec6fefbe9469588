#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    Decodes pictures that come from outside (downloads, package contents, files the user picks)
    so that no bytes can take the process down or hold it for long.

    JUCE's loaders on this system hand PNG and JPEG to the system libraries with error callbacks
    that return, after which the libraries go on with broken state; its GIF loader has no bounds
    at all. Here PNG goes through libpng's simplified reader, which leaves a failed decode by
    itself, and JPEG through libjpeg with an error manager that jumps out of the decode. The
    format is told by the leading bytes, never by the file name. GIF and anything else give a
    null image, as does any picture declaring more than maxSide pixels on a side or more than
    maxPixels in all, and any file larger than maxFileBytes.

    The embedded resources of the plug-in itself may keep JUCE's loaders.

    No state; any thread.
*/
class PictureDecoder
{
public:
    static constexpr int maxSide = 8192;
    static constexpr juce::int64 maxPixels = 4096 * 4096;
    static constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;

    /** The picture held by the bytes: ARGB for a PNG, RGB for a JPEG; a null image when they
        are not a PNG or JPEG that decodes whole within the bounds. */
    static juce::Image decode (const void* data, size_t numBytes);

    /** The picture of a regular file of at most maxFileBytes (see decode); a null image for
        anything else, a device or a pipe among them. */
    static juce::Image loadFrom (const juce::File& file);

    /** Whether a picture of width x height lies within the bounds. */
    static bool isWithinBounds (juce::int64 width, juce::int64 height) noexcept;

private:
    PictureDecoder() = delete;
};
