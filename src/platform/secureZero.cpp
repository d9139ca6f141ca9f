// The one wiping helper: a zeroing the optimiser cannot drop.
#include "secureZero.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <string.h>
#endif

namespace diamond2 {

void secureZero(void* block, std::size_t size)
{
    if (block == nullptr || size == 0) return;
#if defined(_WIN32)
    SecureZeroMemory(block, size);
#else
    explicit_bzero(block, size);
#endif
}

}  // namespace diamond2
