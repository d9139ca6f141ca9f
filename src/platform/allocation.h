// Every allocation of the library: key-schedule tables on the heap, scratch and chunk
// buffers in COM task memory, result strings. Releasing wipes first. Tests can veto
// allocations and watch releases through the hooks.
#pragma once

#include <cstddef>

namespace diamond2 {

enum class AllocationKind { keyTable, scratch, resultString };

struct AllocationHooks {
    // Returns false to make this allocation fail; null means every allocation may proceed.
    bool (*mayAllocate)(AllocationKind kind, std::size_t size);
    // Sees each block just before it goes back, after it has been wiped.
    void (*onRelease)(AllocationKind kind, const void* block, std::size_t size);
};

// Installs hooks for the whole process (null restores the plain behaviour). Meant for
// tests; set them while no call is running.
void setAllocationHooks(const AllocationHooks* hooks);

bool allocationPermitted(AllocationKind kind, std::size_t size);
void noteRelease(AllocationKind kind, const void* block, std::size_t size);

void* allocateTable(std::size_t size);
void releaseTable(void* block, std::size_t size);
void* allocateScratch(std::size_t size);
void releaseScratch(void* block, std::size_t size);

}  // namespace diamond2
