// SPDX-License-Identifier: BSD-2-Clause
// COM task memory off Windows: the C heap, which reports failure with null.
#include <cstdlib>

#include "systemServices.h"

namespace diamond2 {

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size); }

void CoTaskMemFree(void* block) { std::free(block); }

}  // namespace diamond2
