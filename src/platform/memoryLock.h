// SPDX-License-Identifier: BSD-2-Clause
// Keeping secrets in memory only: pages locked out of swap (mlock, VirtualLock) and, on Linux,
// left out of core dumps (MADV_DONTDUMP), as far as the system's limits allow.
#pragma once

#include <cstddef>

namespace diamond2 {

// True when the pages that hold the block are locked; false when a limit refused (the block
// works all the same). On Linux the whole pages inside the block are left out of core dumps
// either way.
bool lockMemory(const void* block, std::size_t size) noexcept;
// Unlocks what lockMemory locked; harmless on a block it did not lock.
void unlockMemory(const void* block, std::size_t size) noexcept;

}  // namespace diamond2
