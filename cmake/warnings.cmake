# SPDX-License-Identifier: BSD-2-Clause
# One warning list for every target of the project.
add_library(diamond2_warnings INTERFACE)
if(MSVC)
  target_compile_options(diamond2_warnings INTERFACE /W4 $<$<BOOL:${DIAMOND2_WERROR}>:/WX>)
else()
  target_compile_options(diamond2_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wcast-qual
    $<$<BOOL:${DIAMOND2_WERROR}>:-Werror>)
  # GCC 12 at -O3 reports overlapping copies inside std::string's concatenation and
  # oversized reads inside std::vector's comparison: false positives of its -Wrestrict and
  # -Wstringop-overread on inlined library code, not on any copy or read of ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(diamond2_warnings INTERFACE -Wno-restrict -Wno-stringop-overread)
  endif()
endif()
