# SPDX-License-Identifier: BSD-2-Clause
# Cross-building the 32-bit Windows DLL (PE32, i386) with Debian's mingw-w64 i686 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(DIAMOND2_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
