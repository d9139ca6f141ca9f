// SPDX-License-Identifier: BSD-2-Clause
// The key-driven number generator: a CRC-32 accumulator fed with the key bytes, cyclically,
// from whose low bits the key schedule draws bounded numbers.
#pragma once

#include <cstdint>

namespace diamond2 {

// The reflected CRC-32 remainder (polynomial 0xEDB88320) of the byte i: entry i of the table,
// and the root of the key schedule's slicing tables.
constexpr std::uint32_t crc32Entry(std::uint32_t i)
{
    std::uint32_t x = i;
    for (int bit = 0; bit < 8; ++bit) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
    return x;
}

// Entry i is crc32Entry(i). Built once at load, read-only afterwards.
extern std::uint32_t crc32Table[256];

void buildCrc32Table();

inline std::uint32_t crc32Step(std::uint32_t accumulator, std::uint8_t input)
{
    return (accumulator >> 8) ^ crc32Table[(accumulator ^ input) & 0xFF];
}

// One key schedule's source of numbers; keyIndex stays below keyLength between draws.
struct KeyDrivenGenerator {
    const std::uint8_t* key;
    std::uint32_t keyLength;
    std::uint32_t keyIndex;
    std::uint32_t accumulator;
};

// The draws fold a rejected value down from this attempt on, so a draw never takes more
// than this many key bytes.
constexpr std::uint32_t kFoldingAttempt = 98;

inline void startGenerator(KeyDrivenGenerator& generator, const std::uint8_t* key, std::uint32_t keyLength)
{
    generator = KeyDrivenGenerator{key, keyLength, 0, 0xFFFFFFFFu};
}

// The smallest 2^k - 1 that is not below max.
inline std::uint32_t drawMask(std::uint32_t max)
{
    std::uint32_t mask = 0;
    for (std::uint32_t rest = max; rest != 0; rest >>= 1) mask = mask * 2 + 1;
    return mask;
}

// A number from 0 to max. Each attempt feeds one key byte (through substitution when it is
// given); when the key wraps, its length's two low bytes follow, never substituted.
inline std::uint32_t drawKeyedValue(KeyDrivenGenerator& generator, std::uint32_t max, const std::uint8_t* substitution)
{
    if (max == 0) return 0;
    const std::uint32_t mask = drawMask(max);
    for (std::uint32_t attempt = 1;; ++attempt) {
        std::uint8_t keyByte = generator.key[generator.keyIndex];
        if (substitution != nullptr) keyByte = substitution[keyByte];
        generator.accumulator = crc32Step(generator.accumulator, keyByte);
        if (++generator.keyIndex >= generator.keyLength) {
            generator.keyIndex = 0;
            generator.accumulator = crc32Step(generator.accumulator, generator.keyLength & 0xFF);
            generator.accumulator = crc32Step(generator.accumulator, (generator.keyLength >> 8) & 0xFF);
        }
        std::uint32_t value = generator.accumulator & mask;
        if (attempt >= kFoldingAttempt && value > max) value -= max;
        if (value <= max) return value;
    }
}

}  // namespace diamond2
