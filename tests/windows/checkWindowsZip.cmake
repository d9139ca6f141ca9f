# Unpacks the Windows release zip (cmake/windowsZip.cmake) and checks it as a user meets it:
# exactly its files; each DLL for its machine with its export table (checkExportTable.cmake);
# each import library and static library of that machine, with the names a client of the header
# links to; the headers of the tree; the text naming each DLL's host. Then, built with the
# zip's headers as README-windows.txt says, the example client linked with each import library
# and the native client linked with each static library run under wine, with the zip's DLLs.
#   cmake -DZIP=<zip> [-DWINEPREFIX_x86=<prefix>] [-DWINEPREFIX_x64=<prefix>] -P checkWindowsZip.cmake
# Without a prefix, each architecture's programs run in a fresh one.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
get_filename_component(ZIP "${ZIP}" ABSOLUTE)
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "no zip '${ZIP}'")
endif()

set(faults "")
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

# Beside the zip, left there for a look when a check fails.
get_filename_component(work "${ZIP}" DIRECTORY)
set(work "${work}/check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/unpacked")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}" WORKING_DIRECTORY "${work}/unpacked"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "unpacking ${ZIP} failed (${status})")
endif()

# One folder named as the zip, holding these files and nothing else.
get_filename_component(name "${ZIP}" NAME_WLE)
set(top "${work}/unpacked/${name}")
file(GLOB_RECURSE found RELATIVE "${work}/unpacked" "${work}/unpacked/*")
list(SORT found)
set(expected "")
foreach(file README-windows.txt include/diamond2.h include/diamond2.hpp include/diamond2_native.h
             x64/diamond2.dll x64/libdiamond2.a x64/libdiamond2.dll.a x86/diamond2.dll x86/libdiamond2.a
             x86/libdiamond2.dll.a)
  list(APPEND expected "${name}/${file}")
endforeach()
list(SORT expected)
if(NOT found STREQUAL expected)
  string(REPLACE ";" ", " found "${found}")
  fault("the zip holds ${found}")
endif()

foreach(header diamond2.h diamond2.hpp diamond2_native.h)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${top}/include/${header}" "${source}/include/${header}"
                  RESULT_VARIABLE different)
  if(different)
    fault("include/${header} is not the tree's")
  endif()
endforeach()

file(READ "${top}/README-windows.txt" text)
foreach(phrase "x86\\diamond2.dll   for 32-bit processes" "x64\\diamond2.dll   for 64-bit processes" "Declare PtrSafe")
  string(FIND "${text}" "${phrase}" at)
  if(at LESS 0)
    fault("README-windows.txt does not say '${phrase}'")
  endif()
endforeach()
# Read as text, CR is dropped: the line ends are counted in its bytes, one " xx" each.
file(READ "${top}/README-windows.txt" bytes HEX)
string(REGEX REPLACE "(..)" " \\1" bytes "${bytes}")
string(REGEX MATCHALL " 0a" lineEnds "${bytes}")
string(REGEX MATCHALL " 0d 0a" windowsLineEnds "${bytes}")
list(LENGTH lineEnds lines)
list(LENGTH windowsLineEnds windowsLines)
if(lines EQUAL 0 OR NOT lines EQUAL windowsLines)
  fault("README-windows.txt has ${windowsLines} of ${lines} lines ended by CR LF")
endif()

# Each architecture: its tools, the file formats, the names a client links to.
set(x86_triplet i686-w64-mingw32)
set(x86_format pe-i386)
set(x86_names _cDIAMOND2decrypt@12 _cDIAMOND2decryptFile@16 _cDIAMOND2encrypt@12 _cDIAMOND2encryptFile@16
              _cGetVersion@0)
set(x86_native _diamond2_cipher_new)
set(x64_triplet x86_64-w64-mingw32)
set(x64_format pe-x86-64)
set(x64_names cDIAMOND2decrypt cDIAMOND2decryptFile cDIAMOND2encrypt cDIAMOND2encryptFile cGetVersion)
set(x64_native diamond2_cipher_new)
find_program(wine NAMES wine wine-stable REQUIRED)
foreach(machine x86 x64)
  set(triplet ${${machine}_triplet})
  find_program(${machine}_objdump NAMES ${triplet}-objdump REQUIRED)
  find_program(${machine}_cc NAMES ${triplet}-gcc-posix REQUIRED)
  find_program(${machine}_cxx NAMES ${triplet}-g++-posix REQUIRED)
  set(objdump ${${machine}_objdump})
  set(folder "${top}/${machine}")

  execute_process(COMMAND "${CMAKE_COMMAND}" -DOBJDUMP=${objdump} -DDLL=${folder}/diamond2.dll -DMACHINE=${machine}
                          -P "${CMAKE_CURRENT_LIST_DIR}/checkExportTable.cmake"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fault("${machine}/diamond2.dll: ${output}")
  endif()

  foreach(library libdiamond2.dll.a libdiamond2.a)
    execute_process(COMMAND ${objdump} -f -t "${folder}/${library}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    string(REGEX MATCHALL "file format [^\n]+" formats "${listing}")
    list(REMOVE_DUPLICATES formats)
    if(NOT status EQUAL 0 OR NOT formats STREQUAL "file format ${${machine}_format}")
      fault("${machine}/${library} is not all ${${machine}_format}: '${formats}'")
    endif()
    # The import library gives the DLL's exports as __imp_ symbols; the static library defines them.
    set(wanted ${${machine}_names})
    if(library STREQUAL "libdiamond2.a")
      list(APPEND wanted ${${machine}_native})
      set(pattern "\\(sec +[1-9][0-9]*\\)[^\n]* ")
    else()
      list(TRANSFORM wanted PREPEND __imp_)
      set(pattern " ")
    endif()
    foreach(symbol IN LISTS wanted)
      string(REPLACE "@" "\\@" escaped "${symbol}")
      if(NOT listing MATCHES "${pattern}${escaped}\n")
        fault("${machine}/${library} does not define ${symbol}")
      endif()
    endforeach()
  endforeach()

  # The clients, built as README-windows.txt says and run with the zip's DLL on the search path.
  set(build "${work}/${machine}")
  file(MAKE_DIRECTORY "${build}")
  if(DEFINED WINEPREFIX_${machine})
    set(prefix "${WINEPREFIX_${machine}}")
  else()
    set(prefix "${build}/wine-prefix")
  endif()
  # Through the builds' emulator, which makes the prefix once and starts again a program that
  # wine's launcher failed to start.
  set(architecture -)
  if(machine STREQUAL "x64")
    set(architecture win64)
  endif()
  set(runWine sh "${source}/cmake/wineRun.sh" "${prefix}" ${architecture} "${wine}")
  execute_process(
    COMMAND ${${machine}_cc} "${source}/examples/exportsRoundTrip.c" -I "${top}/include" -L "${folder}" -ldiamond2
            -loleaut32 -o "${build}/example.exe"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${${machine}_cc} -c "${source}/tests/clients/nativeClient.c" -I "${top}/include"
                          -o "${build}/nativeClient.o" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${${machine}_cxx} -static "${build}/nativeClient.o" "${folder}/libdiamond2.a" -lssp -loleaut32 -lole32
            -luser32
            -o "${build}/nativeClient.exe"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env WINEPATH=Z:${folder} ${runWine} "${build}/example.exe"
            "Z:${source}/demo/demo.key" "Z:${source}/demo/demo.txt" "Z:${build}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output MATCHES "round trip ok")
    fault("the example client with ${machine}/diamond2.dll: ${status}: ${output}")
  endif()
  execute_process(
    COMMAND ${runWine} "${build}/nativeClient.exe"
            "Z:${source}/tests/data/byte-strings.txt"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fault("the native client with ${machine}/libdiamond2.a: ${status}: ${output}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${ZIP}:\n  ${text}")
endif()
file(REMOVE_RECURSE "${work}")
message(STATUS "${ZIP}: both DLLs, their import and static libraries, the headers and the text; the clients ran")
