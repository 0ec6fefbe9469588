#include "core/TreeStreamReader.h"

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock streamOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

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

    for (size_t length = 0; length < data.getSize(); ++length)
        EXPECT_FALSE (TreeStreamReader::read (data.getData(), length).isValid()) << length;
}

TEST (TreeStreamReader, RefusesCountsBeyondTheDataAndDeepNesting)
{
    const juce::uint8 hugeProperties[] = { 't', 0, 0x04, 0xff, 0xff, 0xff, 0x7f };
    const juce::uint8 hugeChildren[] = { 't', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f };
    const juce::uint8 negativeProperties[] = { 't', 0, 0x81, 0x05, 0x00 };
    const juce::uint8 hugeBinary[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 0x08, 0x00 };
    const juce::uint8 hugeArray[] = { 't', 0, 0x01, 0x01, 'p', 0, 0x01, 0x02, 0x07, 0x04, 0xff, 0xff, 0xff, 0x7f, 0x00 };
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

    for (int i = 0; i < TreeStreamReader::maxDepth + 1; ++i)
    {
        juce::ValueTree parent ("n");
        parent.appendChild (deepest, nullptr);
        deepest = parent;
    }

    const auto deep = streamOf (deepest);
    EXPECT_FALSE (TreeStreamReader::read (deep.getData(), deep.getSize()).isValid());

    EXPECT_FALSE (TreeStreamReader::read (nullptr, 10).isValid());
}

TEST (TreeStreamReader, RandomBytesNeverCrash)
{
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
            data.setSize ((size_t) random.nextInt (64) + 2);

            for (size_t i = 0; i < data.getSize(); ++i)
                data[i] = (char) random.nextInt (256);

            data[0] = 't';
            data[1] = 0;
        }

        const auto tree = TreeStreamReader::read (data.getData(), data.getSize());

        EXPECT_EQ (tree.isValid(), TreeStreamReader::isWellFormed (data.getData(), data.getSize()));
    }
}
