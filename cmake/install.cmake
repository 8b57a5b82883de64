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

# pkg-config, beside the CMake package. Relative install folders are written
# relative to the .pc file itself, so the file survives moving the tree.
set(_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${_pc_dir}")
  set(INICODEC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pc_up "/prefix/${_pc_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
  set(INICODEC_PC_PREFIX "\${pcfiledir}/${_pc_up}")
endif()
foreach(_dir INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(INICODEC_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(INICODEC_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
configure_file(cmake/inicodec.pc.in "${CMAKE_CURRENT_BINARY_DIR}/inicodec.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/inicodec.pc" DESTINATION "${_pc_dir}")

# Windows trees carry the .def, from which a user of the DLL without MinGW
# makes an import library (MSVC: lib /def:inicodec.def /machine:x86). The
# licence, the changelog and the README go with every installed tree: in the
# documentation folder on Linux, at the top of a Windows tree. The manual goes
# into doc/ beside the README, where the README's links find it.
if(WIN32)
  install(FILES src/api/inicodec.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(_doc_dir .)
else()
  set(_doc_dir "${CMAKE_INSTALL_DOCDIR}")
endif()
install(FILES README.md LICENSE CHANGELOG.md DESTINATION "${_doc_dir}")
install(FILES doc/building.md doc/cli.md doc/formats.md doc/library.md doc/performance.md doc/web.md
              doc/page.png
        DESTINATION "${_doc_dir}/doc")
