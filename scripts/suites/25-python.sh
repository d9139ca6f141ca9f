#!/usr/bin/env bash
# The Python package as its users install it: a fresh virtual environment, the offline install
# of python/ (whose build backend builds the extension with this project's CMake), then the
# package's tests run by that environment's interpreter. Quiet unless something fails.
# DIAMOND2_PYTHON names the interpreter (default python3).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup test
python=${DIAMOND2_PYTHON:-python3}
venv=build/python-venv
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quietly() { "$@" >"$log" 2>&1 || { cat "$log"; return 1; }; }

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
rm -rf "$venv"
quietly "$python" -m venv "$venv"
quietly "$venv/bin/python" -m pip install --no-build-isolation --no-index --disable-pip-version-check ./python
# From outside the source tree, so that only the installed package can be imported.
tests=$PWD/python/tests
(cd "$venv" && quietly bin/python -m unittest discover -s "$tests" -t "$tests")
echo "-- python: $("$venv/bin/python" -c 'import sys, diamond2; print(f"diamond2 {diamond2.__version__} on Python {sys.version.split()[0]}")'): $(grep -E '^Ran ' "$log")"
