// SPDX-License-Identifier: BSD-2-Clause
// The many-block transforms behind encryptBlocks and decryptBlocks, one per path: blocks
// looked up a byte at a time (portable), or 16 (SSSE3), 32 (AVX2) or 64 (AVX-512) blocks side
// by side with byte j of each block in one register, the boxes looked up by byte shuffles
// over their 16 rows (SSSE3, AVX2) or permutes over their 4 (AVX-512). Every path gives the
// bytes of the one-block transforms; in place is allowed. Each tells noteBlockPath that it runs.
// Off x86 the vector paths' entry points are the portable path's (bulkPortable.cpp).
//
// Each entry point reads inputBytes of input and writes outputBytes of output, two lengths that
// round up to the same number of blocks of the set's size: a last block that input holds only
// in part is padded with zeros, one that output takes only in part is cut. Any number of blocks
// goes through the path, from one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sboxSet.h"

namespace diamond2 {

void encryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                           std::size_t outputBytes);
void decryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                           std::size_t outputBytes);
void encryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes);
void decryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes);
void encryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                       std::size_t outputBytes);
void decryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                       std::size_t outputBytes);
void encryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes);
void decryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes);
void encryptBlocksAvx512Gfni(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                             std::uint8_t* output, std::size_t outputBytes);
void decryptBlocksAvx512Gfni(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                             std::uint8_t* output, std::size_t outputBytes);

}  // namespace diamond2
