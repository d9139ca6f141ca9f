// SPDX-License-Identifier: BSD-2-Clause
// Memory locks through the system's own calls.
#include "memoryLock.h"

#include <cstdint>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

namespace diamond2 {

#if defined(_WIN32)
bool lockMemory(const void* block, std::size_t size) noexcept
{
    return block != nullptr && size != 0 && VirtualLock(const_cast<void*>(block), size) != 0;
}

void unlockMemory(const void* block, std::size_t size) noexcept
{
    if (block != nullptr && size != 0) VirtualUnlock(const_cast<void*>(block), size);
}
#else
bool lockMemory(const void* block, std::size_t size) noexcept
{
    if (block == nullptr || size == 0) return false;
#  if defined(MADV_DONTDUMP)
    // Only whole pages can be left out, so the pages that lie wholly inside the block.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTDUMP);
#  endif
    return mlock(block, size) == 0;
}

void unlockMemory(const void* block, std::size_t size) noexcept
{
    if (block != nullptr && size != 0) munlock(block, size);
}
#endif

}  // namespace diamond2
