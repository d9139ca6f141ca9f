// SPDX-License-Identifier: BSD-2-Clause
// The one wiping helper: a zeroing the optimiser cannot drop.
#include "secureZero.h"

#if defined(_WIN32)
#  include <windows.h>
#  if defined(__i386__) || defined(__x86_64__)
#    include <intrin.h>
#  endif
#else
#  include <string.h>
#endif

// AddressSanitizer checks the C library's memset but not explicit_bzero's stores: a wipe that
// ran past its buffer would go unseen in the sanitizer builds.
#if defined(__SANITIZE_ADDRESS__)
#  define DIAMOND2_CHECKED_WIPE 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define DIAMOND2_CHECKED_WIPE 1
#  endif
#endif

namespace diamond2 {

void secureZero(void* block, std::size_t size)
{
    if (block == nullptr || size == 0) return;
#if defined(DIAMOND2_CHECKED_WIPE)
    // The memset that the sanitizer checks; the empty assembly that may read all of memory
    // after it keeps the stores from being dropped as dead.
    memset(block, 0, size);
    __asm__ __volatile__("" : : "r"(block) : "memory");
#elif defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
    // rep stosb, in assembly that the compiler cannot drop. SecureZeroMemory is just that on
    // x86-64, but on 32-bit x86 a loop of byte stores, slow enough over a call's tables (up to
    // 120 KiB) to show in the time of a short call.
    __stosb(static_cast<unsigned char*>(block), 0, size);
#elif defined(_WIN32)
    SecureZeroMemory(block, size);
#elif defined(DIAMOND2_HAVE_EXPLICIT_BZERO)
    explicit_bzero(block, size);
#else
    secureZeroBytewise(block, size);
#endif
}

// Not inlined, so that its frame lies below its caller's, over the frames of what the caller
// called before.
__attribute__((noinline)) void secureZeroCallStack()
{
    unsigned char frames[kCallStackBytes];
    secureZero(frames, sizeof frames);
}

void secureZeroBytewise(void* block, std::size_t size)
{
    // Every store through a volatile pointer is performed, so none can be dropped as dead.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace diamond2
