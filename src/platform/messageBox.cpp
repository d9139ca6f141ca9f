// SPDX-License-Identifier: BSD-2-Clause
// The key schedule's one-letter message off Windows: one line on standard error.
#include <cstdio>

#include "systemServices.h"

namespace diamond2 {

int MessageBoxA(HWND, const char* text, const char*, UINT)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    return 1;  // the OK button
}

}  // namespace diamond2
