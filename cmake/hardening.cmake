# SPDX-License-Identifier: BSD-2-Clause
# Hardened binaries by default, as Debian's hardening flags build them: a stack protector,
# _FORTIFY_SOURCE in optimised builds and full RELRO (-z relro -z now). mingw-w64 keeps its
# stack protector and checked copies in libssp, which the Windows builds' -static link takes
# in, so that the DLLs need no libssp DLL.
option(DIAMOND2_HARDEN "Build with a stack protector, _FORTIFY_SOURCE when optimising, and full RELRO" ON)

if(DIAMOND2_HARDEN AND NOT MSVC)
  set(languages $<COMPILE_LANGUAGE:C,CXX>)
  add_compile_options($<${languages}:-fstack-protector-strong>)
  if(WIN32)
    # The link then takes libssp in.
    add_link_options(-fstack-protector-strong)
  endif()
  # The checks need optimisation to see the sizes; flags that already choose a level keep it,
  # and the sanitizers check every access themselves.
  if(NOT DIAMOND2_SANITIZE AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    add_compile_options($<$<AND:${languages},$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:-D_FORTIFY_SOURCE=2>)
  endif()
  if(NOT WIN32 AND NOT APPLE)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
