#!/usr/bin/env python3
"""Checks that the README shows every host example as it is in its file: each
file of EXAMPLES_DIR appears after a line "<!-- hosts/NAME -->" as
the fenced code block that follows, character for character.

    check_readme_examples.py README.md hosts
"""
import os
import re
import sys


def main():
    readme_path, examples_dir = sys.argv[1:]
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    shown = {name: code for name, code in
             re.findall(r"^<!-- hosts/(\S+) -->\n```[a-z]*\n(.*?)^```$", readme, re.M | re.S)}
    problems = []
    for name in sorted(os.listdir(examples_dir)):
        with open(os.path.join(examples_dir, name), encoding="utf-8") as f:
            code = f.read()
        if name not in shown:
            problems.append(f"hosts/{name} is not shown in {readme_path}")
        elif shown[name] != code:
            problems.append(f"{readme_path} shows hosts/{name} differently from the file")
    for name in sorted(set(shown) - set(os.listdir(examples_dir))):
        problems.append(f"{readme_path} shows hosts/{name}, which does not exist")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
