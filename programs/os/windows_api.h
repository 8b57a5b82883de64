// The Windows API for the Windows halves of the tool's system services:
// <windows.h> without its rarely used parts.
#ifndef INICODEC_PROGRAMS_OS_WINDOWS_API_H
#define INICODEC_PROGRAMS_OS_WINDOWS_API_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#endif
