// What keeps the tool's secrets (the key, the key schedule, the chunks of plain data) out of
// core dumps and swap: no core dump at all, and locked memory where the limit allows it.
#pragma once

#include <cstddef>

// Turns core dumps off for the process (PR_SET_DUMPABLE, RLIMIT_CORE), before any secret is
// read.
void turnOffCoreDumps();

// Locks the block's pages out of swap, and leaves its whole pages out of core dumps. Where the
// limit on locked memory refuses, the block stays in swappable memory, silently: core dumps
// are off all the same, and a warning on every run would say nothing the user can act on.
void keepOutOfSwap(void* block, std::size_t size);
// Unlocks the block again before it goes back.
void releaseFromSwapLock(void* block, std::size_t size);
