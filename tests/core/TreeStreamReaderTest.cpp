/*
 * Checks that TreeStreamReader reads what juce::ValueTree writes and refuses anything damaged,
 * oversized or hostile. Good streams come from a sample tree. Bad ones are written byte by byte,
 * since JUCE would not produce them. A stream is a type name ending in a zero byte, a property
 * count with names and values, then a child count with the children in the same form. Tests use
 * both read, which gives an invalid tree on refusal, and isWellFormed, which only judges the
 * bytes; the two must agree.
 */
#include "core/TreeStreamReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    juce::MemoryBlock streamOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    // One property for each kind of value that the reader has to know, including an array inside
    // an array, text with a two-byte character and an integer too large for 32 bits. The child and
    // grandchild make the reader descend twice.
    juce::ValueTree sampleTree()
    {
        juce::ValueTree root ("state");
        root.setProperty ("int", 7, nullptr);
        root.setProperty ("double", 0.25, nullptr);
        root.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9llo")), nullptr);
        root.setProperty ("flag", true, nullptr);
        root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
        root.setProperty ("list", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
        root.setProperty ("blob", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);

        juce::ValueTree child ("child");
        child.setProperty ("x", 1, nullptr);
        child.appendChild (juce::ValueTree ("grandchild"), nullptr);
        root.appendChild (child, nullptr);
        return root;
    }
} // namespace

//==============================================================================
TEST (TreeStreamReader, ReadsWhatJuceWrites)
{
    const auto tree = sampleTree();
    const auto data = streamOf (tree);

    const auto read = TreeStreamReader::read (data.getData(), data.getSize());
    EXPECT_TRUE (read.isEquivalentTo (tree));
}

TEST (TreeStreamReader, EveryTruncationIsRefused)
{
    const auto data = streamOf (sampleTree());

    // Stops one byte short of the full length, which is the one length that is valid. Length 0 is
    // among those refused.
    for (size_t length = 0; length < data.getSize(); ++length)
        EXPECT_FALSE (TreeStreamReader::read (data.getData(), length).isValid()) << length;
}

TEST (TreeStreamReader, RefusesCountsBeyondTheDataAndDeepNesting)
{
    // JUCE writes a count as a length byte followed by that many bytes, lowest first. 0x04, ff,
    // ff, ff, 7f is therefore 2147483647, and the top bit of the length byte makes a number
    // negative: 0x81, 0x05 is -5.
    const juce::uint8 hugeProperties[] = { 't', 0, 0x04, 0xff, 0xff, 0xff, 0x7f };
    const juce::uint8 hugeChildren[] = { 't', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f };
    const juce::uint8 negativeProperties[] = { 't', 0, 0x81, 0x05, 0x00 };
    const juce::uint8 hugeBinary[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 0x08, 0x00 };
    // The value claims two bytes, its 0x07 marks an array, and the item count that follows already
    // runs past those two bytes.
    const juce::uint8 hugeArray[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x01, 0x02, 0x07, 0x04, 0xff, 0xff, 0xff, 0x7f, 0x00 };
    // A small count can be wrong too: nine properties are announced and the data ends after the
    // first.
    const juce::uint8 oversizedCount[] = { 't', 0, 0x01, 0x09, 'a', 0, 0x00 };
    const juce::uint8 emptyName[] = { 't', 0, 0x01, 0x01, 0, 0x00, 0x00 };

    const std::pair<const juce::uint8*, size_t> cases[] = {
        { hugeProperties, sizeof (hugeProperties) }, { hugeChildren, sizeof (hugeChildren) },
        { negativeProperties, sizeof (negativeProperties) }, { hugeBinary, sizeof (hugeBinary) },
        { hugeArray, sizeof (hugeArray) }, { oversizedCount, sizeof (oversizedCount) },
        { emptyName, sizeof (emptyName) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (TreeStreamReader::read (c.first, c.second).isValid()) << c.second;

    // a chain of trees deeper than the limit
    juce::ValueTree deepest ("n");

    // Each turn puts one more tree around the chain. Starting from a single tree, it ends up
    // maxDepth + 2 levels deep.
    for (int i = 0; i < TreeStreamReader::maxDepth + 1; ++i)
    {
        juce::ValueTree parent ("n");
        parent.appendChild (deepest, nullptr);
        deepest = parent;
    }

    const auto deep = streamOf (deepest);
    EXPECT_FALSE (TreeStreamReader::read (deep.getData(), deep.getSize()).isValid());

    // A null pointer is refused even when a length comes with it.
    EXPECT_FALSE (TreeStreamReader::read (nullptr, 10).isValid());
}

TEST (TreeStreamReader, RandomBytesNeverCrash)
{
    // The fixed seed gives the same 2000 inputs on each run, so a failing round can be repeated.
    juce::Random random (1234);
    const auto valid = streamOf (sampleTree());

    for (int round = 0; round < 2000; ++round)
    {
        juce::MemoryBlock data (valid);

        // flip a few bytes of a valid stream, or use noise with a plausible start
        if (round % 2 == 0)
        {
            for (int k = 0; k < 3; ++k)
                data[(size_t) random.nextInt ((int) data.getSize())] = (char) random.nextInt (256);
        }
        else
        {
            // Between 2 and 65 bytes, so that the two set below exist. They form the type name
            // "t", without which most noise would be refused at the name and never reach the
            // counts.
            data.setSize ((size_t) random.nextInt (64) + 2);

            for (size_t i = 0; i < data.getSize(); ++i)
                data[i] = (char) random.nextInt (256);

            data[0] = 't';
            data[1] = 0;
        }

        const auto tree = TreeStreamReader::read (data.getData(), data.getSize());

        // Some inputs are still valid after the changes, for instance when a byte inside a number
        // was hit, so the test asks for agreement and not for refusal.
        EXPECT_EQ (tree.isValid(), TreeStreamReader::isWellFormed (data.getData(), data.getSize()));
    }
}

TEST (TreeStreamReader, RefusesNegativeCountsAndSizes)
{
    // "p" holds an array whose count is the smallest int, written without and with the sign flag:
    // JUCE's reader would count it down through every int
    const juce::uint8 smallestIntItems[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x01, 0x06, 0x07, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00 };
    // 0x84 is a length of four with the sign flag. Negating the smallest int gives no positive
    // number, so a check that relies on turning the sign round would miss this one.
    const juce::uint8 smallestIntSigned[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x01, 0x06, 0x07, 0x84, 0x00, 0x00, 0x00, 0x80, 0x00 };
    const juce::uint8 negativeItems[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x01, 0x03, 0x07, 0x81, 0x05, 0x00 };
    // Here the size of the value is -1, which would become a huge number if taken as unsigned.
    const juce::uint8 negativeValueSize[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x81, 0x01, 0x00 };
    const juce::uint8 smallestIntChildren[] = { 't', 0, 0x00, 0x84, 0x00, 0x00, 0x00, 0x80 };

    const std::pair<const juce::uint8*, size_t> cases[] = {
        { smallestIntItems, sizeof (smallestIntItems) }, { smallestIntSigned, sizeof (smallestIntSigned) },
        { negativeItems, sizeof (negativeItems) }, { negativeValueSize, sizeof (negativeValueSize) },
        { smallestIntChildren, sizeof (smallestIntChildren) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (TreeStreamReader::isWellFormed (c.first, c.second)) << c.second;
}

TEST (TreeStreamReader, RefusesTypesAndNamesThatAreNotUtf8)
{
    // Stray and missing continuation bytes, characters written longer than needed, a surrogate (ed
    // a0 80), a number beyond the last code point (f4 90 80 80) and a five-byte form.
    const char* broken[] = {
        "\xff", "a\x80", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xf8\x88\x80\x80\x80", "ab\xe2\x82", "\xc3",
    };

    // a tree of the given type with one property of the given name, the bytes written as they are
    const auto streamNamed = [] (const char* type, const char* name)
    {
        juce::MemoryOutputStream out;
        // The added byte is the terminating zero, which ends a name in the stream.
        out.write (type, std::strlen (type) + 1);
        out.writeCompressedInt (1);
        out.write (name, std::strlen (name) + 1);
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
        return out.getMemoryBlock();
    };

    // The same bytes are tried as a type and as a property name, since either could be the one
    // left unchecked.
    for (const auto* bytes : broken)
        for (const auto& block : { streamNamed (bytes, "p"), streamNamed ("t", bytes) })
            EXPECT_FALSE (TreeStreamReader::isWellFormed (block.getData(), block.getSize()))
                << juce::String::toHexString (bytes, (int) std::strlen (bytes));

    // every range of valid UTF-8 passes, and comes back unchanged
    const char* valid = "\x7f\xc2\x80\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf";
    // The bytes are the first or last characters of their ranges, such as U+0080, U+0800, U+D7FF
    // and U+E000 on both sides of the surrogates, and U+10FFFF as the very last.
    const auto block = streamNamed (valid, valid);
    const auto tree = TreeStreamReader::read (block.getData(), block.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), juce::String (juce::CharPointer_UTF8 (valid)));
    EXPECT_EQ (tree.getPropertyName (0).toString(), juce::String (juce::CharPointer_UTF8 (valid)));
}

TEST (TreeStreamReader, WorkStaysWithinABudgetLinearInTheBytes)
{
    // one tree with numProperties distinct names and void values, written directly (building
    // it through a ValueTree would itself take quadratic time)
    const auto manyProperties = [] (int numProperties)
    {
        juce::MemoryOutputStream out;
        out.write ("t", 2);
        out.writeCompressedInt (numProperties);

        for (int i = 0; i < numProperties; ++i)
        {
            const auto name = "p" + juce::String (i);
            out.write (name.toRawUTF8(), name.getNumBytesAsUTF8() + 1);
            // A size of 0 is a void value and takes a single byte, so nearly all of the stream is
            // names.
            out.writeCompressedInt (0);
        }

        out.writeCompressedInt (0);
        return out.getMemoryBlock();
    };

    const auto usual = manyProperties (2000);
    EXPECT_TRUE (TreeStreamReader::isWellFormed (usual.getData(), usual.getSize()));

    // Under 800 KB of data, but a set that compares each new name with those before it would need
    // about five billion comparisons. With 2000 names it is about two million, which is accepted.
    const auto hostile = manyProperties (100000);
    EXPECT_FALSE (TreeStreamReader::isWellFormed (hostile.getData(), hostile.getSize()));

    // each distinct type is inserted into JUCE's pool of identifiers, which moves all after it
    juce::MemoryOutputStream distinctTypes;
    distinctTypes.write ("t", 2);
    distinctTypes.writeCompressedInt (0);
    // This time the tree has no properties and 100000 children, each with a type of its own, so a
    // limit on properties alone would not catch it.
    distinctTypes.writeCompressedInt (100000);

    for (int i = 0; i < 100000; ++i)
    {
        const auto type = "c" + juce::String (i);
        distinctTypes.write (type.toRawUTF8(), type.getNumBytesAsUTF8() + 1);
        distinctTypes.writeCompressedInt (0);
        distinctTypes.writeCompressedInt (0);
    }

    EXPECT_FALSE (TreeStreamReader::isWellFormed (distinctTypes.getData(), distinctTypes.getDataSize()));

    // the same number of properties spread over many trees costs only what the bytes allow
    juce::ValueTree spread ("t");

    // 10000 properties in all, five times as many as in the accepted stream above, yet no tree has
    // more than two and the whole stream uses four distinct names.
    for (int i = 0; i < 5000; ++i)
    {
        juce::ValueTree child ("c");
        child.setProperty ("a", i, nullptr);
        child.setProperty ("b", i, nullptr);
        spread.appendChild (child, nullptr);
    }

    const auto spreadBlock = streamOf (spread);
    EXPECT_TRUE (TreeStreamReader::read (spreadBlock.getData(), spreadBlock.getSize()).isEquivalentTo (spread));
}
