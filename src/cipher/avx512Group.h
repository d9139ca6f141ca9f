// SPDX-License-Identifier: BSD-2-Clause
// The group of both AVX-512 paths (bulkAvx512.cpp, bulkAvx512Gfni.cpp): 1024 bytes (64 blocks
// of 16 bytes or 128 of 8) held as 16 registers of 64 bytes, register c holding byte c mod B of
// its blocks, with what the loop of bulkLoop.h asks of a path. A box is looked up with two
// two-table byte permutes, each over two of its four 64-byte rows (index bits 0 to 6), and
// index bit 7 chooses between them: as the mask of the permutes, or with GFNI as the third
// operand of a bitwise select, spread over its byte by an affine transform. The bit permutation
// between rounds is three layers of bitwise selects. Each path's file includes this after
// bulkLoop.h, under its own target.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace diamond2 {
namespace {

template <bool gfni>
struct Avx512Group {
    using Group = __m512i[16];
    static constexpr std::size_t kStretchBytes = 16384;
#if defined(__x86_64__)
    // On x86-64 a group and what a round needs fit the 32 registers: the rounds go in bands of
    // 6 rounds of 16-byte boxes, each group held in registers through a band. With the
    // stretch's 16 KiB of state an L1 cache of 48 KiB keeps them both. The exports' 8-byte mode
    // (8 rounds, 16 KiB of boxes) fits one band, and goes group by group through every round.
    // Stretches of 8 or 32 KiB and bands of 3 to 8 rounds ran within a few per cent of these.
    static constexpr std::size_t kBandBytes = 24576;
#endif

    // Which blocks share a register does not matter to the transposition of each 16-byte lane
    // (transposeLanes) as long as the store undoes the load, so row i is simply the 64 bytes at
    // 64 i.
    static DIAMOND2_BULK_INLINE __m512i interleaveLow(__m512i a, __m512i b) { return _mm512_unpacklo_epi8(a, b); }
    static DIAMOND2_BULK_INLINE __m512i interleaveHigh(__m512i a, __m512i b) { return _mm512_unpackhi_epi8(a, b); }
    static DIAMOND2_BULK_INLINE void transpose(Group& x) { transposeLanes<Avx512Group>(x); }

    static DIAMOND2_BULK_INLINE void loadGroup(const std::uint8_t* bytes, Group& x)
    {
#pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) x[i] = _mm512_loadu_si512(bytes + 64 * i);
        transpose(x);
    }

    // The group of the next stretch, asked for while this one goes through its rounds: at this
    // speed the hardware prefetcher falls behind.
    static DIAMOND2_BULK_INLINE void prefetchGroup(const std::uint8_t* bytes)
    {
#pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) _mm_prefetch(reinterpret_cast<const char*>(bytes + 64 * i), _MM_HINT_T0);
    }

    static DIAMOND2_BULK_INLINE void storeGroup(Group& x, std::uint8_t* bytes)
    {
        transpose(x);
#pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) _mm512_storeu_si512(bytes + 64 * i, x[i]);
    }

    // The first count bytes of a group (fewer than a whole one): the rows they fill, then the row
    // that they end in, then rows of zeros. The row they end in goes through a masked load or
    // store, whose other bytes are neither read nor written (nor can they fault), when those
    // bytes lie on the page of the row's last byte of data; otherwise through a copy: where they
    // reach a page that is not mapped, the processor's fault suppression made a masked access
    // cost about 150 ns (Zen 5), as much as the rest of a short call. Which way each row goes
    // depends on count and the address alone.
    static DIAMOND2_BULK_INLINE __mmask64 firstBytes(std::size_t count)
    {
        return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    }

    static DIAMOND2_BULK_INLINE bool maskStaysOnItsPage(const std::uint8_t* row, std::size_t count)
    {
        const auto first = reinterpret_cast<std::uintptr_t>(row);
        return ((first + count - 1) ^ (first + 63)) < 4096;
    }

    // The rows that the data fills through plain loads, the rows past it from a row of zeros,
    // and the row the data ends in through a masked load (or the copy): every row one load and
    // a select, so that the group stays in registers. A load of every row with a mask made from
    // count waited for the masks, and a single group's rounds wait for its loads.
    static DIAMOND2_BULK_INLINE void loadPartialGroup(const std::uint8_t* bytes, std::size_t count, Group& x)
    {
        alignas(64) static const std::uint8_t zeros[64] = {};
        const std::size_t fullRows = count / 64, endBytes = count % 64;
        const std::uint8_t* endRow = bytes + 64 * fullRows;
        const bool throughCopy = endBytes != 0 && !maskStaysOnItsPage(endRow, endBytes);
        alignas(64) std::uint8_t copy[64] = {};
        if (throughCopy) std::memcpy(copy, endRow, endBytes);
        const __m512i end =
            _mm512_maskz_loadu_epi8(throughCopy ? ~__mmask64{0} : firstBytes(endBytes), throughCopy     ? copy
                                                                                        : endBytes != 0 ? endRow
                                                                                                        : zeros);
        if (throughCopy) secureZero(copy, sizeof copy);
#pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) {
            const __m512i row = _mm512_loadu_si512(i < fullRows ? bytes + 64 * i : zeros);
            x[i] = _mm512_mask_mov_epi32(row, static_cast<__mmask16>(0u - (i == fullRows)), end);
        }
        transpose(x);
    }

    static DIAMOND2_BULK_INLINE void storePartialGroup(Group& x, std::uint8_t* bytes, std::size_t count)
    {
        transpose(x);
        const std::size_t fullRows = count / 64, endBytes = count % 64;
        std::uint8_t* endRow = bytes + 64 * fullRows;
#pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) {
            if (i < fullRows) {
                _mm512_storeu_si512(bytes + 64 * i, x[i]);
            } else if (i == fullRows && endBytes != 0) {
                if (maskStaysOnItsPage(endRow, endBytes)) {
                    _mm512_mask_storeu_epi8(endRow, firstBytes(endBytes), x[i]);
                } else {
                    alignas(64) std::uint8_t copy[64];
                    _mm512_store_si512(copy, x[i]);
                    std::memcpy(endRow, copy, endBytes);
                    secureZero(copy, sizeof copy);
                }
            }
        }
    }

    // 64 bytes through one box. Without GFNI: the bytes whose index has bit 7 clear through rows
    // 0 and 1 (a two-table permute on index bits 0 to 6, the others keeping their index), then
    // those with bit 7 set through rows 2 and 3: three vector operations and a mask one, where
    // a select of two full permutes (with the bit spread over its byte) takes four, and ran
    // slower. With GFNI the spread is one affine transform (every row of its matrix takes bit
    // 7), which runs beside the two permutes instead of before them, and costs no mask
    // register: both permutes, the spread and a select.
    static DIAMOND2_BULK_INLINE __m512i lookup(const std::uint8_t* box, __m512i x)
    {
        if constexpr (gfni) {
            const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(box), x, _mm512_loadu_si512(box + 64));
            const __m512i high =
                _mm512_permutex2var_epi8(_mm512_loadu_si512(box + 128), x, _mm512_loadu_si512(box + 192));
            const __m512i top =
                _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(static_cast<long long>(0x8080808080808080ull)), 0);
            return _mm512_ternarylogic_epi64(top, high, low, 0xCA);  // top ? high : low
        } else {
            const __mmask64 top = _mm512_movepi8_mask(x);
            const __m512i low = _mm512_mask2_permutex2var_epi8(_mm512_loadu_si512(box), x, _knot_mask64(top),
                                                               _mm512_loadu_si512(box + 64));
            return _mm512_mask2_permutex2var_epi8(_mm512_loadu_si512(box + 128), low, top,
                                                  _mm512_loadu_si512(box + 192));
        }
    }

    // With 8-byte blocks registers j and j + 8 share box j: the compiler loads its rows once.
    template <unsigned width>
    static DIAMOND2_BULK_INLINE void substitute(const std::uint8_t* boxes, const Group& in, Group& out)
    {
#pragma GCC unroll 16
        for (unsigned j = 0; j < width; ++j) {
#pragma GCC unroll 2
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
#pragma GCC unroll 2
        for (unsigned base = 0; base < 16; base += width) permuteSet<width, forward>(x, base);
    }

    // The permutation of registers base to base + width - 1.
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void permuteSet(Group& x, unsigned base)
    {
#pragma GCC unroll 3
        for (unsigned distance = 1; distance <= 4; distance *= 2) {
            const __m512i planes = _mm512_set1_epi8(static_cast<char>(planesMovedBy(distance)));
            // Encrypting, the first registers; decrypting, the last.
            __m512i wrapped[4];
#pragma GCC unroll 4
            for (unsigned k = 0; k < distance; ++k) wrapped[k] = x[base + (forward ? k : width - distance + k)];
#pragma GCC unroll 16
            for (unsigned n = 0; n < width; ++n) {
                const unsigned j = forward ? n : width - 1 - n;
                const __m512i from =
                    forward ? (j + distance < width ? x[base + j + distance] : wrapped[j + distance - width])
                            : (j >= distance ? x[base + j - distance] : wrapped[j]);
                x[base + j] = _mm512_ternarylogic_epi64(x[base + j], from, planes, 0xD8);  // planes ? from : x
            }
        }
    }

#if defined(__x86_64__)
    static DIAMOND2_BULK_INLINE __m512i select(__m512i keep, __m512i from, __m512i planes)
    {
        return _mm512_ternarylogic_epi64(keep, from, planes, 0xD8);  // planes ? from : keep
    }

    // One round of 16-byte blocks after the first: the permutation an output register at a
    // time, each looked up as soon as it is made. Output register j takes its bits from input
    // registers j to j + 7 (encrypting; decrypting, the same with the registers in the other
    // order, at), through three layers of selects: a[j] from x[j], x[j + 1], then b[j] from a[j],
    // a[j + 2], then the output from b[j], b[j + 4]. Made in that order, the lookups of a round
    // start while the previous round's last lookups still run, where a whole permutation before
    // the lookups made each round wait for the last of the round before. x[j] is overwritten
    // once nothing made later reads it; a[15], which reads the first register, is made first.
    template <bool forward>
    static DIAMOND2_BULK_INLINE void permuteAndSubstitute16(const std::uint8_t* boxes, Group& x)
    {
        constexpr auto at = [](unsigned j) { return forward ? j % 16 : 15 - j % 16; };
        const __m512i m1 = _mm512_set1_epi8(static_cast<char>(planesMovedBy(1)));
        const __m512i m2 = _mm512_set1_epi8(static_cast<char>(planesMovedBy(2)));
        const __m512i m4 = _mm512_set1_epi8(static_cast<char>(planesMovedBy(4)));
        __m512i a[16], b[16];
#  pragma GCC unroll 6
        for (unsigned j = 0; j < 6; ++j) a[j] = select(x[at(j)], x[at(j + 1)], m1);
        a[15] = select(x[at(15)], x[at(0)], m1);
#  pragma GCC unroll 4
        for (unsigned j = 0; j < 4; ++j) b[j] = select(a[j], a[j + 2], m2);
#  pragma GCC unroll 16
        for (unsigned j = 0; j < 16; ++j) {
            if (j + 6 < 15) a[j + 6] = select(x[at(j + 6)], x[at(j + 7)], m1);
            if (j + 4 < 16) b[j + 4] = select(a[j + 4], a[(j + 6) % 16], m2);
            x[at(j)] = lookup(boxes + 256 * at(j), select(b[j], b[(j + 4) % 16], m4));
        }
    }

    // One group through rounds first to last - 1 of the transform, held in registers (a local
    // that the compiler keeps there; in the scratch, in memory, it was loaded and stored every
    // round). With 8-byte blocks registers 0 to 7 and 8 to 15 are two sets of blocks that never
    // mix: each set's permutation, then its lookups, so that one set's permutation runs while
    // the other's lookups do. Both sets read the same boxes; the second reads them through a
    // copy of the pointer that the compiler cannot see through, since with the rows loaded once
    // for both, 32 rows stayed live and spilled the group (at two thirds of the speed).
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void band(const SboxSet& set, std::uint32_t first, std::uint32_t last, Group& group)
    {
        Group x;
#  pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) x[i] = group[i];
        for (std::uint32_t step = first; step < last; ++step) {
            const std::uint8_t* boxes = roundBoxes<forward>(set, step);
            if constexpr (width == 16) {
                if (step == 0)
                    substitute<16>(boxes, x, x);
                else
                    permuteAndSubstitute16<forward>(boxes, x);
            } else {
#  pragma GCC unroll 2
                for (unsigned base = 0; base < 16; base += 8) {
                    if (step != 0) permuteSet<8, forward>(x, base);
                    const std::uint8_t* setBoxes = boxes;
                    __asm__("" : "+r"(setBoxes));
#  pragma GCC unroll 8
                    for (unsigned j = 0; j < 8; ++j) x[base + j] = lookup(setBoxes + 256 * j, x[base + j]);
                }
            }
        }
#  pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) group[i] = x[i];
    }
#else
    // 32-bit x86 has 8 vector registers: a group lives in memory, and each round goes over all
    // the groups of the stretch while its boxes stay in the cache, which ran faster than bands.
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void round(const std::uint8_t* boxes, Group& x, Group&)
    {
        permute<width, forward>(x);
        substitute<width>(boxes, x, x);
    }
#endif
};

}  // namespace
}  // namespace diamond2
