/*
 * Checks how JSON text is turned into a ValueTree, and that text which is nested too deeply or
 * would upset JUCE's parser is refused before it gets there. The early tests fix the mapping:
 * objects and arrays become children, scalars become properties, and array items are named by
 * their index. The later ones work on measureNestingDepth, whose answer above maxDepth means
 * refusal even for text with few brackets. The fuzz test ties the two together by comparing the
 * measured depth with the depth of what was really parsed.
 */
#include "core/JsonToJuce.h"

#include "support/Fuzz.h"

#include <gtest/gtest.h>

namespace
{
    // Reads into a fresh tree and returns it even when the read was expected to fail, so callers
    // can also check that a refused text added nothing.
    juce::ValueTree read (const juce::String& json, bool expectedResult = true)
    {
        juce::ValueTree tree ("response");
        JsonToJuceReader reader;
        EXPECT_EQ (reader.ReadJsonSynchronous (json, tree), expectedResult) << json;
        return tree;
    }

    // Counts container levels: a scalar is 0, an empty array or object is 1, and [[1], 2] is 2,
    // because the deepest item decides.
    int depthOf (const juce::var& value)
    {
        int deepest = 0;

        if (const auto* array = value.getArray())
        {
            for (const auto& item : *array)
                deepest = juce::jmax (deepest, depthOf (item));
        }
        else if (auto* object = value.getDynamicObject())
        {
            for (const auto& property : object->getProperties())
                deepest = juce::jmax (deepest, depthOf (property.value));
        }
        else
        {
            return 0;
        }

        return deepest + 1;
    }

    // Unlike the version for values, a node without children already counts as 1, so the root of
    // an untouched tree has depth 1.
    int depthOf (const juce::ValueTree& tree)
    {
        int deepest = 0;

        for (const auto& child : tree)
            deepest = juce::jmax (deepest, depthOf (child));

        return deepest + 1;
    }

    /** Changes a few characters of the text to ones the JSON grammar cares about. */
    juce::String mutateText (const juce::String& text, juce::Random& random)
    {
        // Besides brackets and quotes there are escapes cut short or with a wrong digit, and
        // multi-byte characters, which separate character positions from byte positions.
        static const char* const pieces[] = { "[", "]", "{", "}", "\"", "'", "\\", ",", ":", " ", "1", "-", ".5e3",
                                              "a", "\\u00", "\\u12x4", "true", "null", "\xc3\xa9", "\xf0\x9f\x8e\xb5" };
        auto result = text;
        const int numSteps = 1 + random.nextInt (4);

        for (int step = 0; step < numSteps; ++step)
        {
            // The upper bound is one past the last character, so a piece can also be appended. It
            // also keeps the argument of nextInt above zero once the text has become empty.
            const auto at = random.nextInt (result.length() + 1);
            // The pieces hold UTF-8 bytes outside ASCII, so the encoding is named explicitly; the
            // plain char constructor of juce::String is meant for ASCII.
            const auto piece = juce::String (juce::CharPointer_UTF8 (pieces[random.nextInt ((int) std::size (pieces))]));

            // The four cases overwrite one character, insert a run of 1 to 300 copies, delete 1 to
            // 8 characters, or cut off the rest. A cut at 0 leaves an empty text, which later
            // steps can fill again.
            switch (random.nextInt (4))
            {
                case 0:  result = result.replaceSection (at, 1, piece); break;
                case 1:  result = result.replaceSection (at, 0, juce::String::repeatedString (piece, 1 + random.nextInt (300))); break;
                case 2:  result = result.replaceSection (at, 1 + random.nextInt (8), {}); break;
                default: result = result.substring (0, at); break;
            }
        }

        return result;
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
    // One tree serves all four texts, so anything that a failed read wrote, such as a half-read
    // "a", would still be there at the final counts.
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
    // A null value is stored as a void property, so hasProperty is what tells it from a key that
    // was absent.
    EXPECT_TRUE (tree.hasProperty ("n"));
    EXPECT_TRUE (tree["n"].isVoid());
}

TEST (JsonToJuceReader, ObjectKeysAreWalkedInReverse)
{
    // Empty containers still become children, and an array is placed among the objects to show
    // that both kinds follow the same reversed order.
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
    // The number 2 is stored as text under its index, whereas a scalar under an object key keeps
    // its type.
    EXPECT_EQ (list.getChild (1)["0"].toString(), "2");
    EXPECT_TRUE (list.getChild (1)["0"].isString());
}

TEST (JsonToJuceReader, ScalarsInArraysAreIndexedStrings)
{
    // The index counts all items, not just the scalars: the object at position 1 becomes a child
    // and uses up that number, so the next scalar is "2".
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
    // The result reports on the text, not on the target: valid JSON gives true although the
    // invalid tree can take nothing in.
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
    // Exactly maxDepth levels are still accepted, so the limit is inclusive.
    const auto ok = juce::String::repeatedString ("[", limit) + juce::String::repeatedString ("]", limit);
    read (ok, true);
    EXPECT_EQ (JsonToJuceReader::measureNestingDepth (R"({"s": "[[[[{{{{\"[["})"), 1);
}

TEST (JsonToJuceReader, StringsInEitherQuoteHideNoNesting)
{
    const int deep = 100000;
    const auto opens = juce::String::repeatedString ("[", deep);

    // JUCE's parser reads the single-quoted string (and takes a quote after a minus sign as a
    // digit), so the brackets after it are real nesting
    for (const auto& hostile : { "['\"'," + opens, "[\"'\"," + opens, "['\\'\"'," + opens, "{\"k\": '\\\'\"'," + opens,
                                 "[-'," + opens, "[- \n\"," + opens, "[-]," + opens })
    {
        // These brackets are never closed, so the parser would reject the text in any case.
        // Measuring the depth separately proves that the scan saw the nesting and was not misled
        // by the quotes.
        EXPECT_GT (JsonToJuceReader::measureNestingDepth (hostile), JsonToJuceReader::maxDepth) << hostile.substring (0, 12);
        EXPECT_EQ (read (hostile, false).getNumChildren(), 0);
    }

    // a minus sign at the very end would make JUCE's parser read past the text
    for (const auto* text : { "[-", "[1, - \n", "{\"a\": -" })
    {
        // A text like "[-" has a single bracket, so a depth above the limit is here the sign of
        // refusal and not a real count.
        EXPECT_GT (JsonToJuceReader::measureNestingDepth (text), JsonToJuceReader::maxDepth) << text;
        read (text, false);
    }

    // A minus sign inside a string, or directly before a digit, is ordinary, so just the outer
    // array is counted.
    EXPECT_EQ (JsonToJuceReader::measureNestingDepth ("[\"-\", '-', -1]"), 1);

    // nor may a number overflow the parser's 64-bit integer; long fractions and exponents are fine
    for (const auto* text : { "[1234567890123456789]", "{\"a\": -1234567890123456789.5}", "[0, 99999999999999999999e3]",
                              "[1e1234567890]", "[2.5E+0001234567890]" })
        EXPECT_GT (JsonToJuceReader::measureNestingDepth (text), JsonToJuceReader::maxDepth) << text;

    // These values lie on the accepted side. The integer has 18 digits, and the exponent has 9
    // once its leading zeros are dropped, against the 10 of 0001234567890 refused above.
    const auto numbers = read ("{\"n\": 123456789012345678, \"x\": 0.12345678901234567890123, \"e\": -1e-000000000000123456789}");
    EXPECT_EQ ((juce::int64) numbers["n"], (juce::int64) 123456789012345678);
    // The exponent is so small that the value underflows to zero. Negative and positive zero
    // compare equal, so the sign is not tested.
    EXPECT_EQ ((double) numbers["e"], -0.0);

    // and brackets inside either kind of string count for nothing
    EXPECT_EQ (JsonToJuceReader::measureNestingDepth ("['[[[\"{{', \"'[[\\\"[\"]"), 1);
    // The parser must agree with the scan about where the string ends: the double quote inside the
    // single-quoted string is plain content.
    EXPECT_EQ (read ("['[[[\"{{', \"'[[\\\"[\"]")["0"].toString(), "[[[\"{{");
}

TEST (JsonToJuceReader, FuzzedTextsNeverCrashNorNestTooDeep)
{
    const int limit = JsonToJuceReader::maxDepth;
    // Two of the seeds stop two levels short of the limit, so a small insertion or deletion leaves
    // a text on either side of it.
    const juce::String seeds[] = {
        R"({"name": "preset", "list": [1, 2.5, -3e2, true, null, {"a": 'b'}], "nested": {"x": [[], {}]}})",
        "{\"s\": \"esc \\\" \\u00e9 [\", 'q': 'it\\'s [ {'}",
        juce::String::repeatedString ("[", limit - 2) + juce::String::repeatedString ("]", limit - 2),
        juce::String::repeatedString ("{\"k\":", limit - 2) + "1" + juce::String::repeatedString ("}", limit - 2),
        "['\"'," + juce::String::repeatedString ("[", 2000),
        "[-1, \"-'\", [[]]]",
    };

    // A fixed seed gives the same sequence on each run, so the index printed on a failure leads
    // back to the same text.
    juce::Random random (1116);
    gktest::SlowestInput slowest ("JSON texts");
    const int count = gktest::fuzzCount (2000);

    for (int i = 0; i < count; ++i)
    {
        const auto text = mutateText (seeds[random.nextInt ((int) std::size (seeds))], random);

        slowest.time (i, [&]
                      {
                          // Each text gets its own tree; a shared one would gather children from
                          // earlier texts and blur the depth check.
                          juce::ValueTree tree ("response");
                          JsonToJuceReader reader;

                          if (reader.ReadJsonSynchronous (text, tree))
                          {
                              // A failed assertion here leaves just the lambda, not the test, so
                              // the loop goes on to the checks below.
                              ASSERT_LE (depthOf (tree), limit + 2) << i;
                          }
                      });

        // the check may count too deep, never too shallow (the texts stay shallow enough for
        // JUCE's parser; what the check refuses is not given to it)
        juce::var parsed;

        // The order of the two conditions matters: the depth is measured first, and the short
        // circuit keeps a refused text away from JUCE's recursive parser.
        if (JsonToJuceReader::measureNestingDepth (text) <= limit && juce::JSON::parse (text, parsed).wasOk())
        {
            ASSERT_LE (depthOf (parsed), JsonToJuceReader::measureNestingDepth (text)) << juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        }
    }
}
