// Many blocks with AVX-512 (F, BW, VL, VBMI): 1024 bytes at a time (64 blocks of 16 bytes or 128 of
// 8) held as 16 registers of 64 bytes, register c holding byte c mod B of its blocks. A box is
// looked up with two masked two-table byte permutes, each over two of its four 64-byte rows
// (index bits 0 to 6), the mask being index bit 7; the bit permutation between rounds is three
// layers of bitwise selects. The stretch loop, the last group and the wiping are those of
// bulkLoop.h. On x86-64 the rounds go in bands (transformBands), since the 16-byte mode's boxes
// (60 KiB for 15 rounds) do not fit the L1 cache while a few rounds' boxes do, and a group fits
// the registers; on 32-bit x86 a round at a time (transformStretch).
#include "bulkTransforms.h"
#include "cpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

#  include <immintrin.h>

#  define DIAMOND2_BULK_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#  include "bulkLoop.h"

namespace diamond2 {
namespace {

struct Avx512Path {
    using Group = __m512i[16];
    static constexpr std::size_t kStretchBytes = 16384;
#  if defined(__x86_64__)
    // On x86-64 a group and what a round needs fit the 32 registers: the rounds go in bands of
    // 6 rounds of 16-byte boxes, all 8 of the exports' 8-byte mode, each group held in
    // registers through a band. With the stretch's 16 KiB of state an L1 cache of 48 KiB
    // keeps them both.
    static constexpr std::size_t kBandBytes = 24576;
#  endif

    // Which blocks share a register does not matter to the transposition of each 16-byte lane
    // (transposeLanes) as long as the store undoes the load, so row i is simply the 64 bytes at
    // 64 i.
    static DIAMOND2_BULK_INLINE __m512i interleaveLow(__m512i a, __m512i b) { return _mm512_unpacklo_epi8(a, b); }
    static DIAMOND2_BULK_INLINE __m512i interleaveHigh(__m512i a, __m512i b) { return _mm512_unpackhi_epi8(a, b); }
    static DIAMOND2_BULK_INLINE void transpose(Group& x) { transposeLanes<Avx512Path>(x); }

    static DIAMOND2_BULK_INLINE void loadGroup(const std::uint8_t* bytes, Group& x)
    {
#  pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) x[i] = _mm512_loadu_si512(bytes + 64 * i);
        transpose(x);
    }

    // The group of the next stretch, asked for while this one goes through its rounds: at this
    // speed the hardware prefetcher falls behind.
    static DIAMOND2_BULK_INLINE void prefetchGroup(const std::uint8_t* bytes)
    {
#  pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) _mm_prefetch(reinterpret_cast<const char*>(bytes + 64 * i), _MM_HINT_T0);
    }

    static DIAMOND2_BULK_INLINE void storeGroup(Group& x, std::uint8_t* bytes)
    {
        transpose(x);
#  pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) _mm512_storeu_si512(bytes + 64 * i, x[i]);
    }

    // The first count bytes of a group (fewer than a whole one): the rows they fill, then the row
    // that they end in through a masked load, whose other bytes read as zero (and cannot fault),
    // then rows of zeros. Which rows go which way depends on count alone.
    static DIAMOND2_BULK_INLINE __mmask64 firstBytes(std::size_t count)
    {
        return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    }

    static DIAMOND2_BULK_INLINE void loadPartialGroup(const std::uint8_t* bytes, std::size_t count, Group& x)
    {
#  pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) {
            const std::size_t start = 64 * i;
            if (start + 64 <= count)
                x[i] = _mm512_loadu_si512(bytes + start);
            else if (start < count)
                x[i] = _mm512_maskz_loadu_epi8(firstBytes(count - start), bytes + start);
            else
                x[i] = _mm512_setzero_si512();
        }
        transpose(x);
    }

    static DIAMOND2_BULK_INLINE void storePartialGroup(Group& x, std::uint8_t* bytes, std::size_t count)
    {
        transpose(x);
#  pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) {
            const std::size_t start = 64 * i;
            if (start + 64 <= count)
                _mm512_storeu_si512(bytes + start, x[i]);
            else if (start < count)
                _mm512_mask_storeu_epi8(bytes + start, firstBytes(count - start), x[i]);
        }
    }

    // 64 bytes through one box: the bytes whose index has bit 7 clear through rows 0 and 1
    // (a two-table permute on index bits 0 to 6, the others keeping their index), then those
    // with bit 7 set through rows 2 and 3: three vector operations and a mask one, where a select
    // of two full permutes (with the bit spread over its byte) takes four, and ran slower.
    static DIAMOND2_BULK_INLINE __m512i lookup(const std::uint8_t* box, __m512i x)
    {
        const __mmask64 top = _mm512_movepi8_mask(x);
        const __m512i low =
            _mm512_mask2_permutex2var_epi8(_mm512_loadu_si512(box), x, _knot_mask64(top), _mm512_loadu_si512(box + 64));
        return _mm512_mask2_permutex2var_epi8(_mm512_loadu_si512(box + 128), low, top, _mm512_loadu_si512(box + 192));
    }

    // With 8-byte blocks registers j and j + 8 share box j: the compiler loads its rows once.
    template <unsigned width>
    static DIAMOND2_BULK_INLINE void substitute(const std::uint8_t* boxes, const Group& in, Group& out)
    {
#  pragma GCC unroll 16
        for (unsigned j = 0; j < width; ++j) {
#  pragma GCC unroll 2
            for (unsigned base = 0; base < 16; base += width) out[base + j] = lookup(boxes + 256 * j, in[base + j]);
        }
    }

    // Bit k of output byte j is bit k of input byte (j + k) mod width (encrypting), or of input
    // byte (j - k) mod width (decrypting): the bits whose k has bit 0, 1 or 2 set taken from
    // the register 1, 2 or 4 bytes on (or back), one select per register and step. Each step
    // goes in place, in the order that reads every register before it is written, with the
    // registers that wrap around kept first: the select writes over its register, and a select
    // that wrote elsewhere would cost a copy of the mask each time.
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void permute(Group& x)
    {
#  pragma GCC unroll 3
        for (unsigned distance = 1; distance <= 4; distance *= 2) {
            const __m512i planes = _mm512_set1_epi8(static_cast<char>(planesMovedBy(distance)));
#  pragma GCC unroll 2
            for (unsigned base = 0; base < 16; base += width) {
                // Encrypting, the first registers; decrypting, the last.
                __m512i wrapped[4];
#  pragma GCC unroll 4
                for (unsigned k = 0; k < distance; ++k) wrapped[k] = x[base + (forward ? k : width - distance + k)];
#  pragma GCC unroll 16
                for (unsigned n = 0; n < width; ++n) {
                    const unsigned j = forward ? n : width - 1 - n;
                    const __m512i from =
                        forward ? (j + distance < width ? x[base + j + distance] : wrapped[j + distance - width])
                                : (j >= distance ? x[base + j - distance] : wrapped[j]);
                    x[base + j] = _mm512_ternarylogic_epi64(x[base + j], from, planes, 0xD8);  // planes ? from : x
                }
            }
        }
    }

#  if defined(__x86_64__)
    // One group through rounds first to last - 1 of the transform, held in registers (a local
    // that the compiler keeps there; in the scratch, in memory, it was loaded and stored every
    // round).
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void band(const SboxSet& set, std::uint32_t first, std::uint32_t last, Group& group)
    {
        Group x;
#    pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) x[i] = group[i];
        for (std::uint32_t step = first; step < last; ++step) {
            if (step != 0) permute<width, forward>(x);
            substitute<width>(roundBoxes<forward>(set, step), x, x);
        }
#    pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) group[i] = x[i];
    }
#  else
    // 32-bit x86 has 8 vector registers: a group lives in memory, and each round goes over all
    // the groups of the stretch while its boxes stay in the cache, which ran faster than bands.
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void round(const std::uint8_t* boxes, Group& x, Group&)
    {
        permute<width, forward>(x);
        substitute<width>(boxes, x, x);
    }
#  endif
};

}  // namespace

void encryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes)
{
    runPath<Avx512Path, true>(BlockPath::avx512, set, input, inputBytes, output, outputBytes);
}

void decryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes)
{
    runPath<Avx512Path, false>(BlockPath::avx512, set, input, inputBytes, output, outputBytes);
}

}  // namespace diamond2

#endif
