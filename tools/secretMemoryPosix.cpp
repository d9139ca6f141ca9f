// SPDX-License-Identifier: BSD-2-Clause
// Core dumps off and memory locks on POSIX systems, through the system's calls.
#include "secretMemory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

void guardProcessSecrets()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // Also keeps other processes of the user from attaching to it and reading its memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void keepOutOfSwap(void* block, std::size_t size)
{
    if (block == nullptr || size == 0) return;
    void* start = nullptr;
    const std::size_t inner = wholePagesInside(block, size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), start);
    if (inner != 0) madvise(start, inner, MADV_DONTDUMP);
    mlock(block, size);
}

void releaseFromSwapLock(void* block, std::size_t size)
{
    if (block == nullptr || size == 0) return;
    void* start = nullptr;
    const std::size_t inner = wholePagesInside(block, size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), start);
    if (inner != 0) munlock(start, inner);
}
