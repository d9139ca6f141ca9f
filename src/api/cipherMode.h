// SPDX-License-Identifier: BSD-2-Clause
// The mode number of the exports and the block size and round count it selects.
#pragma once

#include <cstdint>

#include "diamond2_native.h"

namespace diamond2 {

struct CipherMode {
    std::uint32_t blockSize;   // 8 or 16
    std::uint32_t roundCount;  // 8 or 15
};

// Keys shorter than this are refused by every enciphering export and by the native interface.
constexpr std::uint32_t kMinimumKeyLength = DIAMOND2_MINIMUM_KEY_LENGTH;

// Odd positive modes give 16-byte blocks, all others 8-byte blocks; modes 0, 1 and 2 give
// 15 rounds, all others 8. Never fails.
CipherMode decodeMode(std::int16_t mode);

}  // namespace diamond2
