// SPDX-License-Identifier: BSD-2-Clause
// Every allocation of the library: key-schedule tables on the heap, scratch and chunk
// buffers in COM task memory, result strings (freed by the caller, through the library's own
// SysFreeString off Windows). Releasing wipes first. Tests can veto allocations and watch
// releases through the hooks.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A scratch buffer that belongs to one scope: wiped and given back when the scope ends. Empty
// until allocate succeeds.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() { releaseScratch(bytes_, size_); }

    // False, and still empty, when memory runs out.
    bool allocate(std::size_t size)
    {
        release();
        bytes_ = static_cast<std::uint8_t*>(allocateScratch(size));
        size_ = bytes_ != nullptr ? size : 0;
        return bytes_ != nullptr;
    }
    // Wipes and gives the buffer back now; empty afterwards.
    void release()
    {
        releaseScratch(bytes_, size_);
        bytes_ = nullptr;
        size_ = 0;
    }
    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace diamond2
