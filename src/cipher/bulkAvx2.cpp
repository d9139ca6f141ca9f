// Many blocks with AVX2: 512 bytes at a time (32 blocks of 16 bytes or 64 of 8) held as 16
// registers, register c holding byte c mod B of its blocks. A box is looked up with one byte
// shuffle per row of 16 entries and a tree of blends on the high bits; the bit
// permutation is masks and ORs over whole registers. Round by round over a stretch of such
// groups, so that one round's boxes stay in the cache.
#include "bulkTransforms.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "platform/secureZero.h"

#define DIAMOND2_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace diamond2 {
namespace {

constexpr std::size_t kGroupBytes = 512;
constexpr unsigned kGroupsPerStretch = 16;

using Group = __m256i[16];

// Lane 0 of register i holds the 16 bytes at 16 i, lane 1 those at 256 + 16 i; interleaving
// registers i and i + 8 four times transposes each lane's 16 x 16 bytes, and transposes them
// back the next time.
DIAMOND2_AVX2 void transpose(Group& x)
{
    for (int step = 0; step < 4; ++step) {
        __m256i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm256_unpacklo_epi8(x[i], x[i + 8]);
            t[2 * i + 1] = _mm256_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) x[i] = t[i];
    }
}

DIAMOND2_AVX2 void loadGroup(const std::uint8_t* bytes, Group& x)
{
    for (int i = 0; i < 16; ++i) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 256 + 16 * i));
        x[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    transpose(x);
}

DIAMOND2_AVX2 void storeGroup(Group& x, std::uint8_t* bytes)
{
    transpose(x);
    for (int i = 0; i < 16; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), _mm256_castsi256_si128(x[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 256 + 16 * i), _mm256_extracti128_si256(x[i], 1));
    }
}

// 32 bytes through one box. A shuffle gives zero where its index has bit 7 set, so row h and
// row h + 8 shuffled by the low four bits, with bit 7 kept or flipped, merge with an OR; bits
// 4 to 6 then pick among the eight merged rows, one bit per level of blends.
DIAMOND2_AVX2 __m256i lookup(const std::uint8_t* box, __m256i x)
{
    const __m256i lowHalf = _mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0x8F)));
    const __m256i highHalf = _mm256_xor_si256(lowHalf, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i t[8];
    for (int h = 0; h < 8; ++h) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box + 16 * h));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box + 128 + 16 * h));
        t[h] = _mm256_or_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(low), lowHalf),
                               _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(high), highHalf));
    }
    __m256i select = _mm256_slli_epi16(x, 3);  // bit 4 of each byte in its bit 7
    for (int k = 0; k < 4; ++k) t[k] = _mm256_blendv_epi8(t[2 * k], t[2 * k + 1], select);
    select = _mm256_slli_epi16(x, 2);
    for (int k = 0; k < 2; ++k) t[k] = _mm256_blendv_epi8(t[2 * k], t[2 * k + 1], select);
    return _mm256_blendv_epi8(t[0], t[1], _mm256_slli_epi16(x, 1));
}

// Bit k of output byte j is bit k of input byte (j + k) mod width (encrypting), or of input
// byte (j - k) mod width (decrypting); with 8-byte blocks registers 0-7 and 8-15 are two sets.
template <unsigned width, bool forward>
DIAMOND2_AVX2 void permute(const Group& in, Group& out)
{
    __m256i bit[8];
    for (int k = 0; k < 8; ++k) bit[k] = _mm256_set1_epi8(static_cast<char>(1 << k));
    for (unsigned base = 0; base < 16; base += width) {
        for (unsigned j = 0; j < width; ++j) {
            __m256i acc = _mm256_and_si256(in[base + j], bit[0]);
            for (unsigned k = 1; k < 8; ++k) {
                const unsigned from = forward ? (j + k) % width : (j + width - k) % width;
                acc = _mm256_or_si256(acc, _mm256_and_si256(in[base + from], bit[k]));
            }
            out[base + j] = acc;
        }
    }
}

template <unsigned width, bool forward>
__attribute__((target("avx2"))) void transformStretch(const SboxSet& set, Group* groups, unsigned groupCount)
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
__attribute__((target("avx2"))) void transformBlocks(const SboxSet& set, const std::uint8_t* input,
                                                     std::uint8_t* output, std::size_t blockCount)
{
    const std::size_t totalBytes = blockCount * width;
    constexpr std::size_t stretchBytes = kGroupsPerStretch * kGroupBytes;
    Group groups[kGroupsPerStretch];
    alignas(32) std::uint8_t partial[kGroupBytes];  // the last, incomplete group, zero-filled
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

void encryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    if (set.blockSize == 16)
        transformBlocks<16, true>(set, input, output, blockCount);
    else
        transformBlocks<8, true>(set, input, output, blockCount);
}

void decryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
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
void encryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    encryptBlocksPortable(set, input, output, blockCount);
}

void decryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    decryptBlocksPortable(set, input, output, blockCount);
}

}  // namespace diamond2

#endif
