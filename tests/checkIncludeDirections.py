#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Holds every #include of the layered folders to the table of include directions in
DEVELOPERS.md: a file may include only what the row of its folder lists. Each include is
resolved as the compiler finds it (beside the file, then in include/ and src/); one that
resolves nowhere in the tree is a system header, unless it is quoted, which is a fault but for
the headers that the build writes. Usage: checkIncludeDirections.py SOURCE_DIR"""
import pathlib
import re
import sys

# The folders whose files the table must rule; tests, benchmarks and fuzz targets reach inside
# the library by design and are not ruled.
LAYERED = ("include/", "src/", "tools/", "python/extension/", "examples/")
# The include folders that the builds give, in the compiler's order after the file's own folder.
ROOTS = ("include/", "src/")
# Headers that the build writes, by name, with the folder whose files may include them.
GENERATED = {"selfTestAnswers.h": "tools/"}  # tools/CMakeLists.txt, from tests/data/byte-strings.txt
SOURCES = {".c", ".cpp", ".h", ".hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def readRules(note):
    """{folder: [allowed folder or file, ...]} from the rows under '| Files in | May include |'."""
    rules = {}
    lines = note.splitlines()
    for start, line in enumerate(lines):
        if re.fullmatch(r"\|\s*Files in\s*\|\s*May include\s*\|", line.strip()):
            break
    else:
        return rules
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        folders = re.findall(r"`([^`]+)`", cells[0])
        allowed = re.findall(r"`([^`]+)`", cells[1]) if len(cells) > 1 else []
        for folder in folders:
            rules[folder] = allowed
    return rules


def resolve(root, source, name, quoted):
    """The included file as a path relative to root, or None when it is not in the tree."""
    places = [source.parent] if quoted else []
    places += [root / folder for folder in ROOTS]
    for place in places:
        candidate = (place / name).resolve()
        if candidate.is_file() and candidate.is_relative_to(root):
            return candidate.relative_to(root).as_posix()
    return None


def allows(allowed, target):
    return any(target == entry or (entry.endswith("/") and target.startswith(entry)) for entry in allowed)


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    rules = readRules((root / "DEVELOPERS.md").read_text())
    problems = []
    if not rules:
        problems.append("DEVELOPERS.md has no table of include directions ('| Files in | May include |')")
    for folder, allowed in sorted(rules.items()):
        for entry in [folder] + allowed:
            if not (root / entry).exists():
                problems.append(f"DEVELOPERS.md's include directions name {entry}, which is not in the tree")
    checked = 0
    sources = sorted(source for top in LAYERED for source in (root / top).rglob("*") if source.suffix in SOURCES)
    for source in sources:
        path = source.relative_to(root).as_posix()
        folders = [folder for folder in rules if path.startswith(folder)]
        if not folders:
            problems.append(f"{path}: no row of DEVELOPERS.md's include directions rules its folder")
            continue
        folder = max(folders, key=len)
        checked += 1
        text = source.read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            quoted, name = match.group(1) == '"', match.group(2)
            line = text.count("\n", 0, match.start()) + 1
            target = resolve(root, source, name, quoted)
            if target is None:
                if quoted and not path.startswith(GENERATED.get(name, "\0")):
                    problems.append(f"{path}:{line}: includes \"{name}\", which is in none of its include folders")
            elif not allows(rules[folder], target):
                problems.append(f"{path}:{line}: includes {target}; files in {folder} may include only "
                                f"{', '.join(rules[folder])}")
    for text in problems:
        print(text)
    if problems:
        return 1
    print(f"include directions: the {checked} files of {len(rules)} folders include as DEVELOPERS.md allows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
