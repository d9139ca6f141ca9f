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
#elif defined(DIAMOND2_HAVE_EXPLICIT_BZERO)
    explicit_bzero(block, size);
#else
    secureZeroBytewise(block, size);
#endif
}

void secureZeroBytewise(void* block, std::size_t size)
{
    // Every store through a volatile pointer is performed, so none can be dropped as dead.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace diamond2
