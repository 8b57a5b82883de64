#!/usr/bin/env python3
"""Checks that the documentation shows every host example as it is in its
file: each file of EXAMPLES_DIR appears, in at least one of the documents,
after a line "<!-- hosts/NAME -->" as the fenced code block that follows,
character for character, and every such block anywhere is its file exactly.
A folder among the documents stands for the Markdown files in it.

    check_readme_examples.py hosts README.md doc
"""
import os
import re
import sys


def documents(paths):
    for path in paths:
        if os.path.isdir(path):
            yield from sorted(os.path.join(path, name) for name in os.listdir(path) if name.endswith(".md"))
        else:
            yield path


def main():
    examples_dir, *document_paths = sys.argv[1:]
    examples = sorted(os.listdir(examples_dir))
    shown_anywhere = set()
    problems = []
    for path in documents(document_paths):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for name, code in re.findall(r"^<!-- hosts/(\S+) -->\n```[a-z]*\n(.*?)^```$", text, re.M | re.S):
            shown_anywhere.add(name)
            if name not in examples:
                problems.append(f"{path} shows hosts/{name}, which does not exist")
                continue
            with open(os.path.join(examples_dir, name), encoding="utf-8") as f:
                if f.read() != code:
                    problems.append(f"{path} shows hosts/{name} differently from the file")
    for name in examples:
        if name not in shown_anywhere:
            problems.append(f"hosts/{name} is not shown in {', '.join(document_paths)}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
