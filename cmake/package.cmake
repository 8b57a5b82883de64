# Release archives of the installed tree: cmake --build BUILD --target package.
# Linux: inicodec-VERSION-Linux-ARCH.tar.gz and a .deb; Windows (MinGW-w64):
# inicodec-VERSION-win32.zip or -win64.zip. Each holds what cmake --install puts
# in a prefix: the library, the tool, the header, the CMake and pkg-config
# files, the README and the manual, the changelog and the licence (and the
# .def on Windows).
set(CPACK_PACKAGE_NAME inicodec)
set(CPACK_PACKAGE_VENDOR "The inicodec authors")
set(CPACK_PACKAGE_CONTACT "The inicodec authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Released files carry no symbol tables (the Windows DLL is stripped at link time).
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/out/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
  # The .deb states its dependencies as dpkg-shlibdeps (Debian: dpkg-dev) finds them.
  find_program(INICODEC_DPKG_DEB dpkg-deb)
  find_program(INICODEC_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(INICODEC_DPKG_DEB AND INICODEC_DPKG_SHLIBDEPS)
    list(APPEND CPACK_GENERATOR DEB)
  else()
    message(STATUS "inicodec: no .deb package (it needs dpkg-deb and dpkg-shlibdeps)")
  endif()
endif()

# One Debian package with the library, the tool and the files to build against
# it. The library needs only glibc; the tool also the C++ runtime.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The shared library libinicodec.so.1 (three C functions: BINIToFile,\nCharToFile, FileToChar), its header, CMake and pkg-config files, and the\ninicodec command-line tool.")

include(CPack)
