#pragma once

#include <cstddef>

//==============================================================================
/**
    Strict UTF-8 validation of bytes from outside (state blocks, package entry names).

    JUCE's own check lets overlong forms, surrogates and code points above U+10FFFF through, and
    its decoder turns some of them into a zero character in the middle of a string: a name that
    passes it can still come back as a different, or empty, name once it is written again. Only
    the shortest forms of U+0001 to U+10FFFF without surrogates pass here, so what passes is read
    and written back byte for byte.

    Thread-safe (no state); any thread.
*/
class Utf8Check
{
public:
    /** True when the bytes are well-formed UTF-8 holding no zero byte (empty text passes). */
    static bool isValid (const char* data, size_t numBytes) noexcept;

private:
    Utf8Check() = delete;
};
