#include "TreeStreamReader.h"

#include "Utf8Check.h"

#include <string_view>
#include <unordered_set>

namespace
{
    // The markers juce::var writes before each value (juce_Variant.cpp).
    enum VarMarker : juce::uint8
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    /** Walks the stream exactly as JUCE's readers consume it, refusing anything they would
        misread: a negative count or one larger than the bytes left, a missing string terminator,
        a read past the end, an empty name, a name or type that is not UTF-8, too deep a nesting,
        or more work than the size of the data allows. */
    class StreamWalker
    {
    public:
        StreamWalker (const void* data, size_t numBytes)
            : next (static_cast<const juce::uint8*> (data)),
              remaining (data != nullptr ? numBytes : 0),
              workLeft (TreeStreamReader::getWorkBudget (remaining))
        {
        }

        bool walkTree (int depth)
        {
            if (depth > TreeStreamReader::maxDepth)
                return false;

            if (! skipName())
                return false;

            int numProperties = 0;

            // JUCE looks each property up among those read before it: the work grows with the
            // square of the count
            if (! readCount (numProperties) || ! spend (1 + (juce::uint64) numProperties * (juce::uint64) numProperties))
                return false;

            for (int i = 0; i < numProperties; ++i)
                if (! skipName() || ! walkVar (depth))
                    return false;

            int numChildren = 0;

            if (! readCount (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! walkTree (depth + 1))
                    return false;

            return true;
        }

    private:
        const juce::uint8* next;
        size_t remaining;
        juce::uint64 workLeft;
        std::unordered_set<std::string_view> names;

        bool spend (juce::uint64 work)
        {
            if (work > workLeft)
                return false;

            workLeft -= work;
            return true;
        }

        bool skip (size_t numBytes)
        {
            if (numBytes > remaining)
                return false;

            next += numBytes;
            remaining -= numBytes;
            return true;
        }

        bool readCompressedInt (int& result)
        {
            if (remaining == 0)
                return false;

            const auto sizeByte = *next;
            skip (1);

            if (sizeByte == 0)
            {
                result = 0;
                return true;
            }

            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4 || numBytes > remaining)
                return false;

            juce::uint32 value = 0;

            for (size_t i = 0; i < numBytes; ++i)
                value |= (juce::uint32) next[i] << (8 * i);

            skip (numBytes);

            // JUCE negates the magnitude as an int: one above the largest int has no negation
            if (value > (juce::uint32) std::numeric_limits<int>::max())
                return false;

            const auto magnitude = (int) value;
            result = (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
            return true;
        }

        /** A count of items that each take at least one byte: never negative, and it cannot
            exceed what is left. */
        bool readCount (int& count)
        {
            return readCompressedInt (count) && count >= 0 && (size_t) count <= remaining;
        }

        /** A type or property name: not empty, and UTF-8 that JUCE writes back unchanged. Each
            name JUCE has not seen is inserted into its sorted pool of identifiers, moving those
            after it: a new name costs as much as the names before it. */
        bool skipName()
        {
            const auto* start = reinterpret_cast<const char*> (next);
            size_t length = 0;

            if (! skipString (length) || length == 0 || ! Utf8Check::isValid (start, length))
                return false;

            return ! names.insert ({ start, length }).second || spend ((juce::uint64) names.size());
        }

        bool skipString (size_t& length)
        {
            for (size_t i = 0; i < remaining; ++i)
            {
                if (next[i] == 0)
                {
                    length = i;
                    return skip (i + 1);
                }
            }

            return false;
        }

        bool walkVar (int depth)
        {
            int numBytes = 0;

            if (! readCompressedInt (numBytes) || numBytes < 0 || ! spend (1))
                return false;

            if (numBytes == 0)
                return true; // a void value: nothing follows

            if (remaining == 0)
                return false;

            const auto marker = *next;
            skip (1);

            switch (marker)
            {
                case markerInt:         return skip (4);
                case markerInt64:       return skip (8);
                case markerDouble:      return skip (8);
                case markerBoolTrue:
                case markerBoolFalse:   return true;

                case markerArray:
                {
                    if (depth + 1 > TreeStreamReader::maxDepth)
                        return false;

                    int numItems = 0;

                    // JUCE counts a negative number of items down through every int
                    if (! readCount (numItems))
                        return false;

                    for (int i = 0; i < numItems; ++i)
                        if (! walkVar (depth + 1))
                            return false;

                    return true;
                }

                case markerString:
                case markerBinary:
                default:
                    return skip ((size_t) numBytes - 1);
            }
        }
    };
} // namespace

juce::uint64 TreeStreamReader::getWorkBudget (size_t numBytes) noexcept
{
    return minimumWork + workPerByte * (juce::uint64) numBytes;
}

bool TreeStreamReader::isWellFormed (const void* data, size_t numBytes)
{
    StreamWalker walker (data, numBytes);
    return walker.walkTree (0);
}

bool TreeStreamReader::readsBack (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return isWellFormed (out.getData(), out.getDataSize());
}

juce::ValueTree TreeStreamReader::read (const void* data, size_t numBytes)
{
    if (! isWellFormed (data, numBytes))
        return {};

    juce::MemoryInputStream in (data, numBytes, false);
    return juce::ValueTree::readFromStream (in);
}
