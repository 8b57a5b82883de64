#!/usr/bin/env python3
"""Checks a built inicodec.dll from the file itself: its machine, its export
table (exactly BINIToFile @1, CharToFile @2, FileToChar @3), its imports (system
DLLs only) and its version record (the library's version, 1.0.0.0, as the
header states it), read with the MinGW objdump and windres.

    check_dll.py --objdump X-objdump --windres X-windres --machine i386 \
                 --header include/inicodec.h build/inicodec.dll
"""
import argparse
import re
import subprocess
import sys

EXPORTS = {"BINIToFile": 1, "CharToFile": 2, "FileToChar": 3}
# What a DLL may import: Windows itself and its C runtime, never a compiler
# runtime (libgcc_s_*, libstdc++-6, libwinpthread-1) that hosts do not have.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll"}
SYSTEM_DLL_PREFIXES = ("api-ms-win-crt-",)
# The library's version, which the DLL's version record states as file and
# product version. It is not the project's release number: it stays while the
# library's exports, result codes and output bytes stay as they are, and is
# raised here and in the header together when the library itself changes.
LIBRARY_VERSION = "1.0.0.0"
# objdump's file format and optional-header magic for each machine.
MACHINES = {"i386": ("pei-i386", "PE32"), "x86-64": ("pei-x86-64", "PE32+")}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def check_image(dump, machine):
    file_format, magic = MACHINES[machine]
    found_format = re.search(r"file format (\S+)", dump)
    found_magic = re.search(r"^Magic\s+\S+\s+\((PE32\+?)\)", dump, re.M)
    problems = []
    if not found_format or found_format.group(1) != file_format:
        problems.append(f"file format {found_format and found_format.group(1)}, expected {file_format}")
    if not found_magic or found_magic.group(1) != magic:
        problems.append(f"optional header {found_magic and found_magic.group(1)}, expected {magic}")
    if not re.search(r"^Characteristics .*\n(?:\t.*\n)*\tDLL$", dump, re.M):
        problems.append("the image is not marked as a DLL")
    return problems


def check_exports(dump):
    base = re.search(r"^Ordinal Base\s+(\d+)", dump, re.M)
    table = re.search(r"^\[Ordinal/Name Pointer\] Table\n((?:\t\[ *\d+\] .*\n)*)", dump, re.M)
    if not base or not table:
        return ["no export table"]
    # Each line is [ordinal - base] name.
    exports = {name: int(index) + int(base.group(1))
               for index, name in re.findall(r"\[ *(\d+)\] (\S+)", table.group(1))}
    count = re.search(r"^\tExport Address Table\s+([0-9a-f]+)$", dump, re.M)
    problems = []
    if exports != EXPORTS:
        problems.append(f"exports {sorted(exports.items(), key=lambda e: e[1])}, expected {sorted(EXPORTS.items(), key=lambda e: e[1])}")
    if not count or int(count.group(1), 16) != len(EXPORTS):
        problems.append(f"{count and int(count.group(1), 16)} entries in the export address table (exports by ordinal only?)")
    return problems


def check_imports(dump):
    imports = re.findall(r"^\tDLL Name: (\S+)", dump, re.M)
    foreign = [name for name in imports
               if name.lower() not in SYSTEM_DLLS and not name.lower().startswith(SYSTEM_DLL_PREFIXES)]
    return [f"imports non-system DLLs: {', '.join(foreign)}"] if foreign else []


def check_version(resources, header):
    expected = LIBRARY_VERSION
    numbers = expected.replace(".", ", ")
    problems = []
    stated = re.search(r'^#define INICODEC_LIBRARY_VERSION_STRING "([\d.]+)"', header, re.M)
    if not stated or stated.group(1) != expected:
        problems.append(f"the header's library version is {stated and stated.group(1)}, expected {expected}")
    for field in ("FILEVERSION", "PRODUCTVERSION"):
        found = re.search(rf"^\s*{field} (.*)$", resources, re.M)
        if not found or found.group(1).strip() != numbers:
            problems.append(f"{field} {found and found.group(1)}, expected {numbers}")
    for field in ("FileVersion", "ProductVersion"):
        found = re.search(rf'^\s*VALUE "{field}", "(.*)"$', resources, re.M)
        if not found or found.group(1) != expected:
            problems.append(f'{field} "{found and found.group(1)}", expected "{expected}"')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--windres", required=True)
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    parser.add_argument("--header", required=True, help="the public header holding the library's version")
    parser.add_argument("dll")
    args = parser.parse_args()

    dump = run(args.objdump, "-p", args.dll)
    resources = run(args.windres, "--input-format=coff", "--output-format=rc", args.dll)
    with open(args.header, encoding="ascii") as f:
        header = f.read()
    problems = (check_image(dump, args.machine) + check_exports(dump) + check_imports(dump)
                + check_version(resources, header))
    for problem in problems:
        print(f"{args.dll}: {problem}", file=sys.stderr)
    if not problems:
        print(f"{args.dll}: {args.machine} DLL, exports {', '.join(f'{n} @{o}' for n, o in EXPORTS.items())}, "
              f"system imports only, version {re.search(r'FILEVERSION (.*)', resources).group(1)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
