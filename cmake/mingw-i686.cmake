# Cross-building the 32-bit Windows DLL with Debian's mingw-w64 i686 compilers; programs built
# here run on the build machine under wine, in a wine prefix of the build's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The posix thread model, whose C++ library has std::mutex and std::thread (GoogleTest needs
# them); its winpthread is linked statically like the rest of the runtime.
set(DIAMOND2_MINGW_TRIPLET i686-w64-mingw32)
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
    # Quiet, and in a prefix inside the build directory rather than the user's ~/.wine.
    set(DIAMOND2_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_COMMAND} -E env WINEPREFIX=${DIAMOND2_WINE_PREFIX} WINEDEBUG=-all ${DIAMOND2_WINE})
  endif()
endif()
