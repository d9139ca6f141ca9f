// SPDX-License-Identifier: BSD-2-Clause
// Many blocks with AVX2: 512 bytes at a time (32 blocks of 16 bytes or 64 of 8) held as 16
// registers, register c holding byte c mod B of its blocks: lane 0 of a register for the
// bytes 0 to 255 of the group, lane 1 for the bytes 256 to 511. A box is looked up with one
// byte shuffle per row of 16 entries and a tree of blends on the high bits. The loop, the
// transposes and the permutation between rounds are those of bulkLoop.h.
#include "bulkTransforms.h"
#include "cpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

#  include <immintrin.h>

#  define DIAMOND2_BULK_TARGET __attribute__((target("avx2")))
#  include "bulkLoop.h"

namespace diamond2 {
namespace {

// One register of 32 bytes in two lanes of 16, with what the loop of bulkLoop.h asks of it.
struct Avx2Lanes {
    __m256i v;

    // Row i of a group: the 16 bytes at 16 i in lane 0, those at 256 + 16 i in lane 1.
    static DIAMOND2_BULK_INLINE Avx2Lanes loadRow(const std::uint8_t* bytes, unsigned i)
    {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 256 + 16 * i));
        return {_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)};
    }

    static DIAMOND2_BULK_INLINE void storeRow(Avx2Lanes x, std::uint8_t* bytes, unsigned i)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), _mm256_castsi256_si128(x.v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 256 + 16 * i), _mm256_extracti128_si256(x.v, 1));
    }

    static DIAMOND2_BULK_INLINE Avx2Lanes splat(std::uint8_t value)
    {
        return {_mm256_set1_epi8(static_cast<char>(value))};
    }

    static DIAMOND2_BULK_INLINE Avx2Lanes interleaveLow(Avx2Lanes x, Avx2Lanes y)
    {
        return {_mm256_unpacklo_epi8(x.v, y.v)};
    }

    static DIAMOND2_BULK_INLINE Avx2Lanes interleaveHigh(Avx2Lanes x, Avx2Lanes y)
    {
        return {_mm256_unpackhi_epi8(x.v, y.v)};
    }

    // 32 bytes through one box. A shuffle reads bits 0 to 3 of each index and gives zero where
    // bit 7 is set, so row h shuffled by x and row h + 8 shuffled by x with bit 7 flipped
    // merge with an OR; bits 4 to 6 then pick among the eight merged rows, one bit per level
    // of blends. The tree is merged depth first, so that few rows are live at once: at most
    // three partial results and the row being made, which leaves x, the flipped x and a mask
    // in registers even on 32-bit x86 with its eight.
    static DIAMOND2_BULK_INLINE Avx2Lanes lookup(const std::uint8_t* box, Avx2Lanes x)
    {
        const __m256i flipped = _mm256_xor_si256(x.v, _mm256_set1_epi8(static_cast<char>(0x80)));
        return {merge<3>(box, x.v, flipped, 0)};
    }

    // Rows first to first + 2^level - 1 of the merged rows, picked by index bits 4 to
    // 3 + level: the first half, then the second, then one blend on bit 3 + level.
    template <int level>
    static DIAMOND2_BULK_INLINE __m256i merge(const std::uint8_t* box, __m256i x, __m256i flipped, int first)
    {
        if constexpr (level == 0) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box + 16 * first));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box + 128 + 16 * first));
            return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(low), x),
                                   _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(high), flipped));
        } else {
            const __m256i firstHalf = merge<level - 1>(box, x, flipped, first);
            const __m256i secondHalf = merge<level - 1>(box, x, flipped, first + (1 << (level - 1)));
            return _mm256_blendv_epi8(firstHalf, secondHalf,
                                      _mm256_slli_epi16(x, 4 - level));  // bit 3 + level in bit 7
        }
    }
};

DIAMOND2_BULK_INLINE Avx2Lanes operator&(Avx2Lanes x, Avx2Lanes y) { return {_mm256_and_si256(x.v, y.v)}; }
DIAMOND2_BULK_INLINE Avx2Lanes operator^(Avx2Lanes x, Avx2Lanes y) { return {_mm256_xor_si256(x.v, y.v)}; }

using Avx2Path = LaneGroups<Avx2Lanes>;

}  // namespace

void encryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                       std::size_t outputBytes)
{
    runPath<Avx2Path, true>(BlockPath::avx2, set, input, inputBytes, output, outputBytes);
}

void decryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                       std::size_t outputBytes)
{
    runPath<Avx2Path, false>(BlockPath::avx2, set, input, inputBytes, output, outputBytes);
}

}  // namespace diamond2

#endif
