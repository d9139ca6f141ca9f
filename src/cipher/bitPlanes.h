// SPDX-License-Identifier: BSD-2-Clause
// Blocks as little-endian 64-bit words (byte 0 lowest), and the bit-plane rotation between
// rounds on whole words: bit k of every byte moves k bytes towards the front (forward) or
// the back (inverse) of the block, cyclically. The loops are unrolled by pragma, so that -O2
// also gives single loads and stores and straight masks and shifts.
#pragma once

#include <bit>
#include <cstdint>

namespace diamond2 {

inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t value = 0;
#pragma GCC unroll 8
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

inline void store64(std::uint8_t* p, std::uint64_t value)
{
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Moving plane k by k bytes in three steps, of 1, 2 and 4 bytes, each moving the planes whose
// k has that bit (the bits of every byte in planesMovedBy): three rotations of the block
// instead of seven, one after the other.
constexpr std::uint64_t planesMovedBy(unsigned distance)
{
    return distance == 1 ? 0xAAAAAAAAAAAAAAAAull : distance == 2 ? 0xCCCCCCCCCCCCCCCCull : 0xF0F0F0F0F0F0F0F0ull;
}

// x with the bits of mask taken from y.
constexpr std::uint64_t takeBits(std::uint64_t x, std::uint64_t y, std::uint64_t mask) { return x ^ ((x ^ y) & mask); }

// An 8-byte block: moving plane k by k bytes is a rotation of the word by 8k bits. Where a
// word is one register, seven rotations side by side beat three steps in a row; where it
// takes two (32-bit processors), each rotation is two double shifts, and three steps win.
template <bool forward>
inline std::uint64_t permute8(std::uint64_t x)
{
    if constexpr (sizeof(std::uintptr_t) >= sizeof(std::uint64_t)) {
        std::uint64_t y = x & 0x0101010101010101ull;
#pragma GCC unroll 7
        for (unsigned k = 1; k < 8; ++k) {
            const int bits = static_cast<int>(8 * k);
            const std::uint64_t plane = 0x0101010101010101ull << k;
            y |= forward ? std::rotr(x & plane, bits) : std::rotl(x & plane, bits);
        }
        return y;
    } else {
#pragma GCC unroll 3
        for (unsigned distance = 1; distance <= 4; distance *= 2) {
            const int bits = static_cast<int>(8 * distance);
            x = takeBits(x, forward ? std::rotr(x, bits) : std::rotl(x, bits), planesMovedBy(distance));
        }
        return x;
    }
}

// A 16-byte block as two words, lo holding bytes 0 to 7: the same steps over 128 bits.
template <bool forward>
inline void permute16(std::uint64_t& lo, std::uint64_t& hi)
{
#pragma GCC unroll 3
    for (unsigned distance = 1; distance <= 4; distance *= 2) {
        const unsigned s = 8 * distance;
        const std::uint64_t movedLo = forward ? (lo >> s) | (hi << (64 - s)) : (lo << s) | (hi >> (64 - s));
        const std::uint64_t movedHi = forward ? (hi >> s) | (lo << (64 - s)) : (hi << s) | (lo >> (64 - s));
        lo = takeBits(lo, movedLo, planesMovedBy(distance));
        hi = takeBits(hi, movedHi, planesMovedBy(distance));
    }
}

}  // namespace diamond2
