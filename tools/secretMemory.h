// SPDX-License-Identifier: BSD-2-Clause
// What keeps the tool's secrets (the key, the key schedule, the chunks of plain data) out of
// crash dumps and swap (secretMemoryPosix.cpp, secretMemoryWindows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Before any secret is read. On POSIX systems: core dumps off for the process
// (PR_SET_DUMPABLE, RLIMIT_CORE), which also keeps other processes of the user from attaching
// to it. On Windows, where a crash makes no dump unless the machine's owner has set Windows
// Error Reporting to, which is theirs to decide: room in the working set for the locks below.
void guardProcessSecrets();

// Locks the block's pages out of swap, and on Linux leaves its whole pages out of core dumps.
// Where the system's limit on locked memory refuses, the block stays in swappable memory,
// silently: a warning on every run would say nothing the user can act on.
void keepOutOfSwap(void* block, std::size_t size);
// Unlocks the block again before it goes back: the pages wholly inside it, since a lock is a
// page's and locks do not add up, so that a page shared with another locked block stays locked.
void releaseFromSwapLock(void* block, std::size_t size);

// The pages of `page` bytes that lie wholly inside a block: their start and length (0 for none).
inline std::size_t wholePagesInside(void* block, std::size_t size, std::uintptr_t page, void*& start)
{
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) / page * page;
    start = reinterpret_cast<void*>(first);
    return end > first ? static_cast<std::size_t>(end - first) : 0;
}
