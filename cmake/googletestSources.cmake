# SPDX-License-Identifier: BSD-2-Clause
# GoogleTest built with the project from Debian's sources, for a target that has none of its own
# (a cross build: Debian's libraries are for the build machine). find_package(GTest) then finds
# these targets, GTest::gtest and GTest::gtest_main, and not the build machine's libraries.
include(FetchContent)
set(DIAMOND2_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(EXISTS ${DIAMOND2_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Not installed with the library.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  FetchContent_Declare(GTest SOURCE_DIR ${DIAMOND2_GOOGLETEST_SOURCE} SYSTEM OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)
endif()
