# Install the library, its header and a CMake package for find_package(inicodec).
include(CMakePackageConfigHelpers)
install(TARGETS inicodec EXPORT inicodecTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT inicodecTargets NAMESPACE inicodec:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/inicodec)
configure_package_config_file(cmake/inicodecConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/inicodecConfig.cmake"
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/inicodec)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/inicodecConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/inicodecConfig.cmake" "${CMAKE_CURRENT_BINARY_DIR}/inicodecConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/inicodec)
