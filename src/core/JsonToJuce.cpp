#include "JsonToJuce.h"

bool JsonToJuceReader::ReadJsonSynchronous (juce::String json, juce::ValueTree& tree)
{
    target = tree;

    if (measureNestingDepth (json) > maxDepth)
        return false;

    const auto result = juce::JSON::parse (json, parsed);

    // JUCE reports empty text as a successful parse of nothing
    if (result.failed() || parsed.isVoid())
        return false;

    ReadObject (parsed, tree, 0);
    return true;
}

int JsonToJuceReader::measureNestingDepth (const juce::String& json) noexcept
{
    // JUCE's parser takes strings in double or single quotes, a backslash taking the next
    // character with it; outside a string any quote either opens one or ends the parse. The one
    // exception: after a minus sign (and white space) it takes the next character, whatever it
    // is (a quote or a bracket too), as the first digit of a number.
    constexpr int unsafe = std::numeric_limits<int>::max();

    int depth = 0, deepest = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    // Where a number is: JUCE adds up the integer part in 64 bits and the exponent in 32, which
    // overflow from 19 and 10 digits on (leading zeros of the exponent are skipped).
    enum NumberPart { none, integerPart, fraction, exponentSign, exponent };
    NumberPart part = none;
    int numDigits = 0;

    for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)            escaped = false;
            else if (c == '\\')     escaped = true;
            else if (c == quote)    quote = 0;
            continue;
        }

        if (juce::CharacterFunctions::isDigit (c))
        {
            if (part == none || part == exponentSign)
            {
                part = part == none ? integerPart : exponent;
                numDigits = 0;
            }

            if (part == integerPart && ++numDigits >= 19)
                return unsafe;

            if (part == exponent && (numDigits > 0 || c != '0') && ++numDigits >= 10)
                return unsafe;

            continue;
        }

        if (part == integerPart && c == '.')
        {
            part = fraction;
            continue;
        }

        if ((part == integerPart || part == fraction) && (c == 'e' || c == 'E'))
        {
            part = exponentSign;
            continue;
        }

        if (part == exponentSign && (c == '+' || c == '-'))
        {
            part = exponent;
            numDigits = 0;
            continue;
        }

        part = none;

        if (c == '-')
        {
            const auto digit = (p + 1).findEndOfWhitespace();

            // JUCE's parser would take the terminator as that digit and read on past the end
            if (digit.isEmpty())
                return unsafe;

            p = digit;

            if (juce::CharacterFunctions::isDigit (*p))
            {
                part = integerPart;
                numDigits = 1;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            deepest = juce::jmax (deepest, ++depth);
        }
        else if (c == '}' || c == ']')
        {
            if (depth > 0)
                --depth;
        }
    }

    return deepest;
}

void JsonToJuceReader::ReadObject (juce::var value, juce::ValueTree& tree, unsigned short depth)
{
    if (! tree.isValid() || depth > maxDepth)
        return;

    if (auto* object = value.getDynamicObject())
    {
        const auto& props = object->getProperties();

        for (int i = props.size(); --i >= 0;)
        {
            const auto name = props.getName (i);
            const auto& v = props.getValueAt (i);

            if (name.isNull())
                continue; // an empty key names nothing a tree can hold

            if (v.isArray())
            {
                juce::ValueTree child (name);
                tree.appendChild (child, nullptr);
                ReadArray (v, child, (unsigned short) (depth + 1));
            }
            else if (v.isObject())
            {
                juce::ValueTree child (name);
                tree.appendChild (child, nullptr);
                ReadObject (v, child, (unsigned short) (depth + 1));
            }
            else
            {
                tree.setProperty (name, v, nullptr);
            }
        }
    }
    else if (value.isArray())
    {
        ReadArray (value, tree, depth);
    }
}

void JsonToJuceReader::ReadArray (juce::var value, juce::ValueTree& tree, unsigned short depth)
{
    if (! tree.isValid() || depth > maxDepth)
        return;

    const auto* array = value.getArray();

    if (array == nullptr)
        return;

    for (int i = 0; i < array->size(); ++i)
    {
        const auto& element = array->getReference (i);

        // an array var also reports isObject(), so ask for arrays first
        if (element.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            ReadArray (element, child, (unsigned short) (depth + 1));
        }
        else if (element.isObject())
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            ReadObject (element, child, (unsigned short) (depth + 1));
        }
        else
        {
            tree.setProperty (juce::Identifier (juce::String (i)), element.toString(), nullptr);
        }
    }
}
