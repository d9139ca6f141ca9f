# SPDX-License-Identifier: BSD-2-Clause
# cmake --install: the shared and the static library, the headers, a CMake package (targets
# diamond2::diamond2 and diamond2::diamond2_static), the pkg-config files diamond2 and
# diamond2-static, and on Linux the README, the pages of docs/ and the licence; the tool and its
# manual page come from tools/. Each file is in a component, which the Debian packages are made
# of (cmake/debianPackage.cmake): library (the shared library under its soname), development
# and pkgconfig (what programs build against), tool, and documentation (left out of the
# packages, which carry their own).
include(CMakePackageConfigHelpers)

install(TARGETS diamond2 EXPORT diamond2Targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(TARGETS diamond2_static EXPORT diamond2Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# A stripped install (cmake --install --strip, the Debian packages) takes the static library's
# debug information too, as Debian ships static libraries; its symbols stay.
if(NOT WIN32 AND CMAKE_STRIP)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(staticLibrary "\$ENV{DESTDIR}${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:diamond2_static>")
  else()
    set(staticLibrary "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:diamond2_static>")
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"${staticLibrary}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT development)
endif()
install(EXPORT diamond2Targets NAMESPACE diamond2:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2
  COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/diamond2Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/diamond2Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/diamond2ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/diamond2Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/diamond2ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2 COMPONENT development)

# The pkg-config files: diamond2 links the shared library (--static adds what a program linked
# with -static needs too); diamond2-static links the static library, whatever the linker would
# prefer, with what it needs: the C++ runtime that a C compiler leaves out (src/CMakeLists.txt
# finds it) and on Windows the system's libraries.
# Under a relative libdir a file finds the prefix from where it lies, so an installed tree can
# move. An absolute libdir need not lie under the prefix: the files then name the prefix that
# the install goes to (which cmake --install --prefix may change), so they are written at
# install time. An absolute includedir is written as it is.
foreach(directory LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${directory}}")
    set(DIAMOND2_PC_${directory} "${CMAKE_INSTALL_${directory}}")
  else()
    set(DIAMOND2_PC_${directory} "\${prefix}/${CMAKE_INSTALL_${directory}}")
  endif()
endforeach()
# What the static library needs besides: the C++ runtime, and on Windows the system's libraries.
set(privateLibraries ${DIAMOND2_CXX_RUNTIME})
if(WIN32)
  list(APPEND privateLibraries ${DIAMOND2_WINDOWS_LIBRARIES})
endif()
list(TRANSFORM privateLibraries PREPEND -l OUTPUT_VARIABLE DIAMOND2_PC_PRIVATE)
list(JOIN DIAMOND2_PC_PRIVATE " " DIAMOND2_PC_PRIVATE)
set(DIAMOND2_PC_STATIC_LIBRARY ${CMAKE_STATIC_LIBRARY_PREFIX}diamond2${CMAKE_STATIC_LIBRARY_SUFFIX})
foreach(pcName diamond2 diamond2-static)
  set(pcFile ${CMAKE_CURRENT_BINARY_DIR}/${pcName}.pc)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(DIAMOND2_PC_PREFIX "@DIAMOND2_INSTALLED_PREFIX@")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pcName}.pc.in ${pcFile}.in @ONLY)
    install(CODE "
      set(DIAMOND2_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
      configure_file(\"${pcFile}.in\" \"${pcFile}\" @ONLY)" COMPONENT pkgconfig)
  else()
    file(RELATIVE_PATH DIAMOND2_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" DIAMOND2_PC_PREFIX "\${pcfiledir}/${DIAMOND2_PC_PREFIX}")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pcName}.pc.in ${pcFile} @ONLY)
  endif()
  # A component of their own, which a tree that is configured but not built can install
  # (tests/clients/installedClient.sh); the Debian packages put it with development.
  install(FILES ${pcFile} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT pkgconfig)
endforeach()

# The users' documents (cmake/shippedFiles.cmake), each under its path in the tree, where the
# links between them find it.
if(NOT WIN32)
  foreach(document IN LISTS DIAMOND2_DOCUMENTS)
    get_filename_component(folder "${CMAKE_INSTALL_DOCDIR}/${document}" DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${document} DESTINATION ${folder} COMPONENT documentation)
  endforeach()
endif()
