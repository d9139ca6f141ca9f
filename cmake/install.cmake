# cmake --install: the header, the library, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

install(TARGETS diamond2 EXPORT diamond2Targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT diamond2Targets NAMESPACE diamond2:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/diamond2Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/diamond2Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/diamond2ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/diamond2Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/diamond2ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/diamond2)

# The pkg-config file finds its prefix from where it lies, so an installed tree can move.
file(RELATIVE_PATH DIAMOND2_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
configure_file(${CMAKE_CURRENT_LIST_DIR}/diamond2.pc.in ${CMAKE_CURRENT_BINARY_DIR}/diamond2.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/diamond2.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
