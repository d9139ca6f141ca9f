// Blocks as little-endian 64-bit words (byte 0 lowest), and the bit-plane rotation between
// rounds on whole words: bit k of every byte moves k bytes towards the front (forward) or
// the back (inverse) of the block, cyclically. The loops are unrolled by pragma, so that -O2
// also gives single loads and stores and straight masks and shifts.
#pragma once

#include <bit>
#include <cstdint>

namespace diamond2 {

// Bit plane k of a word: bit k of every byte.
constexpr std::uint64_t plane(unsigned k) { return 0x0101010101010101ull << k; }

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

// An 8-byte block: moving plane k by k bytes is a rotation of the word by 8k bits.
template <bool forward>
inline std::uint64_t permute8(std::uint64_t x)
{
    std::uint64_t y = x & plane(0);
    #pragma GCC unroll 7
    for (unsigned k = 1; k < 8; ++k) {
        const int bits = static_cast<int>(8 * k);
        y |= forward ? std::rotr(x & plane(k), bits) : std::rotl(x & plane(k), bits);
    }
    return y;
}

// A 16-byte block as two words, lo holding bytes 0 to 7: the same rotation over 128 bits.
template <bool forward>
inline void permute16(std::uint64_t& lo, std::uint64_t& hi)
{
    std::uint64_t outLo = lo & plane(0), outHi = hi & plane(0);
    #pragma GCC unroll 7
    for (unsigned k = 1; k < 8; ++k) {
        const unsigned s = 8 * k;
        const std::uint64_t a = lo & plane(k), b = hi & plane(k);
        if (forward) {
            outLo |= (a >> s) | (b << (64 - s));
            outHi |= (b >> s) | (a << (64 - s));
        } else {
            outLo |= (a << s) | (b >> (64 - s));
            outHi |= (b << s) | (a >> (64 - s));
        }
    }
    lo = outLo;
    hi = outHi;
}

}  // namespace diamond2
