/*
 * Compares Sha256 with known digests, given as lowercase hex, and checks that an unreadable file
 * gives an empty string.
 */
#include "core/Sha256.h"

#include <gtest/gtest.h>

TEST (Sha256, GivesTheStandardDigests)
{
    // 56 bytes leave no room in a 64-byte block for the padding and length, so a second block is
    // needed. The million bytes fill 15625 blocks exactly.
    const juce::String twoBlocks ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const std::string million (1000000, 'a');

    EXPECT_EQ (Sha256::of ("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (Sha256::of ("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (Sha256::of (twoBlocks.toRawUTF8(), (size_t) twoBlocks.length()),
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ (Sha256::of (million.data(), million.size()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_TRUE (Sha256::ofFile (juce::File ("/no/such/file")).isEmpty());
}
