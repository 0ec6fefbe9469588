#include "Utf8Check.h"

bool Utf8Check::isValid (const char* data, size_t numBytes) noexcept
{
    if (data == nullptr)
        return numBytes == 0;

    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const unsigned int lead = *p++;

        if (lead == 0)
            return false;

        if (lead < 0x80)
            continue;

        // the lead byte gives the length and the range the second byte must lie in, which
        // excludes overlong forms, surrogates and everything above U+10FFFF (RFC 3629, table 3-7
        // of the Unicode standard)
        size_t numTrailing = 0;
        unsigned int low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       { numTrailing = 1; }
        else if (lead == 0xe0)                  { numTrailing = 2; low = 0xa0; }
        else if (lead == 0xed)                  { numTrailing = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  { numTrailing = 2; }
        else if (lead == 0xf0)                  { numTrailing = 3; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  { numTrailing = 3; }
        else if (lead == 0xf4)                  { numTrailing = 3; high = 0x8f; }
        else                                    { return false; }

        if ((size_t) (end - p) < numTrailing || p[0] < low || p[0] > high)
            return false;

        for (size_t i = 1; i < numTrailing; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += numTrailing;
    }

    return true;
}
