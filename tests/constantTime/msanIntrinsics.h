// SPDX-License-Identifier: BSD-2-Clause
// Included before every C++ source of the MemorySanitizer build (cmake/sanitizers.cmake), for
// the constant-time check: the vector instructions that clang 14's MemorySanitizer has no rule
// for, given as the same bits through operations that it follows. An instruction it does not
// know has every operand checked as if it were a branch condition, and its result counted
// public: each ternary-logic select of the AVX-512 path's bit permutation would be reported, and
// everything after it would go unwatched. Both instructions here work bit by bit (the affine
// step byte by byte) on registers, in a time that no operand changes; their equivalents are
// the truth table in ANDs, ORs and NOTs, and eight masked parities, with shifts by constants.
// The check compares every result with the one-block forms, so a wrong equivalent fails it.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#  include <immintrin.h>

namespace msanIntrinsics {

typedef unsigned long long Words __attribute__((vector_size(64)));

#  define DIAMOND2_MSAN_EQUIVALENT __attribute__((always_inline, target("avx512f"))) inline

// Bit n of the result is bit (a << 2 | b << 1 | c) of the table, a, b and c being bit n of
// the three operands: the OR of the minterms that the table sets.
template <int table>
DIAMOND2_MSAN_EQUIVALENT __m512i ternaryLogic(__m512i a, __m512i b, __m512i c)
{
    const Words x = reinterpret_cast<Words>(a), y = reinterpret_cast<Words>(b), z = reinterpret_cast<Words>(c);
    Words result = {};
#  pragma GCC unroll 8
    for (int minterm = 0; minterm < 8; ++minterm) {
        if (((table >> minterm) & 1) == 0) continue;
        result |= ((minterm & 4) != 0 ? x : ~x) & ((minterm & 2) != 0 ? y : ~y) & ((minterm & 1) != 0 ? z : ~z);
    }
    return reinterpret_cast<__m512i>(result);
}

// Bit i of each result byte is the parity of that byte of x ANDed with byte 7 - i of its
// 64-bit word of the matrix, XOR bit i of the constant.
template <int constant>
DIAMOND2_MSAN_EQUIVALENT __m512i affineBytes(__m512i x, __m512i matrix)
{
    const Words bytes = reinterpret_cast<Words>(x), rows = reinterpret_cast<Words>(matrix);
    constexpr unsigned long long kLowBits = 0x0101010101010101ull;
    Words result = {};
#  pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        Words row = (rows >> (8 * (7 - i))) & 0xFF;
        row |= row << 8;
        row |= row << 16;
        row |= row << 32;
        Words t = row & bytes;
        t ^= (t >> 4) & 0x0F0F0F0F0F0F0F0Full;
        t ^= (t >> 2) & 0x3333333333333333ull;
        t ^= (t >> 1) & 0x5555555555555555ull;
        result |= (t & kLowBits) << i;
    }
    return reinterpret_cast<__m512i>(result ^ (kLowBits * static_cast<unsigned char>(constant)));
}

}  // namespace msanIntrinsics

#  undef _mm512_ternarylogic_epi32
#  undef _mm512_ternarylogic_epi64
#  define _mm512_ternarylogic_epi32(a, b, c, table) msanIntrinsics::ternaryLogic<(table)>((a), (b), (c))
#  define _mm512_ternarylogic_epi64(a, b, c, table) msanIntrinsics::ternaryLogic<(table)>((a), (b), (c))
#  undef _mm512_gf2p8affine_epi64_epi8
#  define _mm512_gf2p8affine_epi64_epi8(x, matrix, constant) msanIntrinsics::affineBytes<(constant)>((x), (matrix))

#endif
