// SPDX-License-Identifier: BSD-2-Clause
// The native interface's report of the fast paths in use (for diamond2 selftest and bug
// reports): which many-block path and which key-schedule path this process runs.
#include "cipher/cpuFeatures.h"
#include "diamond2_native.h"
#include "loadNotification.h"

using namespace diamond2;

extern "C" const char* diamond2_paths_in_use(void) noexcept
{
    // Constant strings, so that the answer is safe to keep and to ask for from any thread.
    static const char* const kNames[5][2] = {
        {"block transforms portable, key schedule portable", "block transforms portable, key schedule bmi2"},
        {"block transforms ssse3, key schedule portable", "block transforms ssse3, key schedule bmi2"},
        {"block transforms avx2, key schedule portable", "block transforms avx2, key schedule bmi2"},
        {"block transforms avx512, key schedule portable", "block transforms avx512, key schedule bmi2"},
        {"block transforms avx512-gfni, key schedule portable", "block transforms avx512-gfni, key schedule bmi2"},
    };
    static_assert(static_cast<int>(BlockPath::avx512Gfni) == 4 && static_cast<int>(SchedulePath::bmi2) == 1);
    return kNames[static_cast<int>(activeBlockPath())][static_cast<int>(activeSchedulePath())];
}
