# Cross-builds the 64-bit Windows DLL (PE32+, x86-64) with MinGW-w64; its
# tests run under wine64.
#   cmake -S . -B build/win64 --toolchain cmake/toolchain-x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(INICODEC_MINGW_TRIPLET x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
