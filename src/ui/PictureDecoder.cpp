#include "PictureDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE without including it
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>

namespace
{
    /** Progressive JPEGs of real cameras and editors hold a dozen scans; thousands of tiny
        scans only make the decoder redo the whole picture again and again. */
    constexpr int maxJpegScans = 256;

    /** Enough for the coefficients of a progressive picture of maxPixels. */
    constexpr long maxJpegMemory = 256L * 1024 * 1024;

    bool hasSignature (const juce::uint8* bytes, size_t numBytes, std::initializer_list<juce::uint8> signature) noexcept
    {
        if (numBytes < signature.size())
            return false;

        return std::equal (signature.begin(), signature.end(), bytes);
    }

    //==============================================================================
    juce::Image decodePng (const void* data, size_t numBytes)
    {
        png_image png {};
        png.version = PNG_IMAGE_VERSION;

        // The simplified reader catches its own errors and frees what it holds on failure.
        if (png_image_begin_read_from_memory (&png, data, numBytes) == 0)
            return {};

        if (! PictureDecoder::isWithinBounds (png.width, png.height))
        {
            png_image_free (&png);
            return {};
        }

       #if JUCE_BIG_ENDIAN
        png.format = PNG_FORMAT_ARGB;
       #else
        png.format = PNG_FORMAT_BGRA; // the byte order of juce::PixelARGB in memory
       #endif

        juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false, juce::SoftwareImageType());

        {
            const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

            if (png_image_finish_read (&png, nullptr, bitmap.data, bitmap.lineStride, nullptr) == 0)
            {
                png_image_free (&png);
                return {};
            }

            for (int y = 0; y < bitmap.height; ++y)
            {
                auto* pixels = reinterpret_cast<juce::PixelARGB*> (bitmap.getLinePointer (y));

                for (int x = 0; x < bitmap.width; ++x)
                    pixels[x].premultiply();
            }
        }

        png_image_free (&png);
        return image;
    }

    //==============================================================================
    /** Everything of a JPEG decode that must outlive a jump out of the library: made by the
        caller before the jump point, so nothing is skipped when the jump lands. */
    struct JpegDecode
    {
        jpeg_error_mgr errors {}; // first: the library's error pointer leads back to the whole
        jpeg_progress_mgr progress {};
        std::jmp_buf exit {};
        jpeg_decompress_struct info {};
        std::vector<juce::uint8> pixels;
        int width = 0, height = 0;
    };

    [[noreturn]] void leaveJpegDecode (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegDecode*> (info->err)->exit, 1);
    }

    void ignoreJpegMessage (j_common_ptr) {}
    void ignoreJpegMessageLevel (j_common_ptr, int) {}

    void limitJpegScans (j_common_ptr info)
    {
        if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
            leaveJpegDecode (info);
    }

    /** The decode proper; any error jumps out of it (its locals are plain values). */
    bool readJpeg (JpegDecode& d, const juce::uint8* data, size_t numBytes)
    {
        auto& info = d.info;
        jpeg_create_decompress (&info);
        info.progress = &d.progress;
        info.mem->max_memory_to_use = maxJpegMemory;
        jpeg_mem_src (&info, data, (unsigned long) numBytes);

        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK
            || ! PictureDecoder::isWithinBounds (info.image_width, info.image_height))
            return false;

        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);

        if (info.output_components != 3 || ! PictureDecoder::isWithinBounds (info.output_width, info.output_height))
            return false;

        d.width = (int) info.output_width;
        d.height = (int) info.output_height;
        const auto stride = (size_t) d.width * 3;
        d.pixels.resize (stride * (size_t) d.height);

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = d.pixels.data() + stride * info.output_scanline;

            if (jpeg_read_scanlines (&info, &row, 1) != 1)
                return false;
        }

        jpeg_finish_decompress (&info);
        return true;
    }

    bool runJpegDecode (JpegDecode& d, const juce::uint8* data, size_t numBytes)
    {
        d.info.err = jpeg_std_error (&d.errors);
        d.errors.error_exit = leaveJpegDecode;
        d.errors.output_message = ignoreJpegMessage;
        d.errors.emit_message = ignoreJpegMessageLevel;
        d.progress.progress_monitor = limitJpegScans;

        if (setjmp (d.exit) != 0)
        {
            jpeg_destroy_decompress (&d.info);
            return false;
        }

        const bool decoded = readJpeg (d, data, numBytes);
        jpeg_destroy_decompress (&d.info);
        return decoded;
    }

    juce::Image decodeJpeg (const juce::uint8* data, size_t numBytes)
    {
        JpegDecode d;

        if (! runJpegDecode (d, data, numBytes))
            return {};

        juce::Image image (juce::Image::RGB, d.width, d.height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
        const auto* source = d.pixels.data();

        for (int y = 0; y < d.height; ++y)
        {
            auto* line = bitmap.getLinePointer (y);

            for (int x = 0; x < d.width; ++x, source += 3)
                reinterpret_cast<juce::PixelRGB*> (line + x * bitmap.pixelStride)->setARGB (0xff, source[0], source[1], source[2]);
        }

        return image;
    }
} // namespace

//==============================================================================
bool PictureDecoder::isWithinBounds (juce::int64 width, juce::int64 height) noexcept
{
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

juce::Image PictureDecoder::decode (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (hasSignature (bytes, numBytes, { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }))
        return decodePng (data, numBytes);

    if (hasSignature (bytes, numBytes, { 0xff, 0xd8, 0xff }))
        return decodeJpeg (bytes, numBytes);

    return {}; // GIF and everything else
}

juce::Image PictureDecoder::loadFrom (const juce::File& file)
{
    // Only a regular file: opening a pipe or a device would wait for a writer, or for ever.
    struct stat info {};

    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0
        || ! S_ISREG (info.st_mode) || info.st_size <= 0 || info.st_size > maxFileBytes)
        return {};

    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;

    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes) == 0)
        return {};

    return decode (bytes.getData(), bytes.getSize());
}
