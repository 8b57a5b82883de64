"""A Python host: loads the inicodec library with ctypes and calls one of its functions.

    python3 inicodec_ctypes.py BINIToFile window.bini window.ini
"""
import ctypes
import os
import sys

EXPORTS = ("BINIToFile", "CharToFile", "FileToChar")


def load_inicodec(path=None):
    """Loads the library from path, or by its name through the system's search.

    On Windows give a full path: Python 3.8 and later look for DLLs neither
    in the current folder nor on PATH.
    """
    if path is None:
        path = "inicodec.dll" if sys.platform == "win32" else "libinicodec.so.1"
    # The functions are cdecl on every system: CDLL, never WinDLL (stdcall),
    # which on 32-bit Windows would call them with the wrong convention.
    library = ctypes.CDLL(path)
    for name in EXPORTS:
        function = getattr(library, name)
        function.argtypes = (ctypes.c_char_p, ctypes.c_char_p)
        function.restype = ctypes.c_int32
    return library


def encode_path(path):
    """Paths are narrow strings: the ANSI code page on Windows, bytes as they are on Linux."""
    if sys.platform == "win32":
        return os.fspath(path).encode("mbcs")
    return os.fsencode(path)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: inicodec_ctypes.py BINIToFile|CharToFile|FileToChar INPUT OUTPUT")
    name, input_path, output_path = sys.argv[1:]
    if name not in EXPORTS:
        sys.exit(f"inicodec has no function {name}")
    library = load_inicodec(os.environ.get("INICODEC_LIBRARY"))
    result = getattr(library, name)(encode_path(input_path), encode_path(output_path))
    print(f"{name}: {result}")
    sys.exit(0 if result == 0 else 1)


if __name__ == "__main__":
    main()
