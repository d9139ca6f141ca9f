// SPDX-License-Identifier: BSD-2-Clause
// The one wiping helper for key material, plaintext and key-derived scratch.
#pragma once

#include <cstddef>

namespace diamond2 {

// Zeroes size bytes at block. A plain memset before a free is a dead store that the
// optimiser may drop; this one is always performed.
void secureZero(void* block, std::size_t size);

// The stack that a call's callees used, below the caller's frame, zeroed: what the compiler
// kept there of their registers (the block paths spill plaintext and rows of the boxes) is no
// variable that a wipe could name. The AVX-512 path, the deepest, reaches about 20 KiB below
// an export; an unoptimised build, whose every temporary has a slot of its own, about 40 KiB
// below a file export.
#if defined(__OPTIMIZE__)
constexpr std::size_t kCallStackBytes = std::size_t{32} << 10;
#else
constexpr std::size_t kCallStackBytes = std::size_t{64} << 10;
#endif
void secureZeroCallStack();

// secureZeroCallStack when it goes out of scope: declared before an export's key schedule, so
// that on every way out the stack below the export's frame is wiped last.
struct CallStackWipe {
    CallStackWipe() = default;
    CallStackWipe(const CallStackWipe&) = delete;
    CallStackWipe& operator=(const CallStackWipe&) = delete;
    ~CallStackWipe() { secureZeroCallStack(); }
};

// What secureZero falls back on where the C library has no wiping call of its own.
void secureZeroBytewise(void* block, std::size_t size);

}  // namespace diamond2
