# SPDX-License-Identifier: BSD-2-Clause
# Unpacks the Windows release zip (cmake/windowsZip.cmake) and checks it as a user meets it, with
# nothing else at hand: exactly the files cmake/shippedFiles.cmake lists, those of the tree byte
# for byte; README-windows.txt in CR LF, naming each DLL's host and only files the zip holds;
# each DLL for its machine with its export table (checkExportTable.cmake); each library of that
# machine with the names a client of the headers links to, and each MSVC import library the one
# its .def makes as README-windows.txt says. Then clients built from the zip alone, run under
# wine with the zip's DLLs: the example client through the mingw import library and the native
# client linked with the static library, as README-windows.txt says; a client of both DLLs that
# needs no C runtime (importLibraryClient.c) over the known answers, linked once by mingw-w64
# with the mingw import libraries and once by lld-link with diamond2.lib and diamond2_native.lib,
# compiled by clang for the MSVC target with no Windows SDK (tests/windows/msvc/). Last, the .NET
# package's client (dotnet/tests/PackageTest.cs) built against the zip's package and run by mono
# with its linux-x64 library, whose Windows DLLs must be the zip's.
#   cmake -DZIP=<zip> [-DWINEPREFIX_x86=<prefix>] [-DWINEPREFIX_x64=<prefix>] -P checkWindowsZip.cmake
# Without a prefix, each architecture's programs run in a fresh one.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${source}/cmake/shippedFiles.cmake")
get_filename_component(ZIP "${ZIP}" ABSOLUTE)
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "no zip '${ZIP}'")
endif()
get_filename_component(name "${ZIP}" NAME_WLE)
if(NOT name MATCHES "^diamond2-(([0-9]+)\\.([0-9]+)\\.[0-9]+)-windows$")
  message(FATAL_ERROR "'${name}.zip' is not named as a release zip")
endif()
set(version ${CMAKE_MATCH_1})
set(shortVersion ${CMAKE_MATCH_2}.${CMAKE_MATCH_3})

# A function, not a macro, so that a program's output is taken as it is, backslashes and all.
set(faults "")
function(fault text)
  string(REPLACE ";" "," text "${text}")
  set(faults ${faults} "${text}" PARENT_SCOPE)
endfunction()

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

# One folder named as the zip, holding the listed files and nothing else; the tree's as they are.
set(top "${work}/unpacked/${name}")
file(GLOB_RECURSE found RELATIVE "${work}/unpacked" "${work}/unpacked/*")
diamond2WindowsZipFiles(${version})
list(TRANSFORM DIAMOND2_ZIP_PATHS PREPEND "${name}/" OUTPUT_VARIABLE expected)
set(missing ${expected})
set(unlisted ${found})
if(found)
  list(REMOVE_ITEM missing ${found})
endif()
list(REMOVE_ITEM unlisted ${expected})
if(missing OR unlisted)
  string(REPLACE ";" ", " missing "${missing}")
  string(REPLACE ";" ", " unlisted "${unlisted}")
  message(FATAL_ERROR "${ZIP} lacks '${missing}' and holds unlisted '${unlisted}'")
endif()
foreach(path kind origin IN ZIP_LISTS DIAMOND2_ZIP_PATHS DIAMOND2_ZIP_KINDS DIAMOND2_ZIP_ORIGINS)
  if(kind STREQUAL "source")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${top}/${path}" "${source}/${origin}"
                    RESULT_VARIABLE different)
    if(different)
      fault("${path} is not the tree's ${origin}")
    endif()
  endif()
endforeach()

file(READ "${top}/README-windows.txt" text)
foreach(phrase "x86\\diamond2.dll   for 32-bit processes" "x64\\diamond2.dll   for 64-bit processes" "Declare PtrSafe"
               "\"Prefer 32-bit\"")
  string(FIND "${text}" "${phrase}" at)
  if(at LESS 0)
    fault("README-windows.txt does not say '${phrase}'")
  endif()
endforeach()
# Every file it names is in the zip: a path (with a backslash) from the zip's folder, or a file
# of the project's own by its name alone (diamond2.exe, not oleaut32.lib or app.c).
set(word "[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*")
string(REGEX MATCHALL "${word}(\\\\${word})*\\\\?" named "${text}")
list(REMOVE_DUPLICATES named)
set(names "")
foreach(path IN LISTS DIAMOND2_ZIP_PATHS)
  get_filename_component(fileName "${path}" NAME)
  list(APPEND names "${fileName}")
endforeach()
foreach(reference IN LISTS named)
  string(REPLACE "\\" "/" path "${reference}")
  if(reference MATCHES "\\\\")
    if(NOT EXISTS "${top}/${path}")
      fault("README-windows.txt names ${reference}, which the zip lacks")
    endif()
  elseif(reference MATCHES "^((lib)?[Dd]iamond2|README).*\\.(a|bas|cs|def|dll|exe|h|hpp|lib|md|nupkg|txt)$"
         AND NOT reference IN_LIST names)
    fault("README-windows.txt names ${reference}, which the zip lacks")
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

# The native interface's functions, as the zip's header declares them.
file(READ "${top}/include/diamond2_native.h" nativeHeader)
string(REGEX MATCHALL "DIAMOND2_API [^;(]*[ *](diamond2_[a-z0-9_]+)\\(" nativeDeclarations "${nativeHeader}")
list(TRANSFORM nativeDeclarations REPLACE ".*[ *](diamond2_[a-z0-9_]+)\\($" "\\1" OUTPUT_VARIABLE nativeNames)
list(JOIN nativeNames "," nativeNameList)
# The rows of the known answers that the clients go through.
file(STRINGS "${source}/tests/data/byte-strings.txt" rows REGEX "^-?[0-9]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+$")
list(LENGTH rows rowCount)

# Each architecture: its tools, the file formats, the names a client links to (C names: with the
# underscore of 32-bit x86, and the exports with their stdcall decoration there).
set(x86_triplet i686-w64-mingw32)
set(x86_format pe-i386)
set(x86_exports _cDIAMOND2decrypt@12 _cDIAMOND2decryptFile@16 _cDIAMOND2encrypt@12 _cDIAMOND2encryptFile@16
                _cGetVersion@0)
set(x86_llvmMachine i386)
set(x86_killAt -k)
set(x86_clangTarget i686-pc-windows-msvc)
set(x86_entry _clientMain)
set(x64_triplet x86_64-w64-mingw32)
set(x64_format pe-x86-64)
set(x64_exports cDIAMOND2decrypt cDIAMOND2decryptFile cDIAMOND2encrypt cDIAMOND2encryptFile cGetVersion)
set(x64_llvmMachine i386:x86-64)
set(x64_killAt "")
set(x64_clangTarget x86_64-pc-windows-msvc)
set(x64_entry clientMain)
list(TRANSFORM nativeNames PREPEND _ OUTPUT_VARIABLE x86_native)
set(x64_native ${nativeNames})
find_program(wine NAMES wine wine-stable REQUIRED)
find_program(llvmNm NAMES llvm-nm llvm-nm-14 REQUIRED)
find_program(llvmDlltool NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
find_program(lldLink NAMES lld-link lld-link-14 REQUIRED)
find_program(clang NAMES clang-14 clang REQUIRED)
foreach(machine x86 x64)
  set(triplet ${${machine}_triplet})
  find_program(${machine}_objdump NAMES ${triplet}-objdump REQUIRED)
  find_program(${machine}_cc NAMES ${triplet}-gcc-posix REQUIRED)
  find_program(${machine}_cxx NAMES ${triplet}-g++-posix REQUIRED)
  set(objdump ${${machine}_objdump})
  set(folder "${top}/${machine}")
  set(build "${work}/${machine}")
  file(MAKE_DIRECTORY "${build}")

  foreach(dll diamond2 diamond2_native)
    set(names "")
    if(dll STREQUAL "diamond2_native")
      set(names -DNAMES=${nativeNameList})
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -DOBJDUMP=${objdump} -DDLL=${folder}/${dll}.dll -DMACHINE=${machine}
                            ${names} -P "${CMAKE_CURRENT_LIST_DIR}/checkExportTable.cmake"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      fault("${machine}/${dll}.dll: ${output}")
    endif()
  endforeach()

  # The import libraries give the DLL's functions as __imp_ symbols; the static library defines
  # the functions themselves. mingw's libraries are all objects of the machine's format.
  set(libdiamond2.dll.a_wanted ${${machine}_exports})
  set(diamond2.lib_wanted ${${machine}_exports})
  set(libdiamond2_native.dll.a_wanted ${${machine}_native})
  set(diamond2_native.lib_wanted ${${machine}_native})
  foreach(library libdiamond2.dll.a diamond2.lib libdiamond2_native.dll.a diamond2_native.lib)
    list(TRANSFORM ${library}_wanted PREPEND __imp_)
  endforeach()
  set(libdiamond2.a_wanted ${${machine}_exports} ${${machine}_native})
  foreach(library libdiamond2.dll.a diamond2.lib libdiamond2_native.dll.a diamond2_native.lib libdiamond2.a)
    if(library MATCHES "\\.a$")
      execute_process(COMMAND ${objdump} -f "${folder}/${library}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
      string(REGEX MATCHALL "file format [^\n]+" formats "${listing}")
      list(REMOVE_DUPLICATES formats)
      if(NOT status EQUAL 0 OR NOT formats STREQUAL "file format ${${machine}_format}")
        fault("${machine}/${library} is not all ${${machine}_format}: '${formats}'")
      endif()
    endif()
    execute_process(COMMAND ${llvmNm} --defined-only "${folder}/${library}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      fault("${llvmNm} cannot read ${machine}/${library} (${status})")
    endif()
    foreach(symbol IN LISTS ${library}_wanted)
      string(REPLACE "@" "\\@" escaped "${symbol}")
      if(NOT listing MATCHES " [A-Za-z] ${escaped}\n")
        fault("${machine}/${library} does not define ${symbol}")
      endif()
    endforeach()
  endforeach()
  # The .def files make the MSVC import libraries, as README-windows.txt says.
  foreach(dll diamond2 diamond2_native)
    set(killAt "")
    if(dll STREQUAL "diamond2")
      set(killAt ${${machine}_killAt})
    endif()
    execute_process(COMMAND ${llvmDlltool} -m ${${machine}_llvmMachine} ${killAt} -d "${folder}/${dll}.def"
                            -l "${build}/${dll}.lib" RESULT_VARIABLE status)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${folder}/${dll}.lib" "${build}/${dll}.lib"
                    RESULT_VARIABLE different)
    if(NOT status EQUAL 0 OR different)
      fault("${machine}/${dll}.def does not make ${machine}/${dll}.lib")
    endif()
  endforeach()

  # The clients, built from the zip's files and run with its DLLs on the search path.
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
  set(runWine "${CMAKE_COMMAND}" -E env WINEPATH=Z:${folder} sh "${source}/cmake/wineRun.sh" "${prefix}"
              ${architecture} "${wine}")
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
    COMMAND ${runWine} "${build}/example.exe" "Z:${source}/demo/demo.key" "Z:${source}/demo/demo.txt" "Z:${build}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output MATCHES "round trip ok")
    fault("the example client with ${machine}/diamond2.dll: ${status}: ${output}")
  endif()
  execute_process(
    COMMAND ${runWine} "${build}/nativeClient.exe" "Z:${source}/tests/data/byte-strings.txt"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fault("the native client with ${machine}/libdiamond2.a: ${status}: ${output}")
  endif()

  # The tool: system DLLs only, and it runs: its known answers, and demo.txt encrypted and
  # decrypted back through files.
  execute_process(COMMAND ${objdump} -p "${folder}/diamond2.exe" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${headers}")
  foreach(row IN LISTS rows)
    string(REPLACE "DLL Name: " "" name "${row}")
    string(TOUPPER "${name}" name)
    if(NOT name MATCHES "^(ADVAPI32|KERNEL32|MSVCRT|OLE32|OLEAUT32|USER32)\\.DLL$")
      fault("${machine}/diamond2.exe imports from ${name}, which is not a system DLL")
    endif()
  endforeach()
  execute_process(COMMAND ${runWine} "${folder}/diamond2.exe" selftest RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fault("${machine}/diamond2.exe selftest: ${status}: ${output}")
  endif()
  execute_process(COMMAND ${runWine} "${folder}/diamond2.exe" encrypt --key-file "Z:${source}/demo/demo.key" -o
                          "Z:${build}/demo.d2" "Z:${source}/demo/demo.txt" RESULT_VARIABLE status ERROR_VARIABLE output)
  if(status EQUAL 0)
    execute_process(COMMAND ${runWine} "${folder}/diamond2.exe" decrypt --key-file "Z:${source}/demo/demo.key" -o
                            "Z:${build}/demo.txt" "Z:${build}/demo.d2" RESULT_VARIABLE status ERROR_VARIABLE output)
  endif()
  if(NOT status EQUAL 0)
    fault("${machine}/diamond2.exe on demo.txt: ${status}: ${output}")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${build}/demo.txt" "${source}/demo/demo.txt"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      fault("${machine}/diamond2.exe did not give demo.txt back")
    endif()
  endif()

  # The client of both DLLs, once by each toolchain: its own entry point, no C runtime, the
  # system's functions from import libraries that llvm-dlltool makes of tests/windows/msvc/'s
  # lists for lld-link (the decoration taken off for x64, as for diamond2.def).
  set(flags -ffreestanding -O2 -Wall -Wextra -Werror -I "${top}/include")
  execute_process(
    COMMAND ${${machine}_cc} ${flags} "${CMAKE_CURRENT_LIST_DIR}/importLibraryClient.c" -nostdlib
            -e ${${machine}_entry} -L "${folder}" -ldiamond2 -ldiamond2_native -loleaut32 -lkernel32
            -o "${build}/mingwClient.exe"
    COMMAND_ERROR_IS_FATAL ANY)
  set(systemLibraries "")
  foreach(system kernel32 oleaut32)
    file(READ "${CMAKE_CURRENT_LIST_DIR}/msvc/${system}.def" definitions)
    if(machine STREQUAL "x64")
      string(REGEX REPLACE "@[0-9]+\n" "\n" definitions "${definitions}")
    endif()
    file(WRITE "${build}/${system}.def" "${definitions}")
    execute_process(COMMAND ${llvmDlltool} -m ${${machine}_llvmMachine} ${${machine}_killAt} -d "${build}/${system}.def"
                            -l "${build}/${system}.lib" COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND systemLibraries "${build}/${system}.lib")
  endforeach()
  execute_process(
    COMMAND ${clang} --target=${${machine}_clangTarget} ${flags} -isystem "${CMAKE_CURRENT_LIST_DIR}/msvc"
            -c "${CMAKE_CURRENT_LIST_DIR}/importLibraryClient.c" -o "${build}/msvcClient.obj"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${lldLink} /nologo /subsystem:console /entry:clientMain /nodefaultlib "/out:${build}/msvcClient.exe"
            "${build}/msvcClient.obj" "${folder}/diamond2.lib" "${folder}/diamond2_native.lib" ${systemLibraries}
    COMMAND_ERROR_IS_FATAL ANY)
  foreach(client mingwClient msvcClient)
    execute_process(
      COMMAND ${runWine} "${build}/${client}.exe" "Z:${source}/tests/data/byte-strings.txt" "Z:${build}"
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(STRIP "${output}" output)
    if(NOT status EQUAL 0 OR NOT output STREQUAL
       "${rowCount} known answers through both DLLs, 0 wrong; the file functions agree; version ${shortVersion}")
      fault("the client of both DLLs (${client}) with ${machine}/: ${status}: ${output}")
    endif()
  endforeach()
endforeach()

# The .NET package as its client meets it: the assembly and the linux-x64 library under mono,
# with the zip's Windows DLLs as its Windows runtimes.
find_program(mcs mcs REQUIRED)
find_program(mono mono REQUIRED)
set(package "${work}/package")
file(MAKE_DIRECTORY "${package}/unpacked" "${package}/scratch")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${top}/Diamond2.${version}.nupkg"
                WORKING_DIRECTORY "${package}/unpacked" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fault("Diamond2.${version}.nupkg does not unpack (${status})")
else()
  foreach(machine x86 x64)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${top}/${machine}/diamond2_native.dll"
                            "${package}/unpacked/runtimes/win-${machine}/native/diamond2_native.dll"
                    RESULT_VARIABLE different)
    if(different)
      fault("the package's win-${machine} diamond2_native.dll is not ${machine}/diamond2_native.dll")
    endif()
  endforeach()
  set(assembly "${package}/unpacked/lib/net462/Diamond2.dll")
  execute_process(COMMAND ${mcs} -langversion:6 -warnaserror+ "-r:${assembly}" "-out:${package}/PackageTest.exe"
                          "${source}/dotnet/tests/PackageTest.cs" COMMAND_ERROR_IS_FATAL ANY)
  file(COPY_FILE "${assembly}" "${package}/Diamond2.dll")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${package}/unpacked/runtimes/linux-x64/native"
            ${mono} "${package}/PackageTest.exe" "${source}/tests/data/byte-strings.txt" "${package}/scratch"
            "${package}/unpacked"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fault("the .NET package's client under mono: ${status}: ${output}")
  endif()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${ZIP}:\n  ${text}")
endif()
file(REMOVE_RECURSE "${work}")
message(STATUS "${ZIP}: the listed files; both DLLs and the libraries of each machine; the clients of the "
               "mingw and MSVC import libraries, the static library, the tool and the .NET package ran")
