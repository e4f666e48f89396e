# Installation and packages: the program, its manual page, the library with
# its headers, a CMake package (find_package(gridinterp) then
# gridinterp::gridinterp) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS gridinterp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS gridinterp_core EXPORT gridinterp-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(GLOB GRIDINTERP_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/gridinterp/*.hpp)
install(FILES ${GRIDINTERP_PUBLIC_HEADERS} ${GRIDINTERP_VERSION_HEADER}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gridinterp)
install(FILES ${PROJECT_SOURCE_DIR}/doc/gridinterp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(GRIDINTERP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/gridinterp)
install(EXPORT gridinterp-targets NAMESPACE gridinterp:: DESTINATION ${GRIDINTERP_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/gridinterp-config.cmake.in
  ${PROJECT_BINARY_DIR}/gridinterp-config.cmake INSTALL_DESTINATION ${GRIDINTERP_CMAKE_DIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gridinterp-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gridinterp-config.cmake
  ${PROJECT_BINARY_DIR}/gridinterp-config-version.cmake DESTINATION ${GRIDINTERP_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so the installed tree
# (or an unpacked zip) can move.
file(RELATIVE_PATH GRIDINTERP_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" GRIDINTERP_PC_TO_PREFIX "${GRIDINTERP_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/gridinterp.pc.in ${PROJECT_BINARY_DIR}/gridinterp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/gridinterp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME gridinterp)
set(CPACK_PACKAGE_VENDOR "gridinterp developers")
set(CPACK_PACKAGE_CONTACT "gridinterp developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Interpolates a grid of geoid heights (or any quantity) at points given in radians")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
if(TARGET gridtool)
  # tools/gridtool links libpng dynamically.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libpng16-16")
endif()
include(CPack)
