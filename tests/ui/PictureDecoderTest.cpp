#include "ui/ImageBox.h"
#include "ui/PictureDecoder.h"

#include "support/Fuzz.h"
#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

// Pictures from outside made the way a damaged download or a hostile package would make them.
// Each decodes to nothing, at once; good ones keep their pixels.

namespace
{
    juce::MemoryBlock bytesOf (std::initializer_list<int> values)
    {
        juce::MemoryBlock b;

        for (const auto v : values)
            b.append (&v, 1); // the low byte (little-endian)

        return b;
    }

    juce::MemoryBlock encoded (juce::ImageFileFormat&& format, const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (format.writeImageToStream (image, out));
        return out.getMemoryBlock();
    }

    /** A w x h picture of four colour bands, half transparent on its lower half. */
    juce::Image bands (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        const juce::Colour colours[] { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::white };

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, colours[x * 4 / w].withAlpha (y < h / 2 ? 1.0f : 0.5f));

        return image;
    }

    //==============================================================================
    void appendBigEndian (juce::MemoryBlock& b, juce::uint32 v)
    {
        const juce::uint8 bytes[] { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v };
        b.append (bytes, 4);
    }

    /** A PNG chunk with a true checksum, so that the reader looks at its content. */
    void appendPngChunk (juce::MemoryBlock& png, const char* type, const juce::MemoryBlock& data)
    {
        juce::MemoryBlock typed (type, 4);
        typed.append (data.getData(), data.getSize());
        appendBigEndian (png, (juce::uint32) data.getSize());
        png.append (typed.getData(), typed.getSize());
        appendBigEndian (png, (juce::uint32) crc32 (0, static_cast<const Bytef*> (typed.getData()), (uInt) typed.getSize()));
    }

    /** Gives every whole chunk of a (damaged) PNG its true checksum again, so that damage inside
        a chunk reaches the code that reads it. */
    void fixPngChecksums (juce::MemoryBlock& png)
    {
        auto* b = static_cast<juce::uint8*> (png.getData());
        size_t at = 8;

        if (png.getSize() < at || b[1] != 'P')
            return;

        while (at + 12 <= png.getSize())
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (b + at);

            if (length > png.getSize() - at - 12)
                break;

            const auto crc = (juce::uint32) crc32 (0, b + at + 4, (uInt) (length + 4));
            const juce::uint8 bytes[] { (juce::uint8) (crc >> 24), (juce::uint8) (crc >> 16), (juce::uint8) (crc >> 8), (juce::uint8) crc };
            std::copy (std::begin (bytes), std::end (bytes), b + at + 8 + length);
            at += length + 12;
        }
    }

    /** An 8-bit RGBA PNG of the stated size holding idat as its one image-data chunk. */
    juce::MemoryBlock pngWith (juce::uint32 width, juce::uint32 height, const juce::MemoryBlock& idat)
    {
        auto png = bytesOf ({ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a });
        juce::MemoryBlock header;
        appendBigEndian (header, width);
        appendBigEndian (header, height);
        header.append (bytesOf ({ 8, 6, 0, 0, 0 }).getData(), 5);
        appendPngChunk (png, "IHDR", header);
        appendPngChunk (png, "IDAT", idat);
        appendPngChunk (png, "IEND", {});
        return png;
    }

    /** A zlib stream whose one dynamic block over-subscribes its code-length code: the reader
        fails with "invalid code lengths set" in the middle of the image data. */
    juce::MemoryBlock invalidCodeLengths()
    {
        juce::MemoryBlock out = bytesOf ({ 0x78, 0x9c });
        juce::uint32 bits = 0;
        int numBits = 0;

        const auto put = [&] (juce::uint32 value, int count)
        {
            bits |= value << numBits;
            numBits += count;

            while (numBits >= 8)
            {
                const auto byte = (juce::uint8) bits;
                out.append (&byte, 1);
                bits >>= 8;
                numBits -= 8;
            }
        };

        put (1, 1);     // the last block
        put (2, 2);     // dynamic codes
        put (0, 5);     // 257 literal codes
        put (0, 5);     // 1 distance code
        put (15, 4);    // 19 code-length codes, each of length 1
        for (int i = 0; i < 19; ++i)
            put (1, 3);
        put (0, 7);
        return out;
    }

    /** A 16 x 16 JPEG with bytes of its frame header overwritten: offsets count from the end of
        the marker, which is followed by the length (2 bytes), the precision (1), the height (2),
        the width (2), the number of components (1), then the first component's id (1) and its
        sampling factors (1). */
    juce::MemoryBlock jpegWithFrameBytes (std::initializer_list<std::pair<size_t, juce::uint8>> changes)
    {
        auto jpeg = encoded (juce::JPEGImageFormat(), bands (16, 16));
        auto* b = static_cast<juce::uint8*> (jpeg.getData());

        for (size_t i = 0; i + 12 < jpeg.getSize(); ++i)
            if (b[i] == 0xff && b[i + 1] == 0xc0)
            {
                for (const auto& [offset, value] : changes)
                    b[i + 2 + offset] = value;

                break;
            }

        return jpeg;
    }

    //==============================================================================
    struct Hostile
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    std::vector<Hostile> hostilePictures()
    {
        auto truncated = encoded (juce::PNGImageFormat(), bands (64, 64));
        truncated.setSize (truncated.getSize() / 2);

        return {
            { "a PNG whose image data has invalid code lengths", pngWith (16, 16, invalidCodeLengths()) },
            { "a PNG cut in its image data", truncated },
            { "a PNG declaring 100000 x 100000", pngWith (100000, 100000, invalidCodeLengths()) },
            { "a PNG wider than the bound", pngWith ((juce::uint32) PictureDecoder::maxSide + 1, 1, invalidCodeLengths()) },
            { "a JPEG with a sampling factor of 0", jpegWithFrameBytes ({ { 9, 0x00 } }) },
            { "a JPEG declaring 65535 x 65535", jpegWithFrameBytes ({ { 3, 0xff }, { 4, 0xff }, { 5, 0xff }, { 6, 0xff } }) },
            { "a GIF", bytesOf ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
                                  0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b }) },
            { "nothing", {} },
        };
    }

    using PictureDecoderTest = gktest::ParamTestFixture;
} // namespace

//==============================================================================
TEST (PictureDecoder, GoodPicturesKeepTheirPixelsWhateverTheirName)
{
    const auto source = bands (40, 20);
    const auto pngBytes = encoded (juce::PNGImageFormat(), source);
    const auto png = PictureDecoder::decode (pngBytes.getData(), pngBytes.getSize());
    ASSERT_TRUE (png.isValid());
    ASSERT_EQ (png.getBounds(), source.getBounds());

    for (const auto& [x, y] : { std::pair { 2, 2 }, { 15, 5 }, { 25, 15 }, { 35, 19 }, { 5, 12 } })
    {
        SCOPED_TRACE (juce::String (x) + ", " + juce::String (y));
        const auto want = source.getPixelAt (x, y), got = png.getPixelAt (x, y);
        EXPECT_NEAR (got.getAlpha(), want.getAlpha(), 1);
        EXPECT_NEAR (got.getRed(), want.getRed(), 2);
        EXPECT_NEAR (got.getGreen(), want.getGreen(), 2);
        EXPECT_NEAR (got.getBlue(), want.getBlue(), 2);
    }

    juce::JPEGImageFormat quality;
    quality.setQuality (1.0f);
    const auto jpegBytes = encoded (std::move (quality), source);
    const auto jpeg = PictureDecoder::decode (jpegBytes.getData(), jpegBytes.getSize());
    ASSERT_TRUE (jpeg.isValid());
    ASSERT_EQ (jpeg.getBounds(), source.getBounds());
    EXPECT_GT (jpeg.getPixelAt (2, 2).getRed(), 200);
    EXPECT_LT (jpeg.getPixelAt (2, 2).getBlue(), 60);
    EXPECT_GT (jpeg.getPixelAt (25, 2).getBlue(), 200);

    // Told by its bytes: a PNG called ".jpg" is still a PNG.
    const TempUserRoot root;
    const auto misnamed = root.getRoot().getChildFile ("cover.jpg");
    ASSERT_TRUE (misnamed.replaceWithData (pngBytes.getData(), pngBytes.getSize()));
    EXPECT_EQ (PictureDecoder::loadFrom (misnamed).getBounds(), source.getBounds());
}

// Through the box that shows news pictures, pack covers, preset and space images.
TEST_F (PictureDecoderTest, HostilePicturesShowNothingInAnImageBox)
{
    ImageBox box;
    box.setSize (100, 100);
    const auto folder = root.getRoot().getChildFile ("pictures");
    ASSERT_TRUE (folder.createDirectory());
    int n = 0;

    for (const auto& h : hostilePictures())
    {
        SCOPED_TRACE (h.name);
        const auto file = folder.getChildFile ("picture" + juce::String (n++) + ".png");
        ASSERT_TRUE (file.replaceWithData (h.bytes.getData(), h.bytes.getSize()));

        box.setImageFile (file);
        EXPECT_FALSE (box.getImage().isValid());
    }

    // A pipe where a picture was expected: opening it would wait for a writer for ever.
    const auto pipe = folder.getChildFile ("pipe.png");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    box.setImageFile (pipe);
    EXPECT_FALSE (box.getImage().isValid());

    const auto good = folder.getChildFile ("good.png");
    const auto goodBytes = encoded (juce::PNGImageFormat(), bands (8, 8));
    ASSERT_TRUE (good.replaceWithData (goodBytes.getData(), goodBytes.getSize()));
    box.setImageFile (good);
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (8, 8));
}

// Damaged PNGs (most with true checksums, so that the damage reaches the chunks' readers) and
// JPEGs decode within the bounds or not at all; none crashes or takes long (the run prints its
// slowest input).
TEST (HostilePictures, FuzzedPicturesDecodeWithinTheBoundsOrNotAtAll)
{
    juce::JPEGImageFormat rough;
    rough.setQuality (0.3f);
    const juce::MemoryBlock seeds[] = {
        encoded (juce::PNGImageFormat(), bands (24, 16)),
        encoded (juce::PNGImageFormat(), bands (24, 16).convertedToFormat (juce::Image::RGB)),
        encoded (juce::JPEGImageFormat(), bands (24, 16)),
        encoded (std::move (rough), bands (33, 7)),
        pngWith (16, 16, invalidCodeLengths()),
    };

    juce::Random random (1234);
    gktest::SlowestInput slowest ("pictures");
    const int count = gktest::fuzzCount (2000);

    for (int i = 0; i < count; ++i)
    {
        auto bytes = gktest::mutate (seeds[random.nextInt ((int) std::size (seeds))], random);

        if (random.nextInt (4) != 0)
            fixPngChecksums (bytes);

        slowest.time (i, [&]
        {
            const auto image = PictureDecoder::decode (bytes.getData(), bytes.getSize());

            if (image.isValid())
            {
                EXPECT_TRUE (PictureDecoder::isWithinBounds (image.getWidth(), image.getHeight())) << "input " << i;
            }
        });
    }
}
