#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Holds every source file of the tree to naming its licence in its first lines, as the SPDX
identifier "SPDX-License-Identifier: BSD-2-Clause", so that a file copied out of the project
still says under which terms. Usage: checkLicenceIdentifiers.py SOURCE_DIR"""
import pathlib
import sys

TAG = "SPDX-License-Identifier: BSD-2-Clause"
SOURCES = {".c", ".cpp", ".h", ".hpp", ".cs", ".rc", ".py", ".pyi", ".sh", ".cmake", ".toml", ".def", ".bas",
           ".targets"}
# Folders of builds and of data that is not code: the fuzzers' corpus and the known answers.
SKIPPED = {".git", "build", "dist", "__pycache__"}
DATA = ("fuzz/corpus/", "tests/data/")
FIRST_LINES = 5


def isSource(path):
    if path.suffix in SOURCES or path.name == "CMakeLists.txt" or path.name.endswith((".pc.in", ".cmake.in")):
        return True
    # Scripts without a suffix, such as scripts/test.
    with path.open("rb") as file:
        return path.suffix == "" and file.read(2) == b"#!"


def main():
    root = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if (not path.is_file() or path.is_symlink() or any(part in SKIPPED or part.endswith(".egg-info")
                                                           for part in path.relative_to(root).parts)
                or relative.startswith(DATA) or not isSource(path)):
            continue
        head = path.read_bytes().decode("utf-8", "replace").splitlines()[:FIRST_LINES]
        if not any(TAG in line for line in head):
            faults.append(relative)
    for relative in faults:
        print(f"{relative}: no '{TAG}' in its first {FIRST_LINES} lines", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
