// The many-block transforms behind encryptBlocks and decryptBlocks, one per path: blocks
// looked up a byte at a time (portable), or 16 (SSSE3), 32 (AVX2) or 64 (AVX-512) blocks side
// by side with byte j of each block in one register, the boxes looked up by byte shuffles
// over their 16 rows (SSSE3, AVX2) or permutes over their 4 (AVX-512). Every path gives the
// bytes of the one-block transforms; in place is allowed. Each tells noteBlockPath that it runs.
// Off x86 the vector paths' entry points are the portable path's (bulkPortable.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sboxSet.h"

namespace diamond2 {

void encryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void decryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void encryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void decryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void encryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void decryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void encryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void decryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);

}  // namespace diamond2
