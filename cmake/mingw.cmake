# SPDX-License-Identifier: BSD-2-Clause
# What both Windows toolchains share, included by mingw-i686.cmake and mingw-x86_64.cmake once
# they have set DIAMOND2_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR: Debian's mingw-w64 compilers
# of that triplet, and wine to run what they build, in a wine prefix of the build's own.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model, whose C++ library has std::mutex and std::thread (GoogleTest needs
# them); its winpthread is linked statically like the rest of the runtime.
find_program(CMAKE_C_COMPILER NAMES ${DIAMOND2_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${DIAMOND2_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${DIAMOND2_MINGW_TRIPLET}-windres REQUIRED)

# Headers and libraries come from the mingw tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DIAMOND2_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and the DLL carry their C and C++ runtimes (and winpthread, when the posix
# thread model pulls it in), so that they need nothing beyond the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DIAMOND2_WINE NAMES wine wine-stable)
  if(DIAMOND2_WINE)
    # Quiet, and in a prefix inside the build directory rather than the user's ~/.wine. A
    # 64-bit program runs only in a 64-bit prefix, which is asked for; a 32-bit one runs in
    # either (in a 64-bit prefix, the default once wine64 is installed, as on 64-bit Windows).
    set(DIAMOND2_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    set(DIAMOND2_WINE_ARCHITECTURE "")
    set(architecture -)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
      set(DIAMOND2_WINE_ARCHITECTURE win64)
      set(architecture win64)
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wineRun.sh ${DIAMOND2_WINE_PREFIX}
        ${architecture} ${DIAMOND2_WINE})
    # The loader of the program's own architecture, which runs it in the process it was started
    # as (Debian's wine, a script that picks the 32-bit loader, has a 64-bit program started by
    # start.exe in another process): the tool's tests signal the process they start.
    set(DIAMOND2_WINE_LOADER ${DIAMOND2_WINE})
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
      find_program(DIAMOND2_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib/wine-stable /opt/wine-stable/bin)
      if(DIAMOND2_WINE64)
        set(DIAMOND2_WINE_LOADER ${DIAMOND2_WINE64})
      endif()
    endif()
  endif()
endif()
