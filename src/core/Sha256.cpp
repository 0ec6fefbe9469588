/*
 * Computes SHA-256 digests as 64 lowercase hex characters, for a memory block or a whole file. The
 * file variant loads everything into memory and passes it to the memory variant. That one folds
 * each 64-byte block into eight chaining words, then the padded tail, so blocks must go in order.
 * No state outlives a call.
 */
#include "Sha256.h"

#include <array>

namespace
{
    constexpr std::array<juce::uint32, 64> roundConstants {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
    };

    constexpr juce::uint32 rotr (juce::uint32 x, int n) noexcept    { return (x >> n) | (x << (32 - n)); }

    void compress (std::array<juce::uint32, 8>& h, const juce::uint8* block) noexcept
    {
        juce::uint32 w[64];

        // Words are assembled big-endian by shifts, so the result does not depend on the machine's
        // byte order or the block's alignment.
        for (int i = 0; i < 16; ++i)
            w[i] = ((juce::uint32) block[i * 4] << 24) | ((juce::uint32) block[i * 4 + 1] << 16)
                 | ((juce::uint32) block[i * 4 + 2] << 8) | (juce::uint32) block[i * 4 + 3];

        for (int i = 16; i < 64; ++i)
        {
            const auto s0 = rotr (w[i - 15], 7) ^ rotr (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const auto s1 = rotr (w[i - 2], 17) ^ rotr (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }

        auto a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];

        for (size_t i = 0; i < 64; ++i)
        {
            const auto t1 = k + (rotr (e, 6) ^ rotr (e, 11) ^ rotr (e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[i] + w[i];
            const auto t2 = (rotr (a, 2) ^ rotr (a, 13) ^ rotr (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable is copied before it is overwritten, so e takes the
            // old d before d becomes c. The eighth variable is k because h is the chaining state.
            k = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }

        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
    }
} // namespace

juce::String Sha256::of (const void* data, size_t numBytes)
{
    std::array<juce::uint32, 8> h { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t done = 0;

    for (; done + 64 <= numBytes; done += 64)
        compress (h, bytes + done);

    // The last bytes, the 0x80 marker and the length in bits, in one or two blocks.
    juce::uint8 tail[128] = {};
    const auto rest = numBytes - done;
    std::memcpy (tail, bytes + done, rest);
    tail[rest] = 0x80;
    // The marker and the 8-byte length need 9 bytes: a rest of 55 just fills one block (55 + 9 =
    // 64), while 56 needs a second.
    const size_t tailSize = rest < 56 ? 64 : 128;
    const auto bits = (juce::uint64) numBytes * 8;

    // Stores the length big-endian at the very end: 3 input bytes give 24 bits, so tail[63] is 24
    // and the seven bytes before it are 0.
    for (size_t i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = (juce::uint8) (bits >> (8 * i));

    for (size_t offset = 0; offset < tailSize; offset += 64)
        compress (h, tail + offset);

    juce::String hex;

    // Padding keeps leading zeros, so 0xabcd becomes "0000abcd" and every word fills 8 characters.
    for (auto word : h)
        hex << juce::String::toHexString ((int) word).paddedLeft ('0', 8);

    return hex;
}

juce::String Sha256::ofFile (const juce::File& file)
{
    juce::MemoryBlock data;

    // An empty string signals a missing or unreadable file; it cannot be mistaken for a digest.
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return {};

    return of (data.getData(), data.getSize());
}
