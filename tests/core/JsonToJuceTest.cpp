#include "core/JsonToJuce.h"

#include <gtest/gtest.h>

namespace
{
    juce::ValueTree read (const juce::String& json, bool expectedResult = true)
    {
        juce::ValueTree tree ("response");
        JsonToJuceReader reader;
        EXPECT_EQ (reader.ReadJsonSynchronous (json, tree), expectedResult) << json;
        return tree;
    }
} // namespace

TEST (JsonToJuceReader, EmptyObjectAddsNothing)
{
    const auto tree = read ("{}");
    EXPECT_EQ (tree.getNumChildren(), 0);
    EXPECT_EQ (tree.getNumProperties(), 0);
}

TEST (JsonToJuceReader, NonJsonFailsAndLeavesTheTree)
{
    juce::ValueTree tree ("response");
    tree.setProperty ("keep", 1, nullptr);

    for (auto text : { "not json", "{\"a\": ", "<html></html>", "" })
    {
        JsonToJuceReader reader;
        EXPECT_FALSE (reader.ReadJsonSynchronous (text, tree)) << text;
    }

    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

TEST (JsonToJuceReader, ObjectsBecomeChildrenAndScalarsKeepTheirType)
{
    const auto tree = read (R"({"a": 1, "b": {"c": true}, "d": 2.5, "e": "x", "n": null})");

    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "b");
    EXPECT_TRUE (tree.getChild (0)["c"].isBool());
    EXPECT_TRUE ((bool) tree.getChild (0)["c"]);

    EXPECT_TRUE (tree["a"].isInt());
    EXPECT_EQ ((int) tree["a"], 1);
    EXPECT_TRUE (tree["d"].isDouble());
    EXPECT_EQ (tree["e"].toString(), "x");
    EXPECT_TRUE (tree.hasProperty ("n"));
    EXPECT_TRUE (tree["n"].isVoid());
}

TEST (JsonToJuceReader, ObjectKeysAreWalkedInReverse)
{
    const auto tree = read (R"({"first": {}, "second": [], "third": {}})");
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "third");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "second");
    EXPECT_EQ (tree.getChild (2).getType().toString(), "first");
}

TEST (JsonToJuceReader, ArrayItemsBecomeObjectAndArrayChildrenInOrder)
{
    const auto tree = read (R"({"list": [ {"x": 1}, [2] ]})");
    const auto list = tree.getChildWithName ("list");

    ASSERT_EQ (list.getNumChildren(), 2);
    EXPECT_EQ (list.getChild (0).getType().toString(), "object");
    EXPECT_EQ ((int) list.getChild (0)["x"], 1);
    EXPECT_EQ (list.getChild (1).getType().toString(), "array");
    EXPECT_EQ (list.getChild (1)["0"].toString(), "2");
    EXPECT_TRUE (list.getChild (1)["0"].isString());
}

TEST (JsonToJuceReader, ScalarsInArraysAreIndexedStrings)
{
    const auto mixed = read (R"([1, {"a": 2}, 3, true])");
    EXPECT_EQ (mixed["0"].toString(), "1");
    EXPECT_EQ (mixed["2"].toString(), "3");
    EXPECT_EQ (mixed["3"].toString(), "1"); // JUCE's text for true
    ASSERT_EQ (mixed.getNumChildren(), 1);
    EXPECT_EQ ((int) mixed.getChild (0)["a"], 2);

    EXPECT_EQ (read ("[5]")["0"].toString(), "5");
    EXPECT_EQ (read ("[]").getNumChildren(), 0);
}

TEST (JsonToJuceReader, InvalidTargetIsLeftAlone)
{
    juce::ValueTree invalid;
    JsonToJuceReader reader;
    EXPECT_TRUE (reader.ReadJsonSynchronous ("{\"a\": 1}", invalid));
    EXPECT_FALSE (invalid.isValid());
}

TEST (JsonToJuceReader, RefusesHostileNestingWithoutCrashing)
{
    const int deep = 100000;
    const auto hostile = juce::String::repeatedString ("[", deep) + juce::String::repeatedString ("]", deep);
    const auto tree = read (hostile, false);
    EXPECT_EQ (tree.getNumChildren(), 0);

    // just inside the limit is fine, and brackets inside strings do not count
    const int limit = JsonToJuceReader::maxDepth;
    const auto ok = juce::String::repeatedString ("[", limit) + juce::String::repeatedString ("]", limit);
    read (ok, true);
    EXPECT_EQ (JsonToJuceReader::measureNestingDepth (R"({"s": "[[[[{{{{\"[["})"), 1);
}
