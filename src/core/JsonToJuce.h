#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    Turns a JSON document (a web-service answer, an index file) into a ValueTree.

    Objects and arrays become child trees named after their key; inside an array, objects become
    children "object", arrays children "array", and scalars properties named by their index.
    An object's keys are walked from last to first, so its children appear in reverse key order.

    JSON from outside can be hostile: documents nested deeper than maxDepth are refused before
    they are parsed, so neither JUCE's recursive parser nor the conversion can exhaust the stack;
    so are documents ending in a minus sign, which JUCE's parser would read beyond, and numbers
    too long for its integer arithmetic.

    Construct on the stack, call ReadJsonSynchronous on your own thread, discard.
*/
class JsonToJuceReader
{
public:
    JsonToJuceReader() = default;

    /** Parses json and converts it into tree. Returns false, leaving tree as it was, when the text
        is not JSON or nests deeper than maxDepth. */
    bool ReadJsonSynchronous (juce::String json, juce::ValueTree& tree);

    /** Converts an object (or an array, or nothing for a scalar) into tree. */
    static void ReadObject (juce::var value, juce::ValueTree& tree, unsigned short depth);

    /** Converts an array's elements into tree. */
    static void ReadArray (juce::var value, juce::ValueTree& tree, unsigned short depth);

    /** The deepest nesting of objects and arrays accepted. */
    static constexpr int maxDepth = 256;

    /** The deepest nesting of objects and arrays in json, counting only brackets outside strings
        (in double or single quotes, as JUCE's parser reads them). A text JUCE's parser cannot
        read safely gives the largest int: one ending in a minus sign outside a string (the parser
        would read past its end), or a number with 19 or more digits before its fraction or 10
        or more in its exponent (the parser's integer arithmetic would overflow). */
    static int measureNestingDepth (const juce::String& json) noexcept;

private:
    juce::ValueTree target;
    juce::var parsed;

    JUCE_DECLARE_NON_COPYABLE (JsonToJuceReader)
};
