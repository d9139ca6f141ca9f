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

namespace {

// The pages that lie wholly inside a block. A lock is the page's, not the block's, and locks do
// not add up: unlocking a page that the block shares with another locked block would unlock
// that block's bytes too, so only these are unlocked (and only these are left out of core
// dumps, which is a property of whole pages as well).
struct InnerPages {
    void* start = nullptr;
    std::size_t size = 0;
};

InnerPages innerPages(const void* block, std::size_t size, std::uintptr_t page)
{
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) / page * page;
    if (end <= start) return {};
    return {reinterpret_cast<void*>(start), static_cast<std::size_t>(end - start)};
}

}  // namespace

#if defined(_WIN32)
bool lockMemory(const void* block, std::size_t size) noexcept
{
    return block != nullptr && size != 0 && VirtualLock(const_cast<void*>(block), size) != 0;
}

void unlockMemory(const void* block, std::size_t size) noexcept
{
    if (block == nullptr || size == 0) return;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const InnerPages inner = innerPages(block, size, system.dwPageSize);
    if (inner.size != 0) VirtualUnlock(inner.start, inner.size);
}
#else
bool lockMemory(const void* block, std::size_t size) noexcept
{
    if (block == nullptr || size == 0) return false;
#  if defined(MADV_DONTDUMP)
    const InnerPages inner = innerPages(block, size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)));
    if (inner.size != 0) madvise(inner.start, inner.size, MADV_DONTDUMP);
#  endif
    return mlock(block, size) == 0;
}

void unlockMemory(const void* block, std::size_t size) noexcept
{
    if (block == nullptr || size == 0) return;
    const InnerPages inner = innerPages(block, size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)));
    if (inner.size != 0) munlock(inner.start, inner.size);
}
#endif

}  // namespace diamond2
