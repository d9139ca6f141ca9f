// Many blocks with SSSE3: 256 bytes at a time (16 blocks of 16 bytes or 32 of 8) held as 16
// registers, register c holding byte c mod B of its blocks. A box is looked up with one byte
// shuffle per row of 16 entries; a saturating add turns every byte whose high four bits do not
// name the row into an index the shuffle maps to zero. Round by round over a stretch of groups.
#include "bulkTransforms.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "platform/secureZero.h"

#define DIAMOND2_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

namespace diamond2 {
namespace {

constexpr std::size_t kGroupBytes = 256;
constexpr unsigned kGroupsPerStretch = 32;

using Group = __m128i[16];

// Interleaving registers i and i + 8 four times transposes the 16 x 16 bytes; doing it again
// transposes them back.
DIAMOND2_SSSE3 void transpose(Group& x)
{
    for (int step = 0; step < 4; ++step) {
        __m128i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) x[i] = t[i];
    }
}

DIAMOND2_SSSE3 void loadGroup(const std::uint8_t* bytes, Group& x)
{
    for (int i = 0; i < 16; ++i) x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    transpose(x);
}

DIAMOND2_SSSE3 void storeGroup(Group& x, std::uint8_t* bytes)
{
    transpose(x);
    for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), x[i]);
}

// 16 bytes through one box. For row h the index is x - 16 h, plus 0x70 with saturation: below
// 0x80 (a valid shuffle index, low four bits those of x) exactly when the high four bits of x
// are h.
DIAMOND2_SSSE3 __m128i lookup(const std::uint8_t* box, __m128i x)
{
    const __m128i bias = _mm_set1_epi8(0x70);
    const __m128i rowStep = _mm_set1_epi8(0x10);
    __m128i result = _mm_setzero_si128();
    __m128i index = x;
    for (int h = 0; h < 16; ++h) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box + 16 * h));
        result = _mm_or_si128(result, _mm_shuffle_epi8(row, _mm_adds_epu8(index, bias)));
        index = _mm_sub_epi8(index, rowStep);
    }
    return result;
}

template <unsigned width, bool forward>
DIAMOND2_SSSE3 void permute(const Group& in, Group& out)
{
    __m128i bit[8];
    for (int k = 0; k < 8; ++k) bit[k] = _mm_set1_epi8(static_cast<char>(1 << k));
    for (unsigned base = 0; base < 16; base += width) {
        for (unsigned j = 0; j < width; ++j) {
            __m128i acc = _mm_and_si128(in[base + j], bit[0]);
            for (unsigned k = 1; k < 8; ++k) {
                const unsigned from = forward ? (j + k) % width : (j + width - k) % width;
                acc = _mm_or_si128(acc, _mm_and_si128(in[base + from], bit[k]));
            }
            out[base + j] = acc;
        }
    }
}

template <unsigned width, bool forward>
__attribute__((target("ssse3"))) void transformStretch(const SboxSet& set, Group* groups, unsigned groupCount)
{
    const std::uint8_t* table = forward ? set.forwardBoxes : set.inverseBoxes;
    const std::uint32_t rounds = set.roundCount;
    for (std::uint32_t step = 0; step < rounds; ++step) {
        const std::uint32_t round = forward ? step : rounds - 1 - step;
        const std::uint8_t* boxes = table + round * set.bytesPerRound;
        for (unsigned g = 0; g < groupCount; ++g) {
            Group permuted;
            if (step == 0) {
                for (int c = 0; c < 16; ++c) permuted[c] = groups[g][c];
            } else {
                permute<width, forward>(groups[g], permuted);
            }
            for (unsigned c = 0; c < 16; ++c) groups[g][c] = lookup(boxes + (c % width) * 256, permuted[c]);
        }
    }
}

template <unsigned width, bool forward>
__attribute__((target("ssse3"))) void transformBlocks(const SboxSet& set, const std::uint8_t* input,
                                                      std::uint8_t* output, std::size_t blockCount)
{
    const std::size_t totalBytes = blockCount * width;
    constexpr std::size_t stretchBytes = kGroupsPerStretch * kGroupBytes;
    Group groups[kGroupsPerStretch];
    alignas(16) std::uint8_t partial[kGroupBytes];  // the last, incomplete group, zero-filled
    unsigned groupsUsed = 0;
    for (std::size_t done = 0; done < totalBytes; done += stretchBytes) {
        const std::size_t bytes = totalBytes - done < stretchBytes ? totalBytes - done : stretchBytes;
        const unsigned groupCount = static_cast<unsigned>((bytes + kGroupBytes - 1) / kGroupBytes);
        if (groupCount > groupsUsed) groupsUsed = groupCount;
        const std::size_t lastBytes = bytes - (groupCount - 1) * kGroupBytes;
        for (unsigned g = 0; g + 1 < groupCount; ++g) loadGroup(input + done + g * kGroupBytes, groups[g]);
        std::memset(partial, 0, sizeof partial);
        std::memcpy(partial, input + done + (groupCount - 1) * kGroupBytes, lastBytes);
        loadGroup(partial, groups[groupCount - 1]);

        transformStretch<width, forward>(set, groups, groupCount);

        for (unsigned g = 0; g + 1 < groupCount; ++g) storeGroup(groups[g], output + done + g * kGroupBytes);
        storeGroup(groups[groupCount - 1], partial);
        std::memcpy(output + done + (groupCount - 1) * kGroupBytes, partial, lastBytes);
    }
    secureZero(groups, groupsUsed * sizeof(Group));
    secureZero(partial, sizeof partial);
}

}  // namespace

void encryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    if (set.blockSize == 16)
        transformBlocks<16, true>(set, input, output, blockCount);
    else
        transformBlocks<8, true>(set, input, output, blockCount);
}

void decryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    if (set.blockSize == 16)
        transformBlocks<16, false>(set, input, output, blockCount);
    else
        transformBlocks<8, false>(set, input, output, blockCount);
}

}  // namespace diamond2

#else

namespace diamond2 {

// Not an x86 processor: the dispatch never picks this path.
void encryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    encryptBlocksPortable(set, input, output, blockCount);
}

void decryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    decryptBlocksPortable(set, input, output, blockCount);
}

}  // namespace diamond2

#endif
