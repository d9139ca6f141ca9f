# The Debian package, made by CPack from what cmake --install puts out, under /usr:
#   cpack --config build/default/CPackConfig.cmake -G DEB
# One package, diamond2, with the shared library under its soname, the static library, the
# headers, the CMake package, the pkg-config file, the tool and its manual page. The package
# lands in the build folder (build/default/diamond2_1.1.0_amd64.deb).
set(CPACK_PACKAGE_NAME diamond2)
set(CPACK_PACKAGE_VENDOR "diamond2 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description as Debian shows it: lines of at most 79 columns.
set(CPACK_PACKAGE_DESCRIPTION "\
A library and a command-line tool that encrypt and decrypt byte strings and
files with the Diamond2 block cipher, with 16-byte or 8-byte blocks and 15 or
8 rounds. The shared library has the five exports of the Windows DLL
(cDIAMOND2encrypt and the others, over Automation byte strings) and a native
C interface with a C++ layer; data and files written by either read back, byte
for byte, in the other.

The tool, diamond2, encrypts and decrypts files and streams of any size on many
threads, with the key from a file, the environment or a prompt. Blocks are
enciphered independently and nothing checks integrity: it is meant for data
that is already kept in this format.")
set(DIAMOND2_PACKAGE_MAINTAINER "diamond2 developers <diamond2@example.org>" CACHE STRING
    "The Maintainer field of the Debian package: a name and an address")
set(CPACK_PACKAGE_CONTACT "${DIAMOND2_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
# The source package (CPackSourceConfig.cmake) leaves out git and the build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build/" "/build-.*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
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
# Depends from dpkg-shlibdeps, which reads the installed packages' symbol files (no network);
# shlibs and an ldconfig trigger for the library, so that packages linked with it depend on
# this version or a later one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
