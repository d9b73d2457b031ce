// The text form of IR pool ids.
#include "plugin/IrPool.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace kestrune;

TEST (IrPoolId, LowerCaseUnsignedHexOfTheBase64TextHash)
{
    // Base64 "QQ==": h = ((81 x 101 + 81) x 101 + 61) x 101 + 61 = 84286884 = 0x5061da4, no padding.
    // "VG9udmVzc2Vs" wraps to a hash with the top bit set, written as unsigned.
    // "//4=" uses the standard alphabet; no bytes give "ir-0".
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* id;
    };
    const Case cases[] = {
        { { 'A' }, "ir-5061da4" },
        { { 'T', 'o', 'n', 'v', 'e', 's', 's', 'e', 'l' }, "ir-d73443e1b79b2a8a" },
        { { 0xff, 0xfe }, "ir-2ea4a6b" },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, "ir-37deccac7412aa1e" },
        { {}, "ir-0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (irPoolId (c.bytes.data(), c.bytes.size()), c.id);
}

TEST (IrPoolId, EqualBytesGiveEqualIdsAndOneByteChangesIt)
{
    juce::MemoryBlock a (1000, true), b (1000, true);
    EXPECT_EQ (irPoolId (a), irPoolId (b));
    b[500] = 1;
    EXPECT_NE (irPoolId (a), irPoolId (b));
}
