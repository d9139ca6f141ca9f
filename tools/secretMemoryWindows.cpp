// SPDX-License-Identifier: BSD-2-Clause
// Memory locks on Windows: VirtualLock keeps pages in the process's working set, which holds no
// more than its minimum size allows, so the minimum grows by what is to be locked.
#include <windows.h>

#include "secretMemory.h"

namespace {

// The key buffers and the library's key schedule, which lock before any chunk does.
constexpr SIZE_T kRoomForKeys = SIZE_T{1} << 20;

bool growWorkingSet(SIZE_T size)
{
    SIZE_T minimum = 0;
    SIZE_T maximum = 0;
    if (GetProcessWorkingSetSize(GetCurrentProcess(), &minimum, &maximum) == 0) return false;
    return SetProcessWorkingSetSize(GetCurrentProcess(), minimum + size, maximum + size) != 0;
}

}  // namespace

void guardProcessSecrets() { growWorkingSet(kRoomForKeys); }

void keepOutOfSwap(void* block, std::size_t size)
{
    if (block == nullptr || size == 0) return;
    if (VirtualLock(block, size) != 0) return;
    // Past the working set's room: more room, and one more try.
    if (GetLastError() == ERROR_WORKING_SET_QUOTA && growWorkingSet(size + (SIZE_T{64} << 10))) VirtualLock(block, size);
}

void releaseFromSwapLock(void* block, std::size_t size)
{
    if (block == nullptr || size == 0) return;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    void* start = nullptr;
    const std::size_t inner = wholePagesInside(block, size, system.dwPageSize, start);
    if (inner != 0) VirtualUnlock(start, inner);
}
