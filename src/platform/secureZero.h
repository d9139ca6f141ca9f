// The one wiping helper for key material, plaintext and key-derived scratch.
#pragma once

#include <cstddef>

namespace diamond2 {

// Zeroes size bytes at block. A plain memset before a free is a dead store that the
// optimiser may drop; this one is always performed.
void secureZero(void* block, std::size_t size);

// What secureZero falls back on where the C library has no wiping call of its own.
void secureZeroBytewise(void* block, std::size_t size);

}  // namespace diamond2
