# Shared body of the MinGW-w64 cross toolchains; the two toolchain files set
# INICODEC_MINGW_TRIPLET and include this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7 API level

# The posix thread model gives the C++ standard library std::thread and
# std::mutex; its pthread runtime is linked statically with everything else.
find_program(CMAKE_C_COMPILER NAMES ${INICODEC_MINGW_TRIPLET}-gcc-posix ${INICODEC_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${INICODEC_MINGW_TRIPLET}-g++-posix ${INICODEC_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${INICODEC_MINGW_TRIPLET}-windres REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${INICODEC_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${INICODEC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine when its loader for this word size is present
# (only the 64-bit one on a 64-bit-only machine), through a script that runs
# a program again when Wine itself failed around it.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  if(INICODEC_MINGW_TRIPLET MATCHES "^x86_64")
    find_program(INICODEC_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
    if(NOT INICODEC_WINE)
      find_program(INICODEC_WINE NAMES wine64 wine)
    endif()
  else()
    find_program(INICODEC_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  endif()
  find_program(INICODEC_BASH NAMES bash)
  if(INICODEC_WINE AND INICODEC_BASH)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${INICODEC_BASH};${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh;${INICODEC_WINE}")
  endif()
endif()
