// SPDX-License-Identifier: BSD-2-Clause
// Many blocks with SSSE3: 256 bytes at a time (16 blocks of 16 bytes or 32 of 8) held as 16
// registers, register c holding byte c mod B of its blocks. A box is looked up with one byte
// shuffle per row of 16 entries; a saturating add turns every byte whose high four bits do not
// name the row into an index the shuffle maps to zero. The loop, the transposes and the
// permutation between rounds are those of bulkLoop.h.
#include "bulkTransforms.h"
#include "cpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

#  include <immintrin.h>

#  define DIAMOND2_BULK_TARGET __attribute__((target("ssse3")))
#  include "bulkLoop.h"

namespace diamond2 {
namespace {

// One register of 16 bytes, with what the loop of bulkLoop.h asks of it.
struct Ssse3Lanes {
    __m128i v;

    static DIAMOND2_BULK_INLINE Ssse3Lanes loadRow(const std::uint8_t* bytes, unsigned i)
    {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i))};
    }

    static DIAMOND2_BULK_INLINE void storeRow(Ssse3Lanes x, std::uint8_t* bytes, unsigned i)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), x.v);
    }

    static DIAMOND2_BULK_INLINE Ssse3Lanes splat(std::uint8_t value)
    {
        return {_mm_set1_epi8(static_cast<char>(value))};
    }

    static DIAMOND2_BULK_INLINE Ssse3Lanes interleaveLow(Ssse3Lanes x, Ssse3Lanes y)
    {
        return {_mm_unpacklo_epi8(x.v, y.v)};
    }

    static DIAMOND2_BULK_INLINE Ssse3Lanes interleaveHigh(Ssse3Lanes x, Ssse3Lanes y)
    {
        return {_mm_unpackhi_epi8(x.v, y.v)};
    }

    // 16 bytes through one box. For row h the index is x - 16 h, plus 0x70 with saturation:
    // below 0x80 (a valid shuffle index, low four bits those of x) exactly when the high four
    // bits of x are h.
    static DIAMOND2_BULK_INLINE Ssse3Lanes lookup(const std::uint8_t* box, Ssse3Lanes x)
    {
        const __m128i bias = _mm_set1_epi8(0x70);
        const __m128i rowStep = _mm_set1_epi8(0x10);
        __m128i result = _mm_setzero_si128();
        __m128i index = x.v;
#  pragma GCC unroll 16
        for (int h = 0; h < 16; ++h) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box + 16 * h));
            result = _mm_or_si128(result, _mm_shuffle_epi8(row, _mm_adds_epu8(index, bias)));
            // One chain of ORs, row after row. Regrouped into a tree, as GCC does, every
            // shuffled row stays live until the end, and they spill (on 32-bit x86 most).
            asm("" : "+x"(result));
            index = _mm_sub_epi8(index, rowStep);
        }
        return {result};
    }
};

DIAMOND2_BULK_INLINE Ssse3Lanes operator&(Ssse3Lanes x, Ssse3Lanes y) { return {_mm_and_si128(x.v, y.v)}; }
DIAMOND2_BULK_INLINE Ssse3Lanes operator^(Ssse3Lanes x, Ssse3Lanes y) { return {_mm_xor_si128(x.v, y.v)}; }

using Ssse3Path = LaneGroups<Ssse3Lanes>;

}  // namespace

void encryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes)
{
    runPath<Ssse3Path, true>(BlockPath::ssse3, set, input, inputBytes, output, outputBytes);
}

void decryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes)
{
    runPath<Ssse3Path, false>(BlockPath::ssse3, set, input, inputBytes, output, outputBytes);
}

}  // namespace diamond2

#endif
