# SPDX-License-Identifier: BSD-2-Clause
# Reads built ELF binaries with readelf and checks the hardening they were built with: full
# RELRO (a GNU_RELRO segment, and every symbol bound at load), the stack protector's
# __stack_chk_fail, and, when FORTIFIED is true, the C library's checked calls (__memcpy_chk
# and the like) that _FORTIFY_SOURCE puts in.
#   cmake -DREADELF=<readelf> -DBINARIES=<a;b> -DFORTIFIED=ON|OFF -P checkHardening.cmake
cmake_minimum_required(VERSION 3.25)

set(faults "")
foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND ${READELF} -W --program-headers --dynamic --dyn-syms ${binary}
                  OUTPUT_VARIABLE report RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${binary} (${status})")
  endif()
  if(NOT report MATCHES "\n[ \t]+GNU_RELRO[ \t]")
    list(APPEND faults "${binary}: no GNU_RELRO segment (link with -z relro)")
  endif()
  if(NOT report MATCHES "\\(FLAGS\\)[ \t]+[^\n]*BIND_NOW" AND NOT report MATCHES "\\(FLAGS_1\\)[ \t]+Flags:[^\n]* NOW")
    list(APPEND faults "${binary}: symbols are bound lazily, so the RELRO is partial (link with -z now)")
  endif()
  if(NOT report MATCHES "[ \t]__stack_chk_fail(@[^\n]*)?\n")
    list(APPEND faults "${binary}: no __stack_chk_fail, so no stack protector (-fstack-protector-strong)")
  endif()
  string(REGEX MATCHALL "[ \t]__[a-z0-9_]+_chk(@[^\n]*)?\n" checked "${report}")
  list(FILTER checked EXCLUDE REGEX "__stack_chk")
  if(FORTIFIED AND NOT checked)
    list(APPEND faults "${binary}: no checked calls (__memcpy_chk, ...), so not built with _FORTIFY_SOURCE")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Not hardened:\n  ${text}")
endif()
message(STATUS "Hardened: ${BINARIES}")
