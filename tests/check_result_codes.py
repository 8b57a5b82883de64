#!/usr/bin/env python3
"""Checks that the header and the README give each export the same result
codes. In the header, a code whose comment opens with "NAME only:" belongs to
that export alone and every other code to all three, and each export's comment
ends with the codes it returns ("Returns 0, -2, -3 or -4."); in the README's
result-code table, a meaning that opens with "`NAME`:" belongs to that export
alone.

    check_result_codes.py include/inicodec.h README.md
"""
import re
import sys

EXPORTS = ("BINIToFile", "CharToFile", "FileToChar")


def owners_by_code(pairs):
    """{code: exports} from (code, the export it is limited to or "") pairs."""
    return {int(code): {only} if only else set(EXPORTS) for code, only in pairs}


def codes_of(owners, name):
    return sorted(code for code, exports in owners.items() if name in exports)


def main():
    header_path, readme_path = sys.argv[1:]
    with open(header_path, encoding="utf-8") as f:
        header = f.read()
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()

    # "/* BINIToFile only: ... */\n#define INICODEC_NOT_BINI 1"
    header_codes = owners_by_code(
        (code, only) for only, code in
        re.findall(r"/\* (?:(\w+) only: )?(?:(?!\*/).)*\*/\n#define INICODEC_\w+ \(?(-?\d+)\)?\n", header, re.S))
    readme_codes = owners_by_code(re.findall(r"^\| (-?\d+) \| `INICODEC_\w+` \| (?:`(\w+)`: )?", readme, re.M))

    problems = []
    if not header_codes or header_codes != readme_codes:
        problems.append(f"{header_path} and {readme_path} assign the result codes differently: "
                        f"{sorted(header_codes.items())} against {sorted(readme_codes.items())}")
    for name in EXPORTS:
        comment = re.search(rf"/\* {name}: (?:(?!\*/).)*?Returns ([^.]*)\.", header, re.S)
        returned = sorted(int(code) for code in re.findall(r"-?\d+", comment.group(1))) if comment else None
        if returned != codes_of(header_codes, name):
            problems.append(f"{header_path}: {name} is said to return {returned}, "
                            f"but the codes described for it are {codes_of(header_codes, name)}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
