#!/usr/bin/env python3
"""Checks that every relative link in the README and the manual in doc/ leads
somewhere: the file exists, and a #fragment names a heading of that file (as
GitHub makes anchors of headings). Links in code are not links; links with a
scheme (https:, mailto:) are not checked. A folder among the arguments stands
for the Markdown files in it.

    check_doc_links.py README.md doc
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


def prose(text):
    """The text without fenced code blocks and code spans."""
    text = re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)
    return re.sub(r"(`+).*?\1", "", text, flags=re.S)


def anchors(path):
    """The anchors GitHub gives the headings of a Markdown file."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```$", "", f.read(), flags=re.M | re.S)
    found, seen = set(), {}
    for heading in re.findall(r"^#{1,6} +(.*?) *#*$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def main():
    problems = []
    for path in documents(sys.argv[1:]):
        with open(path, encoding="utf-8") as f:
            text = prose(f.read())
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            file_part, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(linked):
                problems.append(f"{path}: ({target}): {linked} does not exist")
            elif fragment and (not linked.endswith(".md") or fragment not in anchors(linked)):
                problems.append(f"{path}: ({target}): {linked} has no heading for #{fragment}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
