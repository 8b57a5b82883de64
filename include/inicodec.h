/* inicodec.h - the public interface of the inicodec conversion library.
 *
 * inicodec converts three kinds of data file. Each exported function takes the
 * path of an input file and the path of an output file, does the whole
 * conversion within the call, and returns a signed 32-bit result code:
 *
 *   BINIToFile  BINI file (binary INI)  ->  text INI file
 *   CharToFile  scrambled text file     ->  plain text file
 *   FileToChar  plain text file         ->  scrambled text file
 *
 * Paths are NUL-terminated narrow strings (the ANSI code page on Windows),
 * relative to the current directory or absolute, passed to the file system
 * unchanged. The output path is created, or truncated and replaced.
 *
 * Text files are read and written through the library's own text-mode
 * streams, identical on every platform: reading folds CR LF to LF and stops
 * at the byte 0x1A; writing stores every LF as CR LF.
 *
 * Threads: the library holds no global state. The functions may run on
 * several threads at once, provided concurrent calls name different output
 * files and no call's output is another concurrent call's input. A call
 * whose input is a megabyte or more starts one thread of its own: it writes
 * the output while the call converts, except in BINIToFile with over 4 MiB
 * of records, where it formats part of them while the calling thread
 * writes. That thread is joined before the call returns: none outlives a
 * call. (If no thread can be started, the call does the work itself.)
 *
 * Nothing is logged or shown: results are reported only by the return value.
 */
#ifndef INICODEC_H
#define INICODEC_H

/* The project's version: the release, the command-line tool, the packages,
 * inicodec.pc and the CMake package (CMake reads it from here). */
#define INICODEC_VERSION_MAJOR 1
#define INICODEC_VERSION_MINOR 1
#define INICODEC_VERSION_PATCH 0
#define INICODEC_VERSION_BUILD 0
#define INICODEC_VERSION_STRING "1.1.0.0"

/* The library's own version, stated by the DLL's version record; its first
 * number is the Linux library's SONAME. It stays while the library behaves
 * as before (its exports, result codes and output bytes), whatever else a
 * release changes, and moves only when the library itself changes. */
#define INICODEC_LIBRARY_VERSION_MAJOR 1
#define INICODEC_LIBRARY_VERSION_MINOR 0
#define INICODEC_LIBRARY_VERSION_PATCH 0
#define INICODEC_LIBRARY_VERSION_BUILD 0
#define INICODEC_LIBRARY_VERSION_STRING "1.0.0.0"

#ifndef RC_INVOKED /* the resource compiler reads only the versions above */

#include <stdint.h>

/* INICODEC_CALL: the calling convention of every export, fixed once.
 * cdecl on 32-bit Windows, so exported names stay undecorated; changing it
 * is an ABI break. Empty (the platform's C convention) everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define INICODEC_CALL __cdecl
#else
#define INICODEC_CALL
#endif

/* INICODEC_API: marks the exports. Building the library defines
 * INICODEC_BUILDING. inicodec is built only as a shared library (a DLL on
 * Windows), which carries its own hidden C++ runtime; there is no static
 * library to link. */
#if defined(_WIN32)
#if defined(INICODEC_BUILDING)
#define INICODEC_API __declspec(dllexport)
#else
#define INICODEC_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define INICODEC_API __attribute__((visibility("default")))
#else
#define INICODEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Values are pinned and never renumbered. 0 means the
 * conversion ran to its end; positive values are refusals that leave the
 * disk as it was; negative values are failures. */

/* Converted completely; the output file holds the whole result. */
#define INICODEC_OK 0
/* BINIToFile only: the input is not a BINI file of version 1 (wrong magic,
 * wrong version, shorter than 8 bytes). No output is created; an existing
 * file at the output path is left untouched. */
#define INICODEC_NOT_BINI 1
/* BINIToFile only: a value record has a type other than 1, 2 or 3. The
 * output holds everything written before that record. */
#define INICODEC_BAD_VALUE_TYPE (-1)
/* The input cannot be opened or read (missing, a directory, no permission,
 * a read error). No output is created or touched, unless the read error
 * happened after the output was created: then it holds a partial result. */
#define INICODEC_INPUT_ERROR (-2)
/* The output cannot be created or written (missing folder, no permission,
 * full disk, failing close). The call stops at the first failed write: an
 * input without end (a device such as /dev/zero) is not read on.
 * Whatever reached the file may remain. */
#define INICODEC_OUTPUT_ERROR (-3)
/* The output path names the input file (by file identity: the same path,
 * another spelling, a hard link or a symbolic link). Nothing is written;
 * the input is untouched. */
#define INICODEC_SAME_FILE (-4)
/* BINIToFile only: the BINI file is malformed (cut short, or an offset
 * outside the file or the string block). A fault in the header leaves the
 * output path untouched; a fault inside the records leaves the output
 * holding everything written before the faulty record, as -1 does. */
#define INICODEC_MALFORMED_BINI (-5)
/* FileToChar only: the text holds a byte the scrambled format cannot carry
 * (a byte that would scramble to 0x1A, which ends text on reading back).
 * The output path is left as it was: an existing file there is only opened
 * once the whole text has been checked, and a file the call created itself
 * is deleted again. An output that stores no bytes (a device such as
 * /dev/null, a pipe) is written in one pass, as a new file is: it has
 * been sent the text before that byte. */
#define INICODEC_UNSCRAMBLABLE_TEXT (-6)
/* Memory for the work could not be had (BINIToFile holds the BINI string
 * block in memory). Whatever reached the output may remain. */
#define INICODEC_OUT_OF_MEMORY (-7)

/* BINIToFile: converts the BINI file at input_path into a text INI file at
 * output_path: each section as "[name]", one "name = v1, v2" line per entry
 * (integers as %d, floats as %f, strings as stored; "name" alone for an entry
 * without values), and an empty line after every section.
 * Returns 0, 1, -1, -2, -3, -4, -5 or -7 as described above. */
INICODEC_API int32_t INICODEC_CALL BINIToFile(const char* input_path, const char* output_path);

/* CharToFile: unscrambles the scrambled text file at input_path into a plain
 * text file at output_path. The first four bytes (the magic "KVS1") are
 * skipped without being checked; a file of fewer than four bytes gives an
 * empty output. Returns 0, -2, -3, -4 or -7. */
INICODEC_API int32_t INICODEC_CALL CharToFile(const char* input_path, const char* output_path);

/* FileToChar: scrambles the plain text file at input_path into a scrambled
 * text file at output_path: "KVS1", then every text byte XOR-masked with a
 * keystream byte that depends on its position and the library's key.
 * Returns 0, -2, -3, -4, -6 or -7. */
INICODEC_API int32_t INICODEC_CALL FileToChar(const char* input_path, const char* output_path);

#ifdef __cplusplus
}
#endif

#endif /* RC_INVOKED */
#endif /* INICODEC_H */
