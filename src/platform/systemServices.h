// SPDX-License-Identifier: BSD-2-Clause
// The Windows services the library calls, under their Windows names. On Windows they are
// the system's own; elsewhere this layer supplies small equivalents.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#  include <windows.h>
#  include <objbase.h>
#  include <oleauto.h>
#else
#  include "diamond2.h"

namespace diamond2 {

using HWND = void*;
using UINT = unsigned int;
constexpr UINT MB_OK = 0;

void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);
// Shows the key schedule's one-letter message: one line on standard error.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

}  // namespace diamond2
#endif
