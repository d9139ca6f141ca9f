# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages, made by CPack from the install components under /usr, by Debian's rules:
#   cmake --workflow --preset debian     (configure with the prefix /usr, build, package)
# puts into build/debian/
#   libdiamond2-1_1.1.0_amd64.deb    the shared library under its soname, in /usr/lib/<multiarch>
#   libdiamond2-dev_1.1.0_amd64.deb  the headers, the .so link, the static library, the CMake
#                                    package and the pkg-config files
#   diamond2_1.1.0_amd64.deb         the tool (linked with the static library) and its manual page
# each with its copyright and changelog in /usr/share/doc/<package>/.
set(CPACK_PACKAGE_NAME diamond2)
set(CPACK_PACKAGE_VENDOR "diamond2 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package has a summary of its own (the first line of its description), which CPack would
# otherwise open with this one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(DIAMOND2_PACKAGE_MAINTAINER "diamond2 developers <diamond2@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages: a name and an address")
set(CPACK_PACKAGE_CONTACT "${DIAMOND2_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
# The source package (CPackSourceConfig.cmake) leaves out git and the build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build/" "/build-.*/")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development pkgconfig tool)
set(CPACK_COMPONENT_LIBRARY_GROUP library)
set(CPACK_COMPONENT_DEVELOPMENT_GROUP development)
set(CPACK_COMPONENT_PKGCONFIG_GROUP development)
set(CPACK_COMPONENT_TOOL_GROUP tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The long descriptions as Debian shows them: lines of at most 79 columns.
set(about "\
Diamond2 is a block cipher with 16-byte or 8-byte blocks and 15 or 8 rounds.
This library encrypts and decrypts byte strings and files with it; data and
files that its Windows DLL wrote read back, byte for byte, on Linux, and the
other way round. Blocks are enciphered independently and nothing checks
integrity: it is meant for data that is already kept in this format.")

# The shared library, named after its soname.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libdiamond2-1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SOURCE diamond2)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "Diamond2 block-cipher encryption library
${about}

This package holds the shared library, with the exports of the Windows DLL
(cDIAMOND2encrypt and the others, over Automation byte strings) and a native C
interface.")
# Its control files are the ones Debian's own tools would write: shlibs and symbols (the names
# it exports, each with the version that brought it: src/api/libdiamond2.symbols, which the
# library's test holds the exports to), and the ldconfig trigger. Its Depends come from
# dpkg-shlibdeps at package time (cmake/debianControl.cmake), not from CPack's, which would add
# maintainer scripts that call ldconfig.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(control ${PROJECT_BINARY_DIR}/debian/library)
file(WRITE ${control}/shlibs "libdiamond2 1 libdiamond2-1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
configure_file(${PROJECT_SOURCE_DIR}/src/api/libdiamond2.symbols ${control}/symbols COPYONLY)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${control}/shlibs ${control}/symbols ${control}/triggers)

# What programs are built against.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdiamond2-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE diamond2)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libdiamond2-1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Diamond2 block-cipher encryption library (development files)
${about}

This package holds the C headers and the C++20 layer over them, the static
library, the CMake package (find_package(diamond2)) and the pkg-config files
diamond2 and diamond2-static.")

# The tool links the static library, so it needs no library package; dpkg-shlibdeps finds what
# it does need.
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME diamond2)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "encrypt and decrypt files with the Diamond2 block cipher
The diamond2 tool encrypts and decrypts files and streams of any size on many
threads, with the key from a file, the environment or a prompt, and writes
what the diamond2 library's file functions write. Blocks are enciphered
independently and nothing checks integrity: it is meant for data that is
already kept in this format.")

# Each package's copyright (Debian's machine-readable form of LICENSE) and changelog, gzipped
# as Debian keeps them (-9n: no name or time stamp, so that the same sources give the same
# packages). They are in the packages' components alone: a plain cmake --install has the
# licence in its documentation folder instead.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "^[^\n]*\n\nCopyright[^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " DIAMOND2_LICENSE_TEXT " ${license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
find_program(DIAMOND2_GZIP gzip)
if(DIAMOND2_GZIP)
  set(changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${DIAMOND2_GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    COMMENT "Compressing the packages' changelog")
  add_custom_target(diamond2_debian_changelog ALL DEPENDS ${changelog})
  foreach(component library development tool)
    string(TOUPPER ${component} name)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${changelog}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${name}_PACKAGE_NAME}
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  # The library's documentation goes with what programs build against: the users' documents
  # (cmake/shippedFiles.cmake) but the licence, which copyright holds, each where the links
  # between them find it.
  set(documents ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME})
  foreach(document IN LISTS DIAMOND2_DOCUMENTS)
    if(document STREQUAL "LICENSE")
      continue()
    endif()
    get_filename_component(folder "${documents}/${document}" DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${document} DESTINATION ${folder} COMPONENT development EXCLUDE_FROM_ALL)
  endforeach()
endif()

# The architecture is the one the binaries are built for: dpkg's own, or in a cross build the
# one dpkg-architecture names for the compiler's target.
find_program(DIAMOND2_DPKG dpkg)
find_program(DIAMOND2_DPKG_ARCHITECTURE dpkg-architecture)
if(DIAMOND2_DPKG)
  execute_process(COMMAND ${DIAMOND2_DPKG} --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(CMAKE_CROSSCOMPILING AND DIAMOND2_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine OUTPUT_VARIABLE target OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${DIAMOND2_DPKG_ARCHITECTURE} -t ${target} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# At package time (cmake/debianControl.cmake): the library that dpkg-shlibdeps reads, and the
# folders that Debian's rules ask for.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debianControl.cmake)
set(CPACK_DIAMOND2_BUILT ${PROJECT_BINARY_DIR}/debian/built.cmake)
file(GENERATE OUTPUT ${CPACK_DIAMOND2_BUILT} CONTENT "set(DIAMOND2_LIBRARY_FILE \"$<TARGET_FILE:diamond2>\")\n")
set(CPACK_DIAMOND2_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DIAMOND2_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_DIAMOND2_MULTIARCH ${CMAKE_LIBRARY_ARCHITECTURE})

include(CPack)
