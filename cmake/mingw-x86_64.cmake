# SPDX-License-Identifier: BSD-2-Clause
# Cross-building the 64-bit Windows DLL (PE32+, x86-64) with Debian's mingw-w64 x86-64 compilers.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DIAMOND2_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
