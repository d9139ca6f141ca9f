# SPDX-License-Identifier: BSD-2-Clause
# Cross-building for 64-bit ARM Linux with Debian's aarch64 cross compilers; programs built here
# run on the build machine under qemu-user, with the target's C and C++ libraries from the
# cross compilers' tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DIAMOND2_CROSS_TRIPLET aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${DIAMOND2_CROSS_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${DIAMOND2_CROSS_TRIPLET}-g++ REQUIRED)

# Headers and libraries come from the cross tree only (the build machine's are x86-64);
# programs from the build machine.
set(DIAMOND2_CROSS_ROOT /usr/${DIAMOND2_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${DIAMOND2_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DIAMOND2_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
  if(DIAMOND2_QEMU)
    # -L: the target's dynamic loader and libraries, where the cross compilers' tree has them.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DIAMOND2_QEMU} -L ${DIAMOND2_CROSS_ROOT})
  endif()
endif()
