# SPDX-License-Identifier: BSD-2-Clause
# Sanitizers for every target of a build, from DIAMOND2_SANITIZE, added to whatever flags the
# user passes. The list is as -fsanitize= takes it; "fuzzer" in it instruments the code for
# libFuzzer and links the fuzz targets with it (clang).
set(DIAMOND2_SANITIZE "" CACHE STRING
  "Sanitizers for every target, as -fsanitize= takes them: address,undefined, thread, fuzzer,address,undefined, or memory")

set(DIAMOND2_LIBFUZZER OFF)
if(DIAMOND2_SANITIZE)
  string(REPLACE "," ";" sanitizers "${DIAMOND2_SANITIZE}")
  set(linked ${sanitizers})
  if("fuzzer" IN_LIST sanitizers)
    # Coverage for libFuzzer everywhere; its main() only in the fuzz targets.
    set(DIAMOND2_LIBFUZZER ON)
    list(TRANSFORM sanitizers REPLACE "^fuzzer$" "fuzzer-no-link")
    list(REMOVE_ITEM linked fuzzer)
  endif()
  list(JOIN sanitizers "," compiled)
  list(JOIN linked "," linked)
  set(languages $<COMPILE_LANGUAGE:C,CXX>)
  add_compile_options($<${languages}:-fsanitize=${compiled}> $<${languages}:-fno-omit-frame-pointer>)
  if("address" IN_LIST sanitizers OR "undefined" IN_LIST sanitizers)
    # A finding ends the program, so that a test fails on it.
    add_compile_options($<${languages}:-fno-sanitize-recover=all>)
  endif()
  if("memory" IN_LIST sanitizers)
    # For the constant-time check (tests/constantTime): the vector instructions that
    # MemorySanitizer knows no rule for, seen as equivalents that it can follow.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-include${PROJECT_SOURCE_DIR}/tests/constantTime/msanIntrinsics.h>)
  endif()
  if(linked)
    add_link_options(-fsanitize=${linked})
  endif()
endif()
