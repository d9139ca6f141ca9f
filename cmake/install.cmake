# cmake --install: the headers, the shared and the static library, a pkg-config file and a
# CMake package (targets diamond2::diamond2 and diamond2::diamond2_static); on Linux also the
# README and the pages of docs/ as the library's documentation (the tool and its manual page
# come from tools/).
include(CMakePackageConfigHelpers)

install(TARGETS diamond2 diamond2_static EXPORT diamond2Targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# A stripped install (cmake --install --strip, the Debian package) takes the static library's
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
    endif()")
endif()
install(EXPORT diamond2Targets NAMESPACE diamond2:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/diamond2Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/diamond2Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/diamond2ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/diamond2Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/diamond2ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2)

# The pkg-config file. Under a relative libdir it finds the prefix from where it lies, so an
# installed tree can move. An absolute libdir need not lie under the prefix: the file then
# names the prefix that the install goes to (which cmake --install --prefix may change), so it
# is written at install time. An absolute includedir is written as it is.
foreach(directory LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${directory}}")
    set(DIAMOND2_PC_${directory} "${CMAKE_INSTALL_${directory}}")
  else()
    set(DIAMOND2_PC_${directory} "\${prefix}/${CMAKE_INSTALL_${directory}}")
  endif()
endforeach()
set(pcFile ${CMAKE_CURRENT_BINARY_DIR}/diamond2.pc)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DIAMOND2_PC_PREFIX "@DIAMOND2_INSTALLED_PREFIX@")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/diamond2.pc.in ${pcFile}.in @ONLY)
  install(CODE "
    set(DIAMOND2_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${pcFile}.in\" \"${pcFile}\" @ONLY)" COMPONENT pkgconfig)
else()
  file(RELATIVE_PATH DIAMOND2_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" DIAMOND2_PC_PREFIX "\${pcfiledir}/${DIAMOND2_PC_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/diamond2.pc.in ${pcFile} @ONLY)
endif()
# A component of its own, which a tree that is configured but not built can install
# (tests/clients/installedClient.sh).
install(FILES ${pcFile} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT pkgconfig)

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The users' pages, where the README's links find them.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
endif()
