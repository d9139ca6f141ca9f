// SPDX-License-Identifier: BSD-2-Clause
// Heap tables and task-memory scratch, wiped on release, with hooks for tests.
#include "allocation.h"

#include <atomic>
#include <cstdlib>
#ifdef _WIN32
#  include <malloc.h>
#endif

#include "secureZero.h"
#include "systemServices.h"

namespace diamond2 {

namespace {
std::atomic<const AllocationHooks*> installedHooks{nullptr};
}

void setAllocationHooks(const AllocationHooks* hooks) { installedHooks.store(hooks); }

bool allocationPermitted(AllocationKind kind, std::size_t size)
{
    const AllocationHooks* hooks = installedHooks.load(std::memory_order_relaxed);
    return hooks == nullptr || hooks->mayAllocate == nullptr || hooks->mayAllocate(kind, size);
}

void noteRelease(AllocationKind kind, const void* block, std::size_t size)
{
    const AllocationHooks* hooks = installedHooks.load(std::memory_order_relaxed);
    if (hooks != nullptr && hooks->onRelease != nullptr) hooks->onRelease(kind, block, size);
}

// Tables start on a page, so that a locked table holds its pages alone and unlocking it touches
// no other block (every table is whole pages of 4 KiB); a page start is a cache line's too,
// which the AVX-512 path wants, reading a box as four 64-byte rows.
constexpr std::size_t kTableAlignment = 4096;

void* allocateTable(std::size_t size)
{
    if (!allocationPermitted(AllocationKind::keyTable, size)) return nullptr;
    // aligned_alloc wants a multiple of the alignment; every table is one already.
    const std::size_t rounded = (size + kTableAlignment - 1) / kTableAlignment * kTableAlignment;
#ifdef _WIN32
    return _aligned_malloc(rounded, kTableAlignment);
#else
    return std::aligned_alloc(kTableAlignment, rounded);
#endif
}

void releaseTable(void* block, std::size_t size)
{
    if (block == nullptr) return;
    secureZero(block, size);
    noteRelease(AllocationKind::keyTable, block, size);
#ifdef _WIN32
    _aligned_free(block);
#else
    std::free(block);
#endif
}

void* allocateScratch(std::size_t size)
{
    if (!allocationPermitted(AllocationKind::scratch, size)) return nullptr;
    return CoTaskMemAlloc(size);
}

void releaseScratch(void* block, std::size_t size)
{
    if (block == nullptr) return;
    secureZero(block, size);
    noteRelease(AllocationKind::scratch, block, size);
    CoTaskMemFree(block);
}

}  // namespace diamond2
