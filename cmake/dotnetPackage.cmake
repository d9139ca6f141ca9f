# SPDX-License-Identifier: BSD-2-Clause
# The .NET package, from a build of each preset whose native library it carries:
# Diamond2.VERSION.nupkg, laid out as NuGet lays one out: the manifest (dotnet/packageManifest.xml.in),
# lib/net462/ (Diamond2.dll, compiled from dotnet/src by mono's C# compiler against its .NET
# Framework 4.6.2 reference assemblies, and its documentation Diamond2.xml), runtimes/<rid>/native/
# (diamond2_native.dll of each Windows build, libdiamond2.so of each Linux one, all without their
# debug information), build/net462/Diamond2.targets (which places the Windows DLLs for .NET
# Framework projects), LICENSE.txt, and the package's own parts ([Content_Types].xml, _rels/.rels,
# the core properties).
#   cmake -DWIN_X86=<windows-x86 build> -DWIN_X64=<windows-x64 build> -DLINUX_X64=<default build>
#         -DLINUX_ARM64=<linux-arm64 build> -DOUTPUT_FOLDER=<folder> [-DREPOSITORY_URL=<url>]
#         -P dotnetPackage.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable WIN_X86 WIN_X64 LINUX_X64 LINUX_ARM64 OUTPUT_FOLDER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "usage: cmake -DWIN_X86=<build> -DWIN_X64=<build> -DLINUX_X64=<build> -DLINUX_ARM64=<build> "
                        "-DOUTPUT_FOLDER=<folder> -P dotnetPackage.cmake")
  endif()
  get_filename_component(${variable} "${${variable}}" ABSOLUTE)
endforeach()
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/shippedFiles.cmake")
if(NOT DEFINED REPOSITORY_URL)
  set(REPOSITORY_URL "https://example.org/diamond2.git")
endif()

# Each build: its runtime identifier, the toolchain file it is made with (none: this machine's
# compilers, x86-64), and the library it makes.
set(rids win-x86 win-x64 linux-x64 linux-arm64)
set(win-x86_build "${WIN_X86}")
set(win-x86_toolchain "mingw-i686\\.cmake$")
set(win-x86_library diamond2_native.dll)
set(win-x64_build "${WIN_X64}")
set(win-x64_toolchain "mingw-x86_64\\.cmake$")
set(win-x64_library diamond2_native.dll)
set(linux-x64_build "${LINUX_X64}")
set(linux-x64_toolchain "^$")
set(linux-x64_library libdiamond2.so)
set(linux-arm64_build "${LINUX_ARM64}")
set(linux-arm64_toolchain "aarch64-linux-gnu\\.cmake$")
set(linux-arm64_library libdiamond2.so)
set(DIAMOND2_VERSION "")
foreach(rid IN LISTS rids)
  set(build "${${rid}_build}")
  if(NOT EXISTS "${build}/CMakeCache.txt")
    message(FATAL_ERROR "${build} is not a build folder")
  endif()
  load_cache("${build}" READ_WITH_PREFIX ${rid}_ CMAKE_PROJECT_VERSION CMAKE_STRIP CMAKE_TOOLCHAIN_FILE)
  if(NOT "${${rid}_CMAKE_TOOLCHAIN_FILE}" MATCHES "${${rid}_toolchain}")
    message(FATAL_ERROR "${build} is not a build for ${rid} (toolchain '${${rid}_CMAKE_TOOLCHAIN_FILE}')")
  endif()
  if(DIAMOND2_VERSION AND NOT DIAMOND2_VERSION STREQUAL ${rid}_CMAKE_PROJECT_VERSION)
    message(FATAL_ERROR "the builds are of versions ${DIAMOND2_VERSION} and ${${rid}_CMAKE_PROJECT_VERSION}")
  endif()
  set(DIAMOND2_VERSION "${${rid}_CMAKE_PROJECT_VERSION}")
endforeach()

set(name Diamond2.${DIAMOND2_VERSION})
set(staging "${OUTPUT_FOLDER}/staging")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")
set(parts "")

# The native libraries, without their debug information.
foreach(rid IN LISTS rids)
  set(library "${${rid}_library}")
  set(built "${${rid}_build}/src/${library}")
  if(rid MATCHES "^linux")
    set(built "${${rid}_build}/src/libdiamond2.so.${DIAMOND2_VERSION}")
  endif()
  if(NOT EXISTS "${built}")
    message(FATAL_ERROR "${built} is not built")
  endif()
  set(part runtimes/${rid}/native/${library})
  file(MAKE_DIRECTORY "${staging}/runtimes/${rid}/native")
  file(COPY_FILE "${built}" "${staging}/${part}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${DIAMOND2_RELEASE_EPOCH}
                          "${${rid}_CMAKE_STRIP}" --strip-debug "${staging}/${part}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${${rid}_CMAKE_STRIP} --strip-debug ${part} failed (${status})")
  endif()
  list(APPEND parts ${part})
endforeach()

# The managed assembly, against the reference assemblies of .NET Framework 4.6.2: mono has no
# reference assembly of .NET Standard 2.0 (its netstandard.dll forwards to its own mscorlib),
# and an assembly for 4.6.2 loads in .NET Framework 4.6.2 and later, .NET Core 2.0 and later,
# .NET 5 and later, and mono.
find_program(MCS mcs REQUIRED)
set(api /usr/lib/mono/4.6.2-api)
if(NOT EXISTS "${api}/mscorlib.dll")
  message(FATAL_ERROR "no .NET Framework 4.6.2 reference assemblies in ${api} (Debian's mono-devel)")
endif()
file(MAKE_DIRECTORY "${staging}/lib/net462" "${staging}/build/net462" "${OUTPUT_FOLDER}/obj")
configure_file("${source}/dotnet/src/AssemblyInfo.cs.in" "${OUTPUT_FOLDER}/obj/AssemblyInfo.cs" @ONLY)
file(GLOB managedSources "${source}/dotnet/src/*.cs")
list(SORT managedSources)
execute_process(
  COMMAND "${MCS}" -target:library -langversion:6 -unsafe -optimize+ -deterministic -warn:4 -warnaserror+
          -nostdlib "-r:${api}/mscorlib.dll" "-r:${api}/System.dll" "-pathmap:${source}=diamond2"
          "-doc:${staging}/lib/net462/Diamond2.xml" "-out:${staging}/lib/net462/Diamond2.dll"
          ${managedSources} "${OUTPUT_FOLDER}/obj/AssemblyInfo.cs"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compiling Diamond2.dll failed (${status})")
endif()
list(APPEND parts lib/net462/Diamond2.dll lib/net462/Diamond2.xml)
file(COPY_FILE "${source}/dotnet/Diamond2.targets" "${staging}/build/net462/Diamond2.targets")
file(COPY_FILE "${source}/LICENSE" "${staging}/LICENSE.txt")
list(APPEND parts build/net462/Diamond2.targets LICENSE.txt)

# The manifest, with the commit it was made from when the source is a git checkout.
set(DIAMOND2_COMMIT "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${source}" rev-parse HEAD OUTPUT_VARIABLE DIAMOND2_COMMIT
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(DIAMOND2_REPOSITORY_URL "${REPOSITORY_URL}")
configure_file("${source}/dotnet/packageManifest.xml.in" "${staging}/Diamond2.nuspec" @ONLY)
list(APPEND parts Diamond2.nuspec)

# The package's own parts, as nuget pack writes them: the content type of every extension, the
# relations that name the manifest and the core properties, and those properties.
string(MD5 propertiesName "${name}")
set(properties package/services/metadata/core-properties/${propertiesName}.psmdcp)
file(WRITE "${staging}/${properties}"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<coreProperties xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
  "xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\">"
  "<dc:creator>the diamond2 authors</dc:creator>"
  "<dc:description>Diamond2 block-cipher encryption of byte arrays, files and streams.</dc:description>"
  "<dc:identifier>Diamond2</dc:identifier><version>${DIAMOND2_VERSION}</version>"
  "<keywords>diamond2 cipher encryption block-cipher native</keywords>"
  "<lastModifiedBy>cmake/dotnetPackage.cmake</lastModifiedBy></coreProperties>\n")
file(MAKE_DIRECTORY "${staging}/_rels")
file(WRITE "${staging}/_rels/.rels"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
  "<Relationship Type=\"http://schemas.microsoft.com/packaging/2010/07/manifest\" Target=\"/Diamond2.nuspec\" Id=\"R1\" />"
  "<Relationship Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
  "Target=\"/${properties}\" Id=\"R2\" /></Relationships>\n")
list(APPEND parts ${properties} _rels/.rels)
set(extensions "")
foreach(part IN LISTS parts)
  string(REGEX MATCH "[^./]+$" extension "${part}")
  list(APPEND extensions "${extension}")
endforeach()
list(REMOVE_DUPLICATES extensions)
list(SORT extensions)
set(types "")
foreach(extension IN LISTS extensions)
  set(type application/octet)
  if(extension STREQUAL "rels")
    set(type application/vnd.openxmlformats-package.relationships+xml)
  elseif(extension STREQUAL "psmdcp")
    set(type application/vnd.openxmlformats-package.core-properties+xml)
  endif()
  string(APPEND types "<Default Extension=\"${extension}\" ContentType=\"${type}\" />")
endforeach()
file(WRITE "${staging}/[Content_Types].xml"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">${types}</Types>\n")
list(APPEND parts "[Content_Types].xml")

# Files only, no folder entries, each time stamp that of the version's release.
set(package "${OUTPUT_FOLDER}/${name}.nupkg")
file(REMOVE "${package}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}" --format=zip "--mtime=${DIAMOND2_RELEASE_TIME}" -- ${parts}
                WORKING_DIRECTORY "${staging}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "making ${package} failed (${status})")
endif()
file(REMOVE_RECURSE "${staging}" "${OUTPUT_FOLDER}/obj")
message(STATUS "${package}")
