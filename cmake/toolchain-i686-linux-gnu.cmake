# Cross-builds 32-bit Linux (i686) programs, statically linked, that run on a
# 64-bit machine under qemu-i386: the library's 32-bit arithmetic (32-bit
# size_t, a 4 GiB address space) exercised by its unit tests.
#   cmake -S . -B build/i686 --toolchain cmake/toolchain-i686-linux-gnu.cmake
# Debian: g++-i686-linux-gnu, qemu-user. scripts/check.d/30-i686.sh builds
# GoogleTest for it from /usr/src/googletest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static programs need no 32-bit loader or libraries on the machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(INICODEC_QEMU_I386 qemu-i386)
if(INICODEC_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${INICODEC_QEMU_I386}")
endif()
