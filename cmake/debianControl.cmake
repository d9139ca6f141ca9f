# SPDX-License-Identifier: BSD-2-Clause
# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE, set in cmake/debianPackage.cmake).
# For the Debian packages: a build for the folders of Debian's rules, and the library package's
# Depends, which dpkg-shlibdeps reads from the built library (CPack's own run of it would add
# postinst and postrm scripts that call ldconfig, where Debian wants the package's trigger).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(NOT CPACK_DIAMOND2_INSTALL_PREFIX STREQUAL "/usr" OR NOT CPACK_DIAMOND2_MULTIARCH OR
   NOT CPACK_DIAMOND2_LIBDIR STREQUAL "lib/${CPACK_DIAMOND2_MULTIARCH}")
  message(FATAL_ERROR "The Debian packages put the library in /usr/lib/<multiarch>, which this build, "
    "configured with the prefix ${CPACK_DIAMOND2_INSTALL_PREFIX} and the libdir ${CPACK_DIAMOND2_LIBDIR}, "
    "does not: make them with cmake --workflow --preset debian (or configure with -DCMAKE_INSTALL_PREFIX=/usr)")
endif()

include(${CPACK_DIAMOND2_BUILT})
find_program(DIAMOND2_SHLIBDEPS dpkg-shlibdeps)
if(NOT DIAMOND2_SHLIBDEPS)
  message(FATAL_ERROR "The Debian packages need dpkg-shlibdeps (Debian's dpkg-dev) for their Depends")
endif()
# dpkg-shlibdeps works in a source package's folder: one with an empty debian/control will do.
set(folder ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(WRITE ${folder}/debian/control "")
execute_process(COMMAND ${DIAMOND2_SHLIBDEPS} -O ${DIAMOND2_LIBRARY_FILE}
  WORKING_DIRECTORY ${folder}
  OUTPUT_VARIABLE depends ERROR_VARIABLE problems RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps on ${DIAMOND2_LIBRARY_FILE} failed: ${problems}${depends}")
endif()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
