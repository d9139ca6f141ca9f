# SPDX-License-Identifier: BSD-2-Clause
# What ships, each file named once: the public headers and the users' documents, which the install
# rules put in place (src/CMakeLists.txt, cmake/install.cmake, cmake/debianPackage.cmake), and
# every file of the Windows release zip, which cmake/windowsZip.cmake makes from this list and
# tests/windows/checkWindowsZip.cmake holds to it. It sets variables and defines one function, for
# a project or a script.

# The time stamp of what ships, that of the version's release, so that the same builds give the
# same files: each file's time in the zips, and the time in each Windows DLL's header, which strip
# writes from SOURCE_DATE_EPOCH (the same moment in seconds).
set(DIAMOND2_RELEASE_TIME "2024-01-01 00:00:00 UTC")
set(DIAMOND2_RELEASE_EPOCH 1704067200)

# The public headers, in include/.
set(DIAMOND2_PUBLIC_HEADERS diamond2.h diamond2_native.h diamond2.hpp diamond2_stream.hpp)

# The users' documents, by their paths in the tree, which are their paths where they are installed
# too, so that the links between them hold: the README, the licence and the pages of docs/.
set(DIAMOND2_DOCUMENTS README.md LICENSE docs/format.md docs/native.md docs/performance.md docs/tool.md
    docs/windows.md)

# The Windows zip, one file a line: its path in the zip's folder, then where it comes from. A path
# that starts with MACHINE/ is one file in x86/ and one in x64/, each from its own build.
#   readme           README-windows.txt, cmake/README-windows.txt.in filled in, with CR LF line ends
#   source PATH      that file of the tree, byte for byte (Diamond2.bas keeps its CR LF)
#   build PATH       that file of the machine's build folder, as built
#   stripped PATH    the same without its debug information (the build's strip --strip-debug)
#   package          the .NET package (cmake/dotnetPackage.cmake)
set(DIAMOND2_WINDOWS_ZIP
  "README-windows.txt                 readme"
  "examples/Diamond2.bas              source examples/Diamond2.bas"
  "examples/Diamond2.cs               source examples/Diamond2.cs"
  "Diamond2.@DIAMOND2_VERSION@.nupkg  package"
  "MACHINE/diamond2.dll               stripped src/diamond2.dll"
  "MACHINE/diamond2_native.dll        stripped src/diamond2_native.dll"
  "MACHINE/diamond2.def               build src/diamond2.def"
  "MACHINE/diamond2_native.def        build src/diamond2_native.def"
  "MACHINE/libdiamond2.dll.a          build src/libdiamond2.dll.a"
  "MACHINE/libdiamond2_native.dll.a   build src/libdiamond2_native.dll.a"
  "MACHINE/diamond2.lib               build src/diamond2.lib"
  "MACHINE/diamond2_native.lib        build src/diamond2_native.lib"
  "MACHINE/libdiamond2.a              stripped src/libdiamond2.a"
  "MACHINE/diamond2.exe               stripped tools/diamond2.exe"
)
foreach(header IN LISTS DIAMOND2_PUBLIC_HEADERS)
  list(APPEND DIAMOND2_WINDOWS_ZIP "include/${header} source include/${header}")
endforeach()
foreach(document IN LISTS DIAMOND2_DOCUMENTS)
  list(APPEND DIAMOND2_WINDOWS_ZIP "${document} source ${document}")
endforeach()

# The zip's files one by one, for the zip and its check: in DIAMOND2_ZIP_PATHS each file's path in
# the zip's folder (MACHINE/ made x86/ or x64/), in DIAMOND2_ZIP_KINDS how it is made, in
# DIAMOND2_ZIP_ORIGINS from what (- for nothing), in DIAMOND2_ZIP_MACHINES whose build it comes
# from (- for none): four lists of the same length.
function(diamond2WindowsZipFiles version)
  set(DIAMOND2_VERSION "${version}")
  foreach(list PATHS KINDS ORIGINS MACHINES)
    set(${list} "")
  endforeach()
  foreach(entry IN LISTS DIAMOND2_WINDOWS_ZIP)
    string(REGEX MATCHALL "[^ ]+" fields "${entry}")
    list(LENGTH fields count)
    list(GET fields 0 path)
    list(GET fields 1 kind)
    set(origin -)
    if(count EQUAL 3)
      list(GET fields 2 origin)
    endif()
    if(kind MATCHES "^(source|build|stripped)$")
      set(wanted 3)
    elseif(kind MATCHES "^(readme|package)$")
      set(wanted 2)
    else()
      message(FATAL_ERROR "cmake/shippedFiles.cmake: '${entry}' is of no kind the zip knows")
    endif()
    # What each build makes is in each machine's folder, and nothing else is.
    set(machines -)
    if(path MATCHES "^MACHINE/")
      set(machines x86 x64)
    endif()
    set(fromBuilds -)
    if(kind MATCHES "^(build|stripped)$")
      set(fromBuilds x86 x64)
    endif()
    if(NOT count EQUAL wanted OR NOT machines STREQUAL fromBuilds)
      message(FATAL_ERROR "cmake/shippedFiles.cmake: '${entry}' is no entry of the form its kind has")
    endif()
    string(CONFIGURE "${path}" path @ONLY)
    foreach(machine IN LISTS machines)
      string(REGEX REPLACE "^MACHINE/" "${machine}/" machinePath "${path}")
      list(APPEND PATHS "${machinePath}")
      list(APPEND KINDS ${kind})
      list(APPEND ORIGINS "${origin}")
      list(APPEND MACHINES ${machine})
    endforeach()
  endforeach()
  foreach(list PATHS KINDS ORIGINS MACHINES)
    set(DIAMOND2_ZIP_${list} "${${list}}" PARENT_SCOPE)
  endforeach()
endfunction()
