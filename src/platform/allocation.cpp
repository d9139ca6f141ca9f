// Heap tables and task-memory scratch, wiped on release, with hooks for tests.
#include "allocation.h"

#include <atomic>
#include <cstdlib>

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

void* allocateTable(std::size_t size)
{
    if (!allocationPermitted(AllocationKind::keyTable, size)) return nullptr;
    return std::malloc(size);
}

void releaseTable(void* block, std::size_t size)
{
    if (block == nullptr) return;
    secureZero(block, size);
    noteRelease(AllocationKind::keyTable, block, size);
    std::free(block);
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
