// SPDX-License-Identifier: BSD-2-Clause
// The CRC-32 table and the key-driven generator: table entries, draws that consume no key,
// one key byte, or 98; the wrap with its two length bytes; substitution.
#include <gtest/gtest.h>

#include "cipher/generator.h"
#include "testSupport.h"

using namespace diamond2;

namespace {

std::uint32_t feed(std::uint32_t accumulator, std::initializer_list<unsigned> bytes)
{
    for (unsigned b : bytes) accumulator = crc32Step(accumulator, static_cast<std::uint8_t>(b));
    return accumulator;
}

TEST(Crc32Table, HasTheStandardEntries)
{
    EXPECT_EQ(crc32Table[0], 0x00000000u);
    EXPECT_EQ(crc32Table[1], 0x77073096u);
    EXPECT_EQ(crc32Table[128], 0xEDB88320u);
    EXPECT_EQ(crc32Table[255], 0x2D02EF8Du);
    // The complemented accumulator is the standard CRC-32 of what was fed.
    std::uint32_t accumulator = 0xFFFFFFFFu;
    for (char c : std::string("123456789")) accumulator = crc32Step(accumulator, static_cast<std::uint8_t>(c));
    EXPECT_EQ(~accumulator, 0xCBF43926u);
    buildCrc32Table();  // again: the same values
    EXPECT_EQ(crc32Table[1], 0x77073096u);
}

TEST(KeyDrivenGenerator, MaxZeroConsumesNothing)
{
    const Bytes key = {1, 2, 3, 4, 5};
    KeyDrivenGenerator generator;
    startGenerator(generator, key.data(), 5);
    drawKeyedValue(generator, 200, nullptr);
    const KeyDrivenGenerator before = generator;
    EXPECT_EQ(drawKeyedValue(generator, 0, nullptr), 0u);
    EXPECT_EQ(generator.keyIndex, before.keyIndex);
    EXPECT_EQ(generator.accumulator, before.accumulator);
}

TEST(KeyDrivenGenerator, MasksOfTheFormTwoToTheKMinusOneTakeOneByteEachDraw)
{
    const Bytes key = randomBytes(40, 7);
    KeyDrivenGenerator generator;
    startGenerator(generator, key.data(), 40);
    std::uint32_t expected = 0xFFFFFFFFu;
    std::uint32_t index = 0;
    for (std::uint32_t max : {1u, 3u, 7u, 15u, 31u, 63u, 127u, 255u}) {
        const std::uint32_t value = drawKeyedValue(generator, max, nullptr);
        expected = crc32Step(expected, key[index++]);
        EXPECT_EQ(generator.keyIndex, index) << "max " << max;
        EXPECT_EQ(value, expected & max) << "max " << max;
    }
}

// A key whose bytes make every attempt give the largest value under the mask, so that
// draws for max 2 (mask 3) or 5 (mask 7) are rejected until the fold.
Bytes keyRejecting(std::uint32_t mask, std::size_t rejections, std::size_t length)
{
    Bytes key(length, 0);
    std::uint32_t accumulator = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < rejections; ++i) {
        for (unsigned b = 0; b < 256; ++b) {
            if ((crc32Step(accumulator, static_cast<std::uint8_t>(b)) & mask) == mask) {
                key[i] = static_cast<std::uint8_t>(b);
                break;
            }
        }
        accumulator = crc32Step(accumulator, key[i]);
        EXPECT_EQ(accumulator & mask, mask);
    }
    return key;
}

TEST(KeyDrivenGenerator, FoldsARejectedValueOnTheNinetyEighthAttempt)
{
    struct Case {
        std::uint32_t max, mask, folded;
    };
    for (Case c : {Case{2, 3, 1}, Case{5, 7, 2}, Case{128, 255, 127}}) {
        const Bytes key = keyRejecting(c.mask, 98, 300);
        KeyDrivenGenerator generator;
        startGenerator(generator, key.data(), 300);
        EXPECT_EQ(drawKeyedValue(generator, c.max, nullptr), c.folded) << "max " << c.max;
        EXPECT_EQ(generator.keyIndex, 98u) << "max " << c.max;
    }
}

TEST(KeyDrivenGenerator, RejectsOnTheNinetySeventhAttemptStill)
{
    // 97 rejections, then whatever the 98th byte gives: the draw ends on the 98th attempt.
    Bytes key = keyRejecting(3, 97, 300);
    KeyDrivenGenerator generator;
    startGenerator(generator, key.data(), 300);
    const std::uint32_t value = drawKeyedValue(generator, 2, nullptr);
    EXPECT_EQ(generator.keyIndex, 98u);
    EXPECT_LE(value, 2u);
}

TEST(KeyDrivenGenerator, WrapFeedsTheTwoLowLengthBytes)
{
    struct Case {
        std::size_t length;
        unsigned low, high;
    };
    for (Case c : {Case{1, 1, 0}, Case{5, 5, 0}, Case{256, 0, 1}, Case{300, 0x2C, 1}, Case{65536 + 300, 0x2C, 1}}) {
        const Bytes key = randomBytes(c.length, static_cast<std::uint32_t>(c.length));
        KeyDrivenGenerator generator;
        startGenerator(generator, key.data(), static_cast<std::uint32_t>(c.length));
        generator.keyIndex = static_cast<std::uint32_t>(c.length - 1);
        const std::uint32_t start = generator.accumulator;
        // The attempt that takes the last key byte is judged after the length bytes.
        const std::uint32_t value = drawKeyedValue(generator, 255, nullptr);
        const std::uint32_t expected = feed(start, {key.back(), c.low, c.high});
        EXPECT_EQ(generator.accumulator, expected) << "length " << c.length;
        EXPECT_EQ(value, expected & 255) << "length " << c.length;
        EXPECT_EQ(generator.keyIndex, 0u) << "length " << c.length;
    }
}

TEST(KeyDrivenGenerator, OneByteKeyFeedsThreeStepsPerAttemptAndSubstitutesOnlyTheKeyByte)
{
    std::uint8_t substitution[256];
    for (int i = 0; i < 256; ++i) substitution[i] = static_cast<std::uint8_t>(255 - i);
    const Bytes key = {0x41};
    KeyDrivenGenerator plain, substituted;
    startGenerator(plain, key.data(), 1);
    startGenerator(substituted, key.data(), 1);
    drawKeyedValue(plain, 255, nullptr);
    drawKeyedValue(substituted, 255, substitution);
    EXPECT_EQ(plain.accumulator, feed(0xFFFFFFFFu, {0x41, 1, 0}));
    EXPECT_EQ(substituted.accumulator, feed(0xFFFFFFFFu, {0xBE, 1, 0}));
}

}  // namespace
